#pragma once

#include "engine/track/SavedTrackState.h"
#include "engine/track/TrackEngine.h"

#include <juce_core/juce_core.h>

namespace velkora
{

// A track engine's content as it is saved: settings, pattern, parameter locks, the sample asset itself
// (not only its id) and the saved child the engine holds, with the identity the reader requires of it.
// Gathered under the engine's locks, taken in their documented order, so the sample id and the asset
// come from one critical section. Message thread or host thread.
SavedTrackState captureTrackState(TrackEngine& engine);

// Appends a track engine's content to a TRACK element that already carries the routing attributes,
// through the content writer, so the same guards apply to every saved track.
void writeTrackState(TrackEngine& engine, juce::XmlElement& track);

} // namespace velkora
