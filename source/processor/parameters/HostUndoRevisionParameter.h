#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace velkora
{

// "stateRevision": the number through which the host's own undo reaches the plug-in's history. Every
// value the parameter takes is handed to the revision callback, whoever set it; the callback tells the
// host's requests apart from the plug-in's own writes. Hosts show the number as "Internal".
class HostUndoRevisionParameter : public juce::AudioParameterInt
{
public:
    static constexpr int maximumRevision = 65535;

    HostUndoRevisionParameter(const juce::ParameterID& parameterId, int maximum,
                              std::function<void(int)> revisionCallback);

protected:
    void valueChanged(int newValue) override;

private:
    const std::function<void(int)> onRevision;
};

} // namespace velkora
