#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace velkora
{

// The host's "Play" switch. It raises the processor's play-changed flag whenever its value really
// changes, whichever thread the host sets it on.
class PlayParameter : public juce::AudioParameterBool
{
public:
    explicit PlayParameter(std::atomic<bool>& playChanged);

protected:
    void valueChanged(bool newValue) override;

private:
    std::atomic<bool>& playChanged;
    std::atomic<bool> lastValue{true};
};

} // namespace velkora
