#pragma once

#include "processor/state/StateRoot.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace velkora
{

// The first seven attributes of a saved TRACK: the track runtime's routing and mixing.
struct SavedTrackRouting
{
    int index = 0;
    bool muted = false;
    bool soloed = false;
    int audioOutput = 0;
    int midiInputChannel = 0; // 0 off, 1 to 16
    int volumeMilliDecibels = 0;
    int pan = 0;

    // Sets the seven attributes in their saved order on a new TRACK element.
    std::unique_ptr<juce::XmlElement> createTrackElement() const;

    // Reads them from a TRACK of a document whose root passed its checks and whose bus count is known.
    // Tracks 0 to 15 must agree with the root's masks; documents before version 29 had no routing
    // attributes, and their tracks take the masks' bits, output 0 and MIDI channel index + 1.
    static std::optional<SavedTrackRouting> read(const juce::XmlElement& track, const StateRoot& root,
                                                 int busCount);
};

} // namespace velkora
