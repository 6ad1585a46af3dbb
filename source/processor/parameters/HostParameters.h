#pragma once

#include "processor/parameters/HostUndoRevisionParameter.h"
#include "processor/parameters/PlayParameter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>

namespace velkora
{

// The processor's eleven host parameters. The processor owns them; these are its pointers to them.
struct HostParameters
{
    static constexpr int modulationSourceCount = 8;

    juce::AudioParameterFloat* outputGain = nullptr;
    std::array<juce::AudioParameterFloat*, modulationSourceCount> modulationSources{};
    HostUndoRevisionParameter* stateRevision = nullptr;
    PlayParameter* play = nullptr;

    // Adds them to the processor in the order the host sees: "outputGain", "modulationSource1" to
    // "modulationSource8", "stateRevision", "play".
    static HostParameters addTo(juce::AudioProcessor& processor, std::atomic<bool>& playTouched,
                                std::function<void(int)> onRevisionChanged);
};

} // namespace velkora
