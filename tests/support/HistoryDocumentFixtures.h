#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace velkora::fixtures
{

// A small state document in the binary container, as the history holds one: our root unless named
// otherwise, a "hostUndoRevision" when given, and a value that tells two projects apart.
inline juce::MemoryBlock historyDocument(std::optional<int> revision, int gainMilliDecibels = 0,
                                         const juce::String& rootName = "VELKORA_DEREVOVAD_STATE")
{
    juce::XmlElement root(rootName);
    root.setAttribute("schemaVersion", 39);
    root.setAttribute("outputGainMilliDecibels", gainMilliDecibels);
    if (revision)
        root.setAttribute("hostUndoRevision", *revision);
    root.createNewChildElement("MODULATION_MATRIX")->setAttribute("modulationSource1", 2500);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(root, block);
    return block;
}

} // namespace velkora::fixtures
