/*
 * Defines which lock values and steps are acceptable, when two values count as equal, and how they
 * turn into text and back. Formatting and parsing both normalise zero, so a value survives the
 * round trip unchanged.
 */
#include "engine/locks/ParameterLockValues.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace velkora
{

bool isValidLockValue(float value) noexcept
{
    return std::isfinite(value) && value >= 0.0f && value <= 1.0f;
}

bool isValidLockStep(int step) noexcept
{
    return step >= -1 && step <= 255;
}

bool lockValuesEqual(float a, float b) noexcept
{
    return std::abs(a - b) <= 1.0e-6f;
}

float normaliseLockValue(float value) noexcept
{
    // Negative zero compares equal to 0.0f, so the positive literal is returned for it.
    return value == 0.0f ? 0.0f : value;
}

// For example, 0.1f becomes 0.100000001, which parseLockFloat reads back as the same float.
juce::String formatLockFloat(float value)
{
    char text[32];
    const auto result =
        std::to_chars(text, text + sizeof(text), normaliseLockValue(value), std::chars_format::general, 9);
    return juce::String(text, static_cast<std::size_t>(result.ptr - text));
}

std::optional<float> parseLockFloat(const juce::String& text)
{
    const auto utf8 = text.toStdString();
    const char* const begin = utf8.data();
    const char* const end = begin + utf8.size();

    // from_chars takes no leading space or '+' and no hexadecimal in the general format, and it never
    // looks at the locale; only the whole text counts.
    float value = 0.0f;
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    if (utf8.empty() || result.ec != std::errc() || result.ptr != end || !isValidLockValue(value))
        return std::nullopt;
    return normaliseLockValue(value);
}

std::optional<int> parseLockStep(const juce::String& text, int bound)
{
    const auto utf8 = text.toStdString();
    const char* const begin = utf8.data();
    const char* const end = begin + utf8.size();

    std::int32_t step = 0;
    const auto result = std::from_chars(begin, end, step, 10);
    if (utf8.empty() || result.ec != std::errc() || result.ptr != end)
        return std::nullopt;

    // A bound of 0 or less still admits step 0, and one of 1000 admits at most step 255.
    const int limit = std::clamp(bound, 1, 256);
    // The text "-1" parses as a number and is refused only here.
    if (step < 0 || step >= limit)
        return std::nullopt;
    return step;
}

} // namespace velkora
