#pragma once

#include <juce_core/juce_core.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wshadow", "-Wconversion", "-Wnon-virtual-dtor", "-Wunused-parameter",
                                    "-Wextra-semi", "-Wsign-conversion")
#include <pluginterfaces/vst/ivstaudioprocessor.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <array>
#include <atomic>
#include <cstdint>

namespace velkora
{

// The SDK's interfaces have no virtual destructor by design: objects end through release().
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wnon-virtual-dtor")

// Receives the host's presentation latency of each output bus, so a track's playhead can be delayed by
// what the host adds after the plug-in. Reference counted as the host expects; starts with one reference.
class PresentationLatency final : public Steinberg::Vst::IAudioPresentationLatency
{
public:
    static constexpr int busCount = 64;

    PresentationLatency() = default;
    PresentationLatency(const PresentationLatency&) = delete;
    PresentationLatency& operator=(const PresentationLatency&) = delete;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID interfaceId, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    // Output buses 0 to 63 only; a latency beyond the signed 32-bit range is stored as its largest value.
    Steinberg::tresult PLUGIN_API
    setAudioPresentationLatencySamples(Steinberg::Vst::BusDirection direction, Steinberg::int32 busIndex,
                                       Steinberg::uint32 latencyInSamples) override;

    // Audio thread: the latency of an output bus, 0 for an index outside 0 to 63.
    int getLatencySamples(int busIndex) const noexcept;

private:
    ~PresentationLatency() = default;

    std::atomic<Steinberg::uint32> referenceCount{1};
    std::array<std::atomic<std::int32_t>, busCount> latencies{};
};

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

} // namespace velkora
