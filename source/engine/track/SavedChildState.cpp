/*
 * Fills the saved record of a track's child and moves the identity of its state. The two are
 * separate: assigning a record leaves lineage and revision alone, so the caller must advance them
 * itself.
 */
#include "engine/track/SavedChildState.h"

#include <limits>

namespace velkora
{

SavedChildState::SavedChildState(juce::PluginDescription description, juce::MemoryBlock state,
                                 std::uint64_t renderIdentity)
    : content(Content{std::move(description), std::move(state), renderIdentity})
{
}

void SavedChildState::assign(const HostedPluginRuntime::PluginSnapshot& snapshot)
{
    content = Content{snapshot.description, snapshot.state, snapshot.renderIdentity};
}

void SavedChildState::assignFrom(const SavedChildState& other)
{
    content = other.content;
}

void startNewChildLineage(juce::String& lineage, std::uint64_t& revision)
{
    lineage = juce::Uuid().toString();
    revision = 1;
}

void advanceChildRevision(juce::String& lineage, std::uint64_t& revision)
{
    // Incrementing the highest revision would wrap to 0, which stands for no state.
    if (revision == std::numeric_limits<std::uint64_t>::max())
        startNewChildLineage(lineage, revision);
    else
        ++revision;
}

} // namespace velkora
