#pragma once

#include <cstdint>

namespace velkora
{

// How an armed track records the MIDI it receives.
enum class RecordMode : std::uint8_t
{
    off = 0,
    live = 1,
    step = 2,
};

} // namespace velkora
