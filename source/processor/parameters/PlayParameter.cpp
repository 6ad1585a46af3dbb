/*
 * Filters repeated values out of the switch's change notifications.
 */
#include "processor/parameters/PlayParameter.h"

namespace velkora
{

PlayParameter::PlayParameter(std::atomic<bool>& playChangedFlag)
    : juce::AudioParameterBool(juce::ParameterID{"play", 2}, "Play", true), playChanged(playChangedFlag)
{
}

void PlayParameter::valueChanged(bool newValue)
{
    // Swapping and comparing in one atomic step lets only one of two threads setting the same new
    // value raise the flag.
    if (lastValue.exchange(newValue) != newValue)
        playChanged = true;
}

} // namespace velkora
