/*
 * Converts a track's routing and mix settings to TRACK attributes and back. Newer documents state
 * the values and must agree with the root's bit masks, while older ones derive them from the masks
 * and the track index. The index is therefore read first.
 */
#include "processor/state/elements/SavedTrackRouting.h"

#include "processor/state/elements/TrackStateCodecs.h"

namespace velkora
{

std::unique_ptr<juce::XmlElement> SavedTrackRouting::createTrackElement() const
{
    auto track = std::make_unique<juce::XmlElement>("TRACK");
    track->setAttribute("index", index);
    track->setAttribute("muted", muted ? 1 : 0);
    track->setAttribute("soloed", soloed ? 1 : 0);
    track->setAttribute("audioOutput", audioOutput);
    track->setAttribute("midiInputChannel", midiInputChannel);
    track->setAttribute("volumeMilliDecibels", volumeMilliDecibels);
    track->setAttribute("pan", pan);
    return track;
}

std::optional<SavedTrackRouting> SavedTrackRouting::read(const juce::XmlElement& track, const StateRoot& root,
                                                         int busCount)
{
    SavedTrackRouting routing;
    const auto index = readIntAttribute(track, "index", 0, root.trackCount - 1);
    // With fewer than one bus, the range for audioOutput below would be empty.
    if (!index || busCount < 1)
        return std::nullopt;
    routing.index = *index;
    const bool masked = routing.index < StateRoot::maskedTrackCount;
    // With mutedTracks 5 (binary 101), tracks 0 and 2 are muted and track 1 is not. Testing masked
    // first keeps the shift within the tracks the mask covers.
    const bool maskMuted = masked && ((root.mutedTracks >> routing.index) & 1) != 0;
    const bool maskSoloed = masked && ((root.soloedTracks >> routing.index) & 1) != 0;

    if (root.schemaVersion >= 29)
    {
        const auto muted = readIntAttribute(track, "muted", 0, 1);
        const auto soloed = readIntAttribute(track, "soloed", 0, 1);
        const auto output = readIntAttribute(track, "audioOutput", 0, busCount - 1);
        const auto channel = readIntAttribute(track, "midiInputChannel", 0, 16);
        if (!muted || !soloed || !output || !channel)
            return std::nullopt;
        routing.muted = *muted == 1;
        routing.soloed = *soloed == 1;
        // Tracks beyond the masks have no second source, so their attributes stand alone.
        if (masked && (routing.muted != maskMuted || routing.soloed != maskSoloed))
            return std::nullopt;
        routing.audioOutput = *output;
        routing.midiInputChannel = *channel;
    }
    else
    {
        // These attributes did not exist yet, so their presence marks a malformed document.
        if (track.hasAttribute("muted") || track.hasAttribute("soloed") ||
            track.hasAttribute("audioOutput") || track.hasAttribute("midiInputChannel"))
            return std::nullopt;
        routing.muted = maskMuted;
        routing.soloed = maskSoloed;
        routing.audioOutput = 0;
        // Track index 3 listens to channel 4; a track beyond the masks starts with MIDI input off.
        routing.midiInputChannel = masked ? routing.index + 1 : 0;
    }

    const auto volume = readIntAttribute(track, "volumeMilliDecibels", -24000, 24000);
    const auto pan = readIntAttribute(track, "pan", -100, 100);
    if (!volume || !pan)
        return std::nullopt;
    routing.volumeMilliDecibels = *volume;
    routing.pan = *pan;
    return routing;
}

} // namespace velkora
