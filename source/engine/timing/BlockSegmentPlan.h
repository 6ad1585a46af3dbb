#pragma once

#include "engine/timing/BlockSegment.h"

#include <array>
#include <cstdint>

namespace velkora
{

// One or two consecutive segments that together cover a host block.
struct BlockSegmentPlan
{
    struct Entry
    {
        std::int32_t startOffset = 0;
        BlockSegment segment;
    };

    std::array<Entry, 2> entries{};
    std::int32_t count = 0;
};

} // namespace velkora
