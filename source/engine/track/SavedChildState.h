#pragma once

#include "hosting/runtime/HostedPluginRuntime.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <optional>

namespace velkora
{

// The record of a track's child as the project keeps it: the description, the authoring instance's
// opaque state and the render instance it was captured with (only compared, never followed). Empty
// when no child is saved.
class SavedChildState
{
public:
    struct Content
    {
        juce::PluginDescription description;
        juce::MemoryBlock state;
        std::uint64_t renderIdentity = 0;
    };

    SavedChildState() = default;
    SavedChildState(juce::PluginDescription description, juce::MemoryBlock state,
                    std::uint64_t renderIdentity = 0);

    bool hasValue() const noexcept { return content.has_value(); }
    explicit operator bool() const noexcept { return hasValue(); }
    const Content* operator->() const noexcept { return &*content; }
    Content* operator->() noexcept { return &*content; }
    const Content& operator*() const noexcept { return *content; }

    void reset() noexcept { content.reset(); }
    // Takes the three fields of a captured snapshot.
    void assign(const HostedPluginRuntime::PluginSnapshot& snapshot);
    // Becomes a copy of other, empty when other is.
    void assignFrom(const SavedChildState& other);

private:
    std::optional<Content> content;
};

// The identity of a child's state is a lineage (a UUID as text; empty for none) and a revision in it
// (0 for none). A new lineage starts at revision 1.
void startNewChildLineage(juce::String& lineage, std::uint64_t& revision);
// The next revision; after the last one comes a new lineage at 1, never 0.
void advanceChildRevision(juce::String& lineage, std::uint64_t& revision);

} // namespace velkora
