#pragma once

#include "engine/track/SnapshotSlots.h"
#include "processor/outputs/BusMappingSnapshot.h"

#include <mutex>
#include <vector>

namespace velkora
{

// Which output buses the host has activated, and where each bus's channels lie in the output buffer, as
// the processor publishes it for the audio thread. Writers (preparation, layout and activation changes)
// take the mutex; the audio thread reads a slot through its pin and never waits.
class OutputBusMapping
{
public:
    OutputBusMapping();

    // Bus j's first channel: the sum of the channel counts of the buses before it, when it has exactly
    // two channels and, where activation counts, the host has activated it; else -1. A bus beyond the
    // activation list counts as inactive.
    static std::vector<int> firstChannels(const std::vector<int>& channelCounts,
                                          const std::vector<bool>& activation, bool checkActivation);

    // Publishes the mapping for the buses' channel counts; nothing when both spare slots are pinned.
    void publish(const std::vector<int>& channelCounts, bool checkActivation);

    // The host's activation of one bus; the list grows to busCount (new buses inactive). False when the
    // bit was already so.
    bool setActive(int index, bool active, int busCount);
    bool isActivationSet(int index) const;

    // The published mapping gives the bus a channel pair.
    bool isBusActive(int bus) const;

    // Audio thread.
    int acquire() const noexcept { return slots.acquire(); }
    void release(int slot) const noexcept { slots.release(slot); }
    const BusMappingSnapshot& read(int slot) const noexcept { return slots.read(slot); }

private:
    mutable std::mutex mutex;
    // The main bus counts as active from the start.
    std::vector<bool> activation{true};
    SnapshotSlots<BusMappingSnapshot, 3> slots{BusMappingSnapshot{}};
};

} // namespace velkora
