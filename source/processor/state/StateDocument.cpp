/*
 * Builds a checked document in stages, each of which needs the result of the one before: the
 * container gives the element tree, the root's values steer the census of its children, and the
 * census then drives the reading of the tracks.
 */
#include "processor/state/StateDocument.h"

#include "processor/state/elements/TrackStateElement.h"

namespace velkora
{

// The census points into the tree that the container owns. Moving the container moves only the
// owning pointer, so those elements stay where they are.
StateDocument::StateDocument(StateContainer::Parsed parsed, StateRoot rootValues,
                             StateRootChildren rootChildren)
    : container(std::move(parsed)), values(rootValues), census(std::move(rootChildren))
{
}

std::optional<StateDocument> StateDocument::parse(const void* data, std::size_t size)
{
    auto parsed = StateContainer::read(data, size);
    if (!parsed)
        return std::nullopt;
    const auto rootValues = StateRoot::read(*parsed->root);
    if (!rootValues)
        return std::nullopt;
    auto rootChildren = StateRootChildren::read(*parsed->root, *rootValues);
    if (!rootChildren)
        return std::nullopt;
    return StateDocument(std::move(*parsed), *rootValues, std::move(*rootChildren));
}

std::optional<std::vector<StateDocument::Track>> StateDocument::readTracks(int busCount) const
{
    if (!values.areMixMasksValid())
        return std::nullopt;

    // The census matched the count to real elements, so these places are bounded by the document.
    std::vector<std::optional<Track>> placed(census.tracks.size());
    for (const auto* element : census.tracks)
    {
        auto routing = SavedTrackRouting::read(*element, values, busCount);
        // The index picks the place directly, so this relies on SavedTrackRouting::read returning
        // only indices below the track count. A place already filled means a duplicate index.
        if (!routing || placed[static_cast<std::size_t>(routing->index)].has_value())
            return std::nullopt;
        auto state = readTrackState(*element, values.schemaVersion);
        if (!state)
            return std::nullopt;
        placed[static_cast<std::size_t>(routing->index)] = Track{*routing, std::move(*state)};
    }

    std::vector<Track> tracks;
    tracks.reserve(placed.size());
    // Each place holds a value here: as many elements as places, and no index twice. Elements
    // saved with indices 2, 0, 1 come out as 0, 1, 2.
    for (auto& track : placed)
        tracks.push_back(std::move(*track));
    return tracks;
}

} // namespace velkora
