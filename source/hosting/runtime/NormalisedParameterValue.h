#pragma once

#include <algorithm>

namespace velkora
{

// A hosted parameter's normalised value: what the child reports is clamped to 0..1, and two values within
// this tolerance count as the same.
inline constexpr float sameValueTolerance = 1.0e-6f;

inline float clampUnit(float value) noexcept
{
    return std::clamp(value, 0.0f, 1.0f);
}

} // namespace velkora
