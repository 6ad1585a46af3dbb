#pragma once

#include <vector>

namespace velkora
{

// Where each output bus lies in the output buffer, as the audio thread reads it: per bus the index of its
// first channel, or -1 when the bus is not an active stereo pair. The main bus starts at channel 0.
struct BusMappingSnapshot
{
    std::vector<int> firstChannels{0};

    // The first channel of a bus's pair when both of its channels lie inside the output; -1 otherwise.
    int outputChannelFor(int bus, int outputChannels) const noexcept
    {
        if (bus < 0 || static_cast<std::size_t>(bus) >= firstChannels.size())
            return -1;
        const int first = firstChannels[static_cast<std::size_t>(bus)];
        return first >= 0 && first + 1 < outputChannels ? first : -1;
    }
};

} // namespace velkora
