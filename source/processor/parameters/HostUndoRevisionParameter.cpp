/*
 * Joins an integer parameter that starts at 0 to a fixed display text and a change callback.
 */
#include "processor/parameters/HostUndoRevisionParameter.h"

#include "processor/parameters/ParameterTexts.h"

namespace velkora
{

HostUndoRevisionParameter::HostUndoRevisionParameter(const juce::ParameterID& parameterId, int maximum,
                                                     std::function<void(int)> revisionCallback)
    : juce::AudioParameterInt(
          parameterId, "State Revision", 0, maximum, 0,
          juce::AudioParameterIntAttributes().withStringFromValueFunction(
              [](int revision, int maximumLength)
              { return hostUndoRevisionValueToText(static_cast<float>(revision), maximumLength); })),
      onRevision(std::move(revisionCallback))
{
}

void HostUndoRevisionParameter::valueChanged(int newValue)
{
    // Calling an empty std::function would throw, so a parameter built without a callback simply
    // keeps its value.
    if (onRevision)
        onRevision(newValue);
}

} // namespace velkora
