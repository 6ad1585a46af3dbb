/*
 * Turns channel counts and the host's activation bits into a list of first channels and swaps it
 * into a snapshot slot. setActive changes only the bits; the published list, which isBusActive
 * reads, stays as it was until publish runs again. The mutex guards the bits and keeps publishers
 * from overlapping.
 */
#include "processor/outputs/OutputBusMapping.h"

namespace velkora
{

OutputBusMapping::OutputBusMapping() = default;

std::vector<int> OutputBusMapping::firstChannels(const std::vector<int>& channelCounts,
                                                 const std::vector<bool>& activation, bool checkActivation)
{
    std::vector<int> first(channelCounts.size(), -1);
    int channel = 0;
    for (std::size_t bus = 0; bus < channelCounts.size(); ++bus)
    {
        const bool active = !checkActivation || (bus < activation.size() && activation[bus]);
        if (active && channelCounts[bus] == 2)
            first[bus] = channel;
        // Inactive and non-stereo buses still move the offset: counts {2, 1, 2} with every bus
        // active give {0, -1, 3}.
        channel += channelCounts[bus];
    }
    return first;
}

void OutputBusMapping::publish(const std::vector<int>& channelCounts, bool checkActivation)
{
    const std::lock_guard<std::mutex> lock(mutex);
    auto mapping = firstChannels(channelCounts, activation, checkActivation);
    slots.publish([&mapping](BusMappingSnapshot& slot) { slot.firstChannels.swap(mapping); });
}

bool OutputBusMapping::setActive(int index, bool active, int busCount)
{
    if (index < 0 || index >= busCount)
        return false;
    const std::lock_guard<std::mutex> lock(mutex);
    // A smaller busCount also drops the bits beyond it, so those buses come back inactive if the
    // layout grows again.
    activation.resize(static_cast<std::size_t>(busCount), false);
    const bool bit = activation[static_cast<std::size_t>(index)];
    if (bit == active)
        return false;
    activation[static_cast<std::size_t>(index)] = active;
    return true;
}

bool OutputBusMapping::isActivationSet(int index) const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return index >= 0 && static_cast<std::size_t>(index) < activation.size() &&
           activation[static_cast<std::size_t>(index)];
}

bool OutputBusMapping::isBusActive(int bus) const
{
    const std::lock_guard<std::mutex> lock(mutex);
    // The held mutex keeps publish out, so the current slot can be read here without a pin.
    const auto& current = slots.read(slots.currentSlot()).firstChannels;
    return bus >= 0 && static_cast<std::size_t>(bus) < current.size() &&
           current[static_cast<std::size_t>(bus)] >= 0;
}

} // namespace velkora
