#pragma once

#include "processor/SavedTrackState.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace velkora
{

// The engine's content of a saved TRACK element: everything but the seven routing and mixing attributes
// that the processor writes and checks itself.

// Appends the content's attributes and children to an element that already carries the routing
// attributes. Writes only what readTrackState accepts back: values that would be refused are saved in
// the nearest form it accepts.
void writeTrackState(const SavedTrackState& content, juce::XmlElement& track);

// Reads and checks a TRACK element of a document of the given schema version. On failure gives nothing
// and, when asked, the message of the first rule the element broke.
std::optional<SavedTrackState> readTrackState(const juce::XmlElement& track, int schemaVersion,
                                              juce::String* failureMessage = nullptr);

} // namespace velkora
