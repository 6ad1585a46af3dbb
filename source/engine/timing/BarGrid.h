#pragma once

#include <cstdint>

namespace velkora
{

// The bar lines and loop range of one block, in host quarter notes.
struct BarGrid
{
    // A bar line at or before the block start.
    double barStart = 0.0;
    double barLength = 4.0;
    std::uint8_t loopActive = 0;
    double loopStart = 0.0;
    double loopEnd = 0.0;
};

} // namespace velkora
