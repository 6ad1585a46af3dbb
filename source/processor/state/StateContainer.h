#pragma once

#include "processor/state/StateRoot.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace velkora
{

// The binary container of a saved state: magic "VC2!", the byte length n of the XML text, the text on one
// line, a zero byte, and in the host form the sample bytes up to the end of the chunk.
class StateContainer
{
public:
    static constexpr std::uint32_t magic = 0x21324356;
    static constexpr std::size_t headerSize = 8;
    // Root, track, lock list, locked parameter, lock: no valid document nests deeper.
    static constexpr int maxNestingDepth = 5;
    // A track carries the longest attribute list of the format: no valid element carries more.
    static constexpr int maxAttributesPerElement = 39;
    // The matrix, the outputs, the sample assets and at most the track ceiling's tracks.
    static constexpr int maxRootChildren = 3 + StateRoot::maxTrackCount;

    struct Parsed
    {
        std::unique_ptr<juce::XmlElement> root;
        // Offset 9 + n: where the sample bytes of the host form begin.
        std::size_t sampleRegionOffset = 0;
    };

    // Checks the container and the text (its nesting depth, attribute lists and the root's children)
    // before the framework parses it;
    // nothing when any check fails or the text does not parse into an element.
    static std::optional<Parsed> read(const void* data, std::size_t size);

    // Replaces the destination with the container of the element (no sample bytes).
    static void write(const juce::XmlElement& root, juce::MemoryBlock& destination);
};

} // namespace velkora
