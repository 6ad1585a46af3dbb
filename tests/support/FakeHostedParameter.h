#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace velkora
{

// A hosted child's parameter as a test describes it: any ID (duplicate or empty ones included), name,
// automatable flag, steps and value texts. It reports nothing by itself; its owner makes the reports.
class FakeHostedParameter final : public juce::HostedAudioProcessorParameter
{
public:
    struct Definition
    {
        juce::String id;
        juce::String name;
        float defaultValue = 0.0f;
        bool automatable = true;
        int numSteps = 0x7fffffff;    // JUCE's default: continuous
        juce::StringArray valueTexts; // when set, the parameter has one step per text
        // Keeps only values on its steps, as a child that rounds what it is given: setValue takes the
        // nearest step's value.
        bool snapsToSteps = false;
    };

    explicit FakeHostedParameter(Definition definitionToUse);

    juce::String getParameterID() const override { return definition.id; }
    float getValue() const override { return value.load(); }
    void setValue(float newValue) override;
    float getDefaultValue() const override { return definition.defaultValue; }
    juce::String getName(int maximumLength) const override { return definition.name.substring(0, maximumLength); }
    juce::String getLabel() const override { return {}; }
    int getNumSteps() const override;
    bool isDiscrete() const override { return !definition.valueTexts.isEmpty(); }
    bool isAutomatable() const override { return definition.automatable; }
    juce::String getText(float normalisedValue, int maximumLength) const override;
    float getValueForText(const juce::String& text) const override;
    juce::StringArray getAllValueStrings() const override { return definition.valueTexts; }

    // How often the host set the value through setValue.
    int hostSetCount() const noexcept { return setCount.load(); }

private:
    Definition definition;
    std::atomic<float> value;
    std::atomic<int> setCount{0};
};

} // namespace velkora
