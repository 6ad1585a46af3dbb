#pragma once

#include <cstdint>

namespace velkora
{

// What a menu may offer: the scope or kind means something only while pasteable is true.
struct StepClipboardState
{
    std::uint8_t scope = 0;
    bool pasteable = false;
};

struct TrackClipboardState
{
    std::uint8_t kind = 0;
    bool pasteable = false;
};

} // namespace velkora
