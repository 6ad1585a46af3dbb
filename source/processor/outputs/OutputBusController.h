#pragma once

#include "processor/outputs/PresentationLatency.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace velkora
{

// The output buses as the host and the tracks see them: the fixed pool of buses the processor declares,
// the number of buses the project asks for, and the table into which the host reports each bus's
// presentation latency.
//
// The pool is fixed because a VST 3 plug-in built on this framework cannot change its bus count once
// created; a track claims the next bus of the pool, and the requested count keeps how many the project
// uses, so that a saved project asks for them again.
class OutputBusController : public juce::VST3ClientExtensions
{
public:
    // A count the host could never be asked for.
    static constexpr int maxRequestedBusCount = 0x3fffffff;

    explicit OutputBusController(int poolBusCount);
    ~OutputBusController() override = default;

    OutputBusController(const OutputBusController&) = delete;
    OutputBusController& operator=(const OutputBusController&) = delete;

    // Any thread. Only ever raised: n <= 0 and n above the largest count are ignored.
    void requestOutputBusCount(int n) noexcept;
    int getRequestedBusCount() const noexcept { return requestedBusCount.load(); }
    // The buses the processor has: the whole pool.
    int getCurrentBusCount() const noexcept { return currentBusCount; }

    PresentationLatency& getPresentationLatency() noexcept { return *presentationLatency; }

    // The host's queries for further interfaces of the component and the controller. Only the
    // presentation latency table is offered, with a reference the host releases.
    std::int32_t queryIAudioProcessor(const Steinberg::TUID interfaceId, void** object) override;
    std::int32_t queryIEditController(const Steinberg::TUID interfaceId, void** object) override;

private:
    struct Release
    {
        void operator()(PresentationLatency* table) const noexcept { table->release(); }
    };

    std::atomic<int> requestedBusCount{1};
    const int currentBusCount;
    // Created with one reference, which this holds; a host that still holds one keeps the table alive.
    std::unique_ptr<PresentationLatency, Release> presentationLatency{new PresentationLatency()};
};

} // namespace velkora
