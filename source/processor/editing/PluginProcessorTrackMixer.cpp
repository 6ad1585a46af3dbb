/*
 * Sets and reads the mix and routing values of a single track, which live as atomics in its
 * TrackRuntime. A setter checks its argument where it has a range, then hands a read step and an
 * apply step to runDirectAuthoring or runGuardedAuthoring. The guarded read steps give no value
 * when there is nothing to change, while the direct setters find that out as they store. Getters
 * skip the authoring step and give a neutral value for an index without a track.
 */
#include "processor/frame/PluginProcessor.h"

#include "processor/editing/AuthoringShapes.h"

#include <cmath>
#include <optional>

namespace velkora
{
namespace
{
// The saved state and duplicateTrack read these same two bits as plain numbers, so the values must
// change together with them.
constexpr int mutedBit = 1;
constexpr int soloedBit = 2;
constexpr float volumeRangeDecibels = 24.0f;
constexpr int panRange = 100;
constexpr int highestMidiChannel = 16;
// The largest requested count a new bus can still be added to.
constexpr int lastClaimableBusCount = OutputBusController::maxRequestedBusCount - 1;

// For setters that need nothing from before the change: the optional always holds a value, and the
// apply step ignores it.
constexpr auto readNothing = [](TrackRuntime&) { return std::optional<bool>(true); };

// Sets or clears one bit of the track's mix flags; true when it moved.
bool setMixFlag(TrackRuntime& runtime, int bit, bool on)
{
    // A failed exchange loads the current flags again, so a change to the other bit made meanwhile
    // is kept. Muting a soloed track turns 2 into 3, and unmuting it gives 2 again.
    auto flags = runtime.mixFlags.load();
    while (true)
    {
        const auto wanted = on ? (flags | bit) : (flags & ~bit);
        if (wanted == flags)
            return false;
        if (runtime.mixFlags.compare_exchange_weak(flags, wanted))
            return true;
    }
}
} // namespace

bool PluginProcessor::setTrackMuted(int track, bool muted)
{
    return runDirectAuthoring(track, readNothing,
                              [muted](TrackRuntime& runtime, bool) {
                                  return AuthoringOutcome{true, setMixFlag(runtime, mutedBit, muted)};
                              });
}

bool PluginProcessor::setTrackSoloed(int track, bool soloed)
{
    return runDirectAuthoring(track, readNothing,
                              [soloed](TrackRuntime& runtime, bool) {
                                  return AuthoringOutcome{true, setMixFlag(runtime, soloedBit, soloed)};
                              });
}

bool PluginProcessor::isTrackMuted(int track) const
{
    const auto runtime = getTrackRuntime(track);
    return runtime != nullptr && (runtime->mixFlags.load() & mutedBit) != 0;
}

bool PluginProcessor::isTrackSoloed(int track) const
{
    const auto runtime = getTrackRuntime(track);
    return runtime != nullptr && (runtime->mixFlags.load() & soloedBit) != 0;
}

bool PluginProcessor::setTrackVolumeDecibels(int track, float decibels)
{
    // NaN would pass both range comparisons, so it has to be caught by isfinite.
    if (!std::isfinite(decibels) || decibels < -volumeRangeDecibels || decibels > volumeRangeDecibels)
        return false;
    // Whole thousandths make the test for a change exact: -6.02 dB is held as -6020.
    const auto milliDecibels = static_cast<std::int32_t>(std::lroundf(decibels * 1000.0f));
    return runDirectAuthoring(track, readNothing,
                              [milliDecibels](TrackRuntime& runtime, bool) {
                                  // The exchange returns the old value, so storing and detecting a
                                  // change are one atomic step.
                                  return AuthoringOutcome{true, runtime.volumeMilliDecibels.exchange(
                                                                    milliDecibels) != milliDecibels};
                              });
}

float PluginProcessor::getTrackVolumeDecibels(int track) const
{
    const auto runtime = getTrackRuntime(track);
    // A missing track reads as 0 dB, the same as a track at unity.
    return runtime != nullptr ? static_cast<float>(runtime->volumeMilliDecibels.load()) / 1000.0f : 0.0f;
}

bool PluginProcessor::setTrackPan(int track, int pan)
{
    if (pan < -panRange || pan > panRange)
        return false;
    return runDirectAuthoring(track, readNothing,
                              [pan](TrackRuntime& runtime, bool) {
                                  return AuthoringOutcome{true, runtime.pan.exchange(pan) != pan};
                              });
}

int PluginProcessor::getTrackPan(int track) const
{
    const auto runtime = getTrackRuntime(track);
    return runtime != nullptr ? runtime->pan.load() : 0;
}

bool PluginProcessor::setTrackMidiInputChannel(int track, int channel)
{
    // The cast turns a negative channel into a huge number, so one comparison refuses both -1 and
    // 17. Channel 0 passes and means no channel.
    if (static_cast<unsigned int>(channel) > highestMidiChannel)
        return false;
    return runGuardedAuthoring(
        track,
        [channel](TrackRuntime& runtime)
        { return runtime.midiInputChannel.load() != channel ? std::optional<bool>(true) : std::nullopt; },
        [channel](TrackRuntime& runtime, bool)
        {
            runtime.midiInputChannel = channel;
            return AuthoringOutcome{true, true};
        });
}

int PluginProcessor::getTrackMidiInputChannel(int track) const
{
    const auto runtime = getTrackRuntime(track);
    return runtime != nullptr ? runtime->midiInputChannel.load() : 0;
}

bool PluginProcessor::setTrackAudioOutput(int track, int bus)
{
    // The limit is the count the project asked for, not the buses the host has activated.
    if (bus < 0 || bus >= getRequestedOutputBusCount())
        return false;
    return runGuardedAuthoring(
        track,
        [bus](TrackRuntime& runtime)
        { return runtime.audioOutput.load() != bus ? std::optional<bool>(true) : std::nullopt; },
        [this, bus](TrackRuntime& runtime, bool)
        {
            // The count may have dropped since the check at the top, so it is checked again right
            // before the store.
            if (bus >= getRequestedOutputBusCount())
                return AuthoringOutcome{};
            runtime.audioOutput = bus;
            return AuthoringOutcome{true, true};
        });
}

int PluginProcessor::getTrackAudioOutput(int track) const
{
    const auto runtime = getTrackRuntime(track);
    return runtime != nullptr ? runtime->audioOutput.load() : 0;
}

bool PluginProcessor::assignTrackToNewOutput(int track)
{
    // The new bus is the next one of the pool; the count the project asks for grows by it.
    return runGuardedAuthoring(
        track,
        [this](TrackRuntime&)
        {
            // Buses count from 0, so the requested count is also the index of the new bus: with 3
            // requested, the track gets bus 3 and the count becomes 4.
            const int requested = getRequestedOutputBusCount();
            return requested < getBusCount(false) && requested <= lastClaimableBusCount
                       ? std::optional<int>(requested)
                       : std::nullopt;
        },
        [this](TrackRuntime& runtime, int requested)
        {
            // If the count moved after the read step, the index is stale and may belong to another
            // track's new bus, so nothing is changed.
            if (getRequestedOutputBusCount() != requested)
                return AuthoringOutcome{};
            // The count grows first, so the track never points at a bus outside it.
            outputBuses.requestOutputBusCount(requested + 1);
            runtime.audioOutput = requested;
            return AuthoringOutcome{true, true};
        });
}

} // namespace velkora
