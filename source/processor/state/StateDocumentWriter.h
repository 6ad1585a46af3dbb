#pragma once

#include "engine/voice/SampleAsset.h"
#include "processor/state/HostStateChunk.h"
#include "processor/state/StateRoot.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace velkora
{

// Assembles a saved state from its parts: the root, the modulation matrix, the outputs, the tracks and
// the sample assets, in their saved order, inside the container; the host form also carries the bytes
// of every sample after the container.
class StateDocumentWriter
{
public:
    // The tracks' current samples (none for a track without one), each once, sorted by id: the order of
    // the ASSET elements and of their bytes.
    static std::vector<std::shared_ptr<const SampleAsset>>
    collectSampleAssets(const std::vector<std::shared_ptr<const SampleAsset>>& trackAssets);

    struct Parts
    {
        StateRoot root; // trackCount and the mute and solo masks are taken from the tracks
        std::unique_ptr<juce::XmlElement> modulationMatrix;
        std::unique_ptr<juce::XmlElement> outputs;
        std::vector<std::unique_ptr<juce::XmlElement>> tracks;  // complete TRACK elements, in track order
        std::unique_ptr<juce::XmlElement> sampleAssets;         // nothing when no track has a sample
        std::vector<std::shared_ptr<const SampleAsset>> assets; // in the order of the ASSET elements
    };

    // Replaces the destination with the document.
    static void write(Parts parts, bool hostForm, juce::MemoryBlock& destination);

    // The host form as the processor keeps it: the container, and the samples' bytes shared with their
    // assets rather than copied after it.
    static HostStateChunk writeHostChunk(Parts parts);

private:
    // The container alone (the history form).
    static juce::MemoryBlock writeContainer(Parts& parts, bool hostForm);
};

} // namespace velkora
