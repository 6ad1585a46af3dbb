/*
 * Converts parameter values to display text and back.
 */
#include "processor/parameters/ParameterTexts.h"

namespace velkora
{

juce::String modulationSourceValueToText(float value, int /*maximumLength*/)
{
    // Rounding loses finer steps: 0.1234 is shown as 12.3% and reads back as 0.123.
    return juce::String(static_cast<double>(value) * 100.0, 1) + "%";
}

float modulationSourceTextToValue(const juce::String& text)
{
    return static_cast<float>(text.retainCharacters("-0123456789.").getDoubleValue() / 100.0);
}

juce::String hostUndoRevisionValueToText(float /*value*/, int /*maximumLength*/)
{
    return "Internal";
}

} // namespace velkora
