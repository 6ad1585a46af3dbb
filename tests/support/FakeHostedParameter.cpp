#include "support/FakeHostedParameter.h"

namespace velkora
{

FakeHostedParameter::FakeHostedParameter(Spec specToUse)
    : spec(std::move(specToUse)), value(spec.defaultValue)
{
}

void FakeHostedParameter::setValue(float newValue)
{
    value.store(newValue);
    setCount.fetch_add(1);
}

int FakeHostedParameter::getNumSteps() const
{
    return spec.valueTexts.isEmpty() ? spec.numSteps : spec.valueTexts.size();
}

juce::String FakeHostedParameter::getText(float normalisedValue, int maximumLength) const
{
    if (!spec.valueTexts.isEmpty())
    {
        const int last = spec.valueTexts.size() - 1;
        const int index = juce::jlimit(0, last, juce::roundToInt(normalisedValue * (float)last));
        return spec.valueTexts[index].substring(0, maximumLength);
    }
    return juce::String(normalisedValue, 3).substring(0, maximumLength);
}

float FakeHostedParameter::getValueForText(const juce::String& text) const
{
    if (!spec.valueTexts.isEmpty())
    {
        const int index = spec.valueTexts.indexOf(text);
        const int last = spec.valueTexts.size() - 1;
        return index < 0 || last == 0 ? 0.0f : (float)index / (float)last;
    }
    return text.getFloatValue();
}

} // namespace velkora
