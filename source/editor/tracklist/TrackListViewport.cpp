/*
 * Passes the viewport's visible-area changes on to its owner's callback, if set.
 */
#include "editor/tracklist/TrackListViewport.h"

namespace velkora
{

void TrackListViewport::visibleAreaChanged(const juce::Rectangle<int>&)
{
    if (onVisibleAreaChanged)
        onVisibleAreaChanged();
}

} // namespace velkora
