/*
 * Holds back changes of an integer by a number of samples. Each advance queues the value if it
 * differs from the last one queued, releases the entries that have come due into current, and only
 * then moves the clock, so an entry's time is the start of the block that brought it.
 */
#include "engine/timing/DelayedValueRing.h"

#include <algorithm>

namespace velkora
{

std::int32_t DelayedValueRing::advance(std::int32_t value, std::int32_t blockLength,
                                       std::int32_t delaySamples)
{
    if (delaySamples > 0)
    {
        if (value != lastPushed)
        {
            if (count == capacity)
            {
                // A full queue releases its oldest change early rather than losing the newest.
                current = entries[head].value;
                head = (head + 1) % capacity;
                --count;
            }
            entries[(head + count) % capacity] = {clock, value};
            ++count;
            lastPushed = value;
        }
        while (count > 0 && clock >= entries[head].time + delaySamples)
        {
            current = entries[head].value;
            head = (head + 1) % capacity;
            --count;
        }
    }
    else
    {
        // Dropping the queue keeps old changes from surfacing once a delay is set again.
        head = 0;
        count = 0;
        lastPushed = value;
        current = value;
    }
    const std::int32_t result = current;
    clock += std::max(blockLength, 0);
    return result;
}

void DelayedValueRing::reset(std::int32_t value)
{
    head = 0;
    count = 0;
    clock = 0;
    lastPushed = value;
    current = value;
}

} // namespace velkora
