/*
 * Converts the root element to checked values and back, and takes the census of its children.
 * Writing uses the current schema version, while reading accepts a range of versions and lets the
 * version decide which attributes and children are required, optional or refused. StateRoot::read
 * must come first, since the census compares the children with its version and track count.
 * Nothing is clamped or repaired on reading: a value out of range refuses the document.
 */
#include "processor/state/StateRoot.h"

#include "processor/state/elements/TrackStateCodecs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velkora
{

std::unique_ptr<juce::XmlElement> StateRoot::createElement(bool hostForm) const
{
    auto root = std::make_unique<juce::XmlElement>(tagName);
    // The written version is fixed; the schemaVersion member, which holds the version a document
    // was read with, is not used here.
    root->setAttribute("schemaVersion", writtenSchemaVersion);
    root->setAttribute("trackCount", trackCount);
    root->setAttribute("clickGuardMicroseconds", writtenClickGuardMicroseconds);
    root->setAttribute("outputGainMilliDecibels", outputGainMilliDecibels);
    root->setAttribute("mutedTracks", mutedTracks);
    root->setAttribute("soloedTracks", soloedTracks);
    root->setAttribute("hostUndoRevision", hostUndoRevision);
    root->setAttribute("selectedScale", selectedScale);
    root->setAttribute("playMode", playMode);
    if (hostForm)
        root->setAttribute("play", play ? 1 : 0);
    return root;
}

std::optional<StateRoot> StateRoot::read(const juce::XmlElement& root)
{
    if (!root.hasTagName(tagName) ||
        !hasOnlyKnownAttributes(root, {"schemaVersion", "trackCount", "clickGuardMicroseconds",
                                       "outputGainMilliDecibels", "mutedTracks", "soloedTracks",
                                       "hostUndoRevision", "selectedScale", "playMode", "play"}))
        return std::nullopt;

    StateRoot values;
    const auto version = readIntAttribute(root, "schemaVersion", oldestSchemaVersion, writtenSchemaVersion);
    if (!version)
        return std::nullopt;
    values.schemaVersion = *version;

    // A project holds at most the ceiling of tracks; a larger document is refused before anything of it
    // is built. The children are counted only up to where they could matter.
    const auto trackCount =
        readIntAttribute(root, "trackCount", 1, std::min(maxTrackCount, countChildNodes(root)));
    // The upper limit counts children of other kinds too, so a count slightly too high can pass
    // here; StateRootChildren::read later demands an exact match.
    if (!trackCount)
        return std::nullopt;
    values.trackCount = *trackCount;

    // Read for its range only; the value is not used.
    if (root.hasAttribute("clickGuardMicroseconds") &&
        !readIntAttribute(root, "clickGuardMicroseconds", 0, 100000))
        return std::nullopt;

    const auto gain = readIntAttribute(root, "outputGainMilliDecibels", -60000, 0);
    // The range admits bits for tracks that don't exist. Those are caught by areMixMasksValid,
    // which needs the track count.
    const auto muted = readIntAttribute(root, "mutedTracks", 0, 65535);
    const auto soloed = gain && muted ? readIntAttribute(root, "soloedTracks", 0, 65535) : std::nullopt;
    const auto scale = soloed ? readIntAttribute(root, "selectedScale", 0, 192) : std::nullopt;
    // Each read from soloedTracks on is made only when those before it succeeded, so this single
    // test covers all four values and makes the dereferences below valid.
    if (!scale)
        return std::nullopt;
    values.outputGainMilliDecibels = *gain;
    values.mutedTracks = *muted;
    values.soloedTracks = *soloed;
    values.selectedScale = *scale;

    // Optional in every version; when absent, the member keeps its default.
    if (root.hasAttribute("hostUndoRevision"))
    {
        const auto revision = readIntAttribute(root, "hostUndoRevision", 0, 65535);
        if (!revision)
            return std::nullopt;
        values.hostUndoRevision = *revision;
    }

    // From version 39 on playMode is required and play optional, as the history form leaves play
    // out. playPresent records the difference between an absent play and a saved 0. Older
    // documents may carry neither.
    if (values.schemaVersion >= 39)
    {
        const auto playMode = readIntAttribute(root, "playMode", 0, 1);
        if (!playMode)
            return std::nullopt;
        values.playMode = *playMode;
        values.playPresent = root.hasAttribute("play");
        if (values.playPresent)
        {
            const auto play = readIntAttribute(root, "play", 0, 1);
            if (!play)
                return std::nullopt;
            values.play = *play == 1;
        }
    }
    else if (root.hasAttribute("playMode") || root.hasAttribute("play"))
    {
        return std::nullopt;
    }
    return values;
}

bool StateRoot::areMixMasksValid() const noexcept
{
    // Three tracks give allowed = (1 << 3) - 1 = 7, so a mask of 5 passes and 8 is refused. The
    // cap keeps the shift in step with the tracks that have a bit at all.
    const int covered = std::min(trackCount, maskedTrackCount);
    const int allowed = (1 << covered) - 1;
    return (mutedTracks & ~allowed) == 0 && (soloedTracks & ~allowed) == 0;
}

std::optional<StateRootChildren> StateRootChildren::read(const juce::XmlElement& root,
                                                         const StateRoot& values)
{
    // Works in two passes: the first checks kinds and counts, the second collects the tracks. The
    // pointers kept refer into the given root, which must outlive the census.
    const int version = values.schemaVersion;
    StateRootChildren children;
    int trackElements = 0;
    for (auto* child = root.getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        if (child->isTextElement())
            return std::nullopt;
        if (child->hasTagName("MODULATION_MATRIX"))
        {
            if (children.modulationMatrix != nullptr)
                return std::nullopt;
            children.modulationMatrix = child;
        }
        else if (child->hasTagName("OUTPUTS"))
        {
            if (children.outputs != nullptr || version < 29)
                return std::nullopt;
            children.outputs = child;
        }
        else if (child->hasTagName("SAMPLE_ASSETS"))
        {
            if (children.sampleAssets != nullptr || version < 26)
                return std::nullopt;
            children.sampleAssets = child;
        }
        else if (child->hasTagName("TRACK") && child->hasAttribute("index"))
        {
            // Stops at the first track too many. A TRACK without an index falls to the last branch
            // and is refused like an unknown element.
            if (++trackElements > values.trackCount)
                return std::nullopt;
        }
        else
        {
            return std::nullopt;
        }
    }
    // Before version 29 a document may hold no more tracks than the masks cover.
    if (trackElements != values.trackCount ||
        (version < 29 && values.trackCount > StateRoot::maskedTrackCount))
        return std::nullopt;
    if (children.modulationMatrix == nullptr || children.modulationMatrix->getNumAttributes() != 8)
        return std::nullopt;
    if (version >= 29 && children.outputs == nullptr)
        return std::nullopt;

    // Only now, with the count known to match the elements, is room made for them.
    children.tracks.reserve(static_cast<std::size_t>(trackElements));
    // Collected in document order, which need not be index order; StateDocument::readTracks puts
    // them in place.
    for (auto* child = root.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (child->hasTagName("TRACK"))
            children.tracks.push_back(child);
    return children;
}

int roundToSavedInteger(double value) noexcept
{
    // NaN and the infinities have no nearest integer and become 0, not a limit.
    if (!std::isfinite(value))
        return 0;
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    const double rounded = std::round(value);
    // The limits are compared as doubles before the cast, because converting a double outside the
    // range of int is undefined. A value of 3e9 returns 2147483647.
    if (rounded >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (rounded <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(rounded);
}

} // namespace velkora
