#pragma once

#include "processor/state/StateContainer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace velkora::fixtures
{

// The processor's state as a host would save it, read back; empty when it does not read.
inline std::optional<StateContainer::Parsed> readSavedState(juce::AudioProcessor& processor)
{
    juce::MemoryBlock chunk;
    processor.getStateInformation(chunk);
    return StateContainer::read(chunk.getData(), chunk.getSize());
}

} // namespace velkora::fixtures
