#include "editor/values/GlobalKnobText.h"

#include "editor/values/ValueText.h"

#include <cmath>

namespace velkora
{
namespace
{
constexpr double outputFloorDecibels = -60.0;
constexpr double outputSilentBelow = -59.95;
} // namespace

juce::String modulationSourceValueText(double value)
{
    // No decimal places asked for: the stream's general form, six significant digits.
    return juce::String(value * 100.0, 0) + "%";
}

std::optional<double> parseModulationSourceText(const juce::String& text)
{
    if (const auto percent = parsePercentText(text))
        return *percent / 100.0;
    return std::nullopt;
}

juce::String outputGainValueText(double decibels)
{
    if (decibels <= outputSilentBelow)
        return "-INF";
    // Rounded first, so that a level a hair below 0 reads "0.0 dB" rather than "-0.0 dB".
    const double shown = std::round(decibels * 10.0) / 10.0;
    return juce::String(shown == 0.0 ? 0.0 : shown, 1) + " dB";
}

std::optional<double> parseOutputGainText(const juce::String& text)
{
    return parseDecibelText(text, outputFloorDecibels);
}

} // namespace velkora
