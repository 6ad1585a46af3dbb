#pragma once

#include "engine/track/TrackEngine.h"

#include <juce_core/juce_core.h>

namespace velkora
{

// Appends a track engine's content to a TRACK element that already carries the routing attributes.
// Gathers the content under the engine's locks, taken in their documented order, and writes it through
// the content writer, so the same guards apply to every saved track. Message thread or host thread.
void writeTrackState(TrackEngine& engine, juce::XmlElement& track);

} // namespace velkora
