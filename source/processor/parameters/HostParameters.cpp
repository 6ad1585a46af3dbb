/*
 * Builds each parameter, notes a raw pointer to it and then passes ownership to the processor. The
 * noted pointers stay valid only as long as the processor keeps its parameters. In each block
 * get() has to come before release(), which leaves the unique_ptr empty.
 */
#include "processor/parameters/HostParameters.h"

#include "processor/parameters/ParameterTexts.h"

#include <cmath>
#include <memory>

namespace velkora
{

HostParameters HostParameters::addTo(juce::AudioProcessor& processor, std::atomic<bool>& playTouched,
                                     std::function<void(int)> onRevisionChanged)
{
    HostParameters parameters;

    // The skew puts -12 dB at the middle of the knob's travel.
    const auto outputSkew = static_cast<float>(std::log(0.5) / std::log(0.8));
    // -12 dB lies at (-12 + 60) / 60 = 0.8 of the range, and 0.8 to the power of the skew, about
    // 3.11, is 0.5. If either end of the range moves, the 0.8 has to move with it.
    auto outputGain = std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{"outputGain", 1}, "Output",
        juce::NormalisableRange<float>(-60.0f, 0.0f, 0.01f, outputSkew), 0.0f,
        juce::AudioParameterFloatAttributes().withLabel("dB"));
    parameters.outputGain = outputGain.get();
    processor.addParameter(outputGain.release());

    for (int index = 0; index < modulationSourceCount; ++index)
    {
        // Ids and names count from 1, the array from 0: index 0 is "modulationSource1", shown as
        // "MOD 1".
        const auto number = juce::String(index + 1);
        auto source = std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID{"modulationSource" + number, 1}, "MOD " + number,
            juce::NormalisableRange<float>(0.0f, 1.0f, 0.0001f, 1.0f), 0.0f,
            juce::AudioParameterFloatAttributes()
                .withLabel("%")
                .withStringFromValueFunction(modulationSourceValueToText)
                .withValueFromStringFunction(modulationSourceTextToValue));
        parameters.modulationSources[static_cast<std::size_t>(index)] = source.get();
        processor.addParameter(source.release());
    }

    auto revision = std::make_unique<HostUndoRevisionParameter>(juce::ParameterID{"stateRevision", 1},
                                                                HostUndoRevisionParameter::maximumRevision,
                                                                std::move(onRevisionChanged));
    parameters.stateRevision = revision.get();
    processor.addParameter(revision.release());

    // The parameter keeps a reference to playTouched, so the flag has to outlive it.
    auto play = std::make_unique<PlayParameter>(playTouched);
    parameters.play = play.get();
    processor.addParameter(play.release());
    return parameters;
}

} // namespace velkora
