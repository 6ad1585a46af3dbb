#pragma once

#include <bit>
#include <cstdint>

namespace velkora::fixtures
{

// The parts of a captured parameter change as the runtime packs it into one word.
inline int tagOf(std::uint64_t word)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((word >> 32) & 0xffffu));
}

inline float valueOf(std::uint64_t word)
{
    return std::bit_cast<float>(static_cast<std::uint32_t>(word & 0xffffffffu));
}

} // namespace velkora::fixtures
