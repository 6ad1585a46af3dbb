#pragma once

#include "engine/track/SavedTrackState.h"
#include "processor/state/StateContainer.h"
#include "processor/state/StateRoot.h"
#include "processor/state/elements/SavedTrackRouting.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace velkora
{

// A saved state being read: the parsed container, its checked root and the census of its children.
// The reader takes it through the checks in order, each of which refuses the whole document:
// parse() (container, root, children), then the outputs and the modulation matrix, then readTracks(),
// then the sample region and the cross-checks.
class StateDocument
{
public:
    struct Track
    {
        SavedTrackRouting routing;
        SavedTrackState state;
    };

    // The container (with its text checked before parsing), the root element and its attributes, and the
    // census of its children.
    static std::optional<StateDocument> parse(const void* data, std::size_t size);

    const juce::XmlElement& rootElement() const noexcept { return *container.root; }
    const StateRoot& root() const noexcept { return values; }
    const StateRootChildren& children() const noexcept { return census; }
    // Where the sample bytes of the host form begin (9 + the text length).
    std::size_t sampleRegionOffset() const noexcept { return container.sampleRegionOffset; }

    // The mute and solo masks against the track count, then every TRACK in track-index order, each index
    // once. busCount is the number of output buses the document asks for (1 before version 29).
    std::optional<std::vector<Track>> readTracks(int busCount) const;

private:
    StateDocument(StateContainer::Parsed parsed, StateRoot rootValues, StateRootChildren rootChildren);

    StateContainer::Parsed container;
    StateRoot values;
    StateRootChildren census;
};

} // namespace velkora
