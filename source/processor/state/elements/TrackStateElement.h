#pragma once

#include "engine/track/SavedTrackState.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

namespace velkora
{

// The engine's content of a saved TRACK element: everything but the seven routing and mixing attributes
// that the processor writes and checks itself.

// Appends the content's attributes and children to an element that already carries the routing
// attributes. Writes only what readTrackState accepts back: values that would be refused are saved in
// the nearest form it accepts.
void writeTrackState(const SavedTrackState& content, juce::XmlElement& track);

// Gives a saved child the identity the reader requires before it is written: when its last-written
// identity is missing, it takes the engine's, which is first made (a new random UUID, revision 1) when
// the engine has none either.
void stampSavedChildIdentity(juce::String& engineLineage, std::uint64_t& engineRevision,
                             juce::String& savedLineage, std::uint64_t& savedRevision);

// Reads and checks a TRACK element of a document of the given schema version. On failure gives nothing
// and, when asked, the message of the first rule the element broke.
std::optional<SavedTrackState> readTrackState(const juce::XmlElement& track, int schemaVersion,
                                              juce::String* failureMessage = nullptr);

} // namespace velkora
