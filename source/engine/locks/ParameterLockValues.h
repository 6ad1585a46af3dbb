#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace velkora
{

// A lock value is a child's normalised parameter value.
bool isValidLockValue(float value) noexcept;

// -1 addresses the value outside any step.
bool isValidLockStep(int step) noexcept;

// Lock values closer than this are the same value to the child.
bool lockValuesEqual(float a, float b) noexcept;

// Negative zero is kept as 0 so that stored and written values never carry a sign of zero.
float normaliseLockValue(float value) noexcept;

// Nine significant digits restore every float exactly; the text never depends on the user's locale.
juce::String formatLockFloat(float value);

// The exact counterpart of formatLockFloat: one number, nothing around it, finite and within 0..1.
std::optional<float> parseLockFloat(const juce::String& text);

// An optional '-' and decimal digits only, from 0 up to (not including) the bound clamped to 1..256.
std::optional<int> parseLockStep(const juce::String& text, int bound);

} // namespace velkora
