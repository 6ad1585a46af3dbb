#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

namespace velkora
{

// Watches one render child (the one the current render wrapper owns) for latency reports. A report may
// come on any thread; it counts only when it comes from the watched child while the child is still
// watched under the same identity, so a report from an outgoing child or one racing a change of watch
// is ignored. The message thread later compares the count with the last one it handled.
class RenderLatencyObserver final : public juce::AudioProcessorListener
{
public:
    RenderLatencyObserver() = default;
    RenderLatencyObserver(const RenderLatencyObserver&) = delete;
    RenderLatencyObserver& operator=(const RenderLatencyObserver&) = delete;

    // The identity is stored before the child, so a reader that sees the child also sees its identity.
    void watch(const juce::AudioProcessor* child, std::uint64_t identity) noexcept;
    // Stops watching whatever child is watched.
    void stopWatching() noexcept;
    // Stops watching only when this child is the watched one.
    void stopWatching(const juce::AudioProcessor* child) noexcept;

    const juce::AudioProcessor* getWatchedChild() const noexcept { return watchedChild.load(); }
    std::uint64_t getWatchedIdentity() const noexcept { return watchedIdentity.load(); }
    std::uint64_t getLatencyChangeCount() const noexcept { return latencyChanges.load(); }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor* processor, const ChangeDetails& details) override;

private:
    std::atomic<const juce::AudioProcessor*> watchedChild{nullptr};
    std::atomic<std::uint64_t> watchedIdentity{0};
    std::atomic<std::uint64_t> latencyChanges{0};
};

} // namespace velkora
