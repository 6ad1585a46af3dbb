#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <vector>

namespace velkora
{

// The root element of a saved state and its attributes.
struct StateRoot
{
    static constexpr const char* tagName = "VELKORA_DEREVOVAD_STATE";
    static constexpr int writtenSchemaVersion = 39;
    static constexpr int oldestSchemaVersion = 20;
    static constexpr int writtenClickGuardMicroseconds = 10000;
    // The mute and solo masks of the root cover the first sixteen tracks.
    static constexpr int maskedTrackCount = 16;
    // The most tracks a project holds: a document with more is refused, and so is an edit that would
    // go past it.
    static constexpr int maxTrackCount = 1024;

    int schemaVersion = writtenSchemaVersion;
    int trackCount = 1;
    int outputGainMilliDecibels = 0;
    int mutedTracks = 0;
    int soloedTracks = 0;
    int hostUndoRevision = 0;
    int selectedScale = 0;
    int playMode = 0;
    bool play = true;
    bool playPresent = false; // read: whether the document carried "play"

    // The root with its attributes in their saved order; "play" only in the host form.
    std::unique_ptr<juce::XmlElement> createElement(bool hostForm) const;

    // The root's name, its attribute list and every attribute by its range and version rules.
    static std::optional<StateRoot> read(const juce::XmlElement& root);

    // No mute or solo bit at or above min(trackCount, 16).
    bool areMixMasksValid() const noexcept;
};

// The children of the root, found and counted before any of them is read.
struct StateRootChildren
{
    const juce::XmlElement* modulationMatrix = nullptr;
    const juce::XmlElement* outputs = nullptr;
    const juce::XmlElement* sampleAssets = nullptr;
    std::vector<const juce::XmlElement*> tracks; // in document order

    // One matrix with exactly eight attributes, at most one outputs (from version 29, then required)
    // and one sample-asset list (from version 26), every other child a TRACK with an index, and as many
    // tracks as the root says.
    static std::optional<StateRootChildren> read(const juce::XmlElement& root, const StateRoot& values);
};

// A real value as a saved integer: rounded to the nearest, halves away from zero.
int roundToSavedInteger(double value) noexcept;

} // namespace velkora
