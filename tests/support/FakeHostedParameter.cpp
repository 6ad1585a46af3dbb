/*
 * Stores one normalised value atomically and converts it to and from text, using either the list
 * of value texts or plain numbers.
 */
#include "support/FakeHostedParameter.h"

#include <cmath>

namespace velkora
{

FakeHostedParameter::FakeHostedParameter(Definition definitionToUse)
    : definition(std::move(definitionToUse)), value(definition.defaultValue)
{
}

void FakeHostedParameter::setValue(float newValue)
{
    // With three steps the last index is 2, so 0.3 becomes 0.6, rounds to 1 and is stored as 0.5.
    // A single step is skipped, as it would divide by zero.
    if (definition.snapsToSteps && getNumSteps() > 1)
    {
        const auto last = static_cast<float>(getNumSteps() - 1);
        newValue = std::round(newValue * last) / last;
    }
    value.store(newValue);
    // Also counts setValueNotifyingHost and restored state, since both go through setValue.
    setCount.fetch_add(1);
}

int FakeHostedParameter::getNumSteps() const
{
    return definition.valueTexts.isEmpty() ? definition.numSteps : definition.valueTexts.size();
}

juce::String FakeHostedParameter::getText(float normalisedValue, int maximumLength) const
{
    if (!definition.valueTexts.isEmpty())
    {
        const int last = definition.valueTexts.size() - 1;
        const int index = juce::jlimit(0, last, juce::roundToInt(normalisedValue * (float)last));
        return definition.valueTexts[index].substring(0, maximumLength);
    }
    return juce::String(normalisedValue, 3).substring(0, maximumLength);
}

float FakeHostedParameter::getValueForText(const juce::String& text) const
{
    if (!definition.valueTexts.isEmpty())
    {
        const int index = definition.valueTexts.indexOf(text);
        const int last = definition.valueTexts.size() - 1;
        // Unknown text gives 0, and so does a one-entry list, which avoids dividing by zero.
        return index < 0 || last == 0 ? 0.0f : (float)index / (float)last;
    }
    return text.getFloatValue();
}

} // namespace velkora
