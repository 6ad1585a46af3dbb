/*
 * Replays play positions a given number of samples late. With a delay, advance stamps positions
 * with the clock at the block start and moves due entries into output before it moves the clock
 * on; without one, it empties the ring and passes the position through.
 */
#include "engine/timing/PlayPositionDelayRing.h"

#include <algorithm>

namespace velkora
{

void PlayPositionDelayRing::reset(PlayPosition value) noexcept
{
    head = 0;
    count = 0;
    clock = 0;
    lastPushTime = 0;
    output = value;
}

void PlayPositionDelayRing::popOldestIntoOutput() noexcept
{
    output = entries[static_cast<std::size_t>(head)].value;
    head = (head + 1) % capacity;
    --count;
}

PlayPosition PlayPositionDelayRing::advance(PlayPosition value, int blockLength, int delay) noexcept
{
    if (delay <= 0)
    {
        head = 0;
        count = 0;
        output = value;
    }
    else
    {
        const auto delaySamples = static_cast<std::uint64_t>(delay);
        // A delay of 25600 samples spaces pushes at least 100 samples apart. Delays under 512 give
        // a spacing of 1, so a zero-length block adds nothing while entries wait.
        const auto pushSpacing = std::max<std::uint64_t>(delaySamples / 256, 1);
        if (count == 0 || clock - lastPushTime >= pushSpacing)
        {
            if (count == capacity)
                popOldestIntoOutput();
            entries[static_cast<std::size_t>((head + count) % capacity)] = {clock, value};
            ++count;
            lastPushTime = clock;
        }

        while (count > 0 && entries[static_cast<std::size_t>(head)].time + delaySamples <= clock)
            popOldestIntoOutput();
    }

    clock += static_cast<std::uint64_t>(std::max(blockLength, 0));
    return output;
}

} // namespace velkora
