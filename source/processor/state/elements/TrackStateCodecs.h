#pragma once

#include "engine/steps/StepTypes.h"
#include "engine/timing/TimingTables.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <initializer_list>
#include <optional>

namespace velkora
{

// Text forms and strict attribute readers of the saved track element.

// Length preset text: "free", the 25 speed labels (preset 24 - row), or m + "/1" for 5 <= m <= 2147483625
// without a leading zero (preset m + 20).
std::optional<std::int32_t> parseLengthPreset(const juce::String& text);
// Instrument ladder text: "free", the six short labels (0..5), or a length preset text of preset 0..24
// (entry preset + 6); bars are refused.
std::optional<std::int32_t> parseInstrumentLengthSync(const juce::String& text);
// Start sync text: "free" (-1), "0" (0), or a length preset text (preset + 1).
std::optional<std::int32_t> parseStartSync(const juce::String& text);

const char* playbackModeWord(PlaybackMode mode) noexcept;
std::optional<PlaybackMode> parsePlaybackModeWord(const juce::String& text);
const char* samplePlaybackModeWord(SamplePlaybackMode mode) noexcept;
std::optional<SamplePlaybackMode> parseSamplePlaybackModeWord(const juce::String& text);
// The saved note-mode words; "oneShot" is an old sample-track spelling of retrig with a one-shot sample.
enum class NoteModeWord
{
    retrig,
    tie,
    slide,
    oneShot
};
std::optional<NoteModeWord> parseNoteModeWord(const juce::String& text);

// Nothing when the attribute is absent or its text is not a mode word.
std::optional<SamplePlaybackMode> parseSamplePlaybackModeAttribute(const juce::XmlElement& element,
                                                                   const juce::String& name);
// "stepSpeed" as one of the 25 labels; "1/128" and "1/256" read as the shortest speed.
std::optional<StepSpeed> parseStepSpeedAttribute(const juce::XmlElement& element);

// The strict signed reader: an optional "-" and decimal digits only, 32-bit, within min..max inclusive.
std::optional<std::int32_t> readIntAttribute(const juce::XmlElement& element, const juce::String& name,
                                             std::int32_t minimum, std::int32_t maximum);
// Unsigned decimal digits only, no overflow of 32 or 64 bits.
std::optional<std::uint32_t> readUInt32Attribute(const juce::XmlElement& element, const juce::String& name);
std::optional<std::uint64_t> readUInt64Attribute(const juce::XmlElement& element, const juce::String& name);

struct UnsignedParseResult
{
    std::uint64_t value = 0;
    // 0 on success, 22 when the text is empty or holds a character that is not a digit, 34 on overflow.
    int error = 0;
};
// Digits of the base only (lower-case letters above 9, at most base 16), the whole text, 64-bit.
UnsignedParseResult parseUnsignedInBase(const juce::String& text, int base);

// True when every attribute of the element is one of the names (compared exactly).
bool hasOnlyKnownAttributes(const juce::XmlElement& element, std::initializer_list<const char*> names);
// The child elements' count, text nodes included.
int countChildNodes(const juce::XmlElement& element);

// Documents up to version 37 could carry an instrument length sync longer than the track's step (16
// steps in version 37); such an index becomes the longest ladder entry that fits.
std::int32_t clampInstrumentLengthIndex(bool isSampleTrack, int schemaVersion, double beatsPerStep,
                                        std::int32_t ladderIndex);

// The longest note length a saved track may carry in a document of this version.
std::uint32_t savedLengthLimit(bool isSampleTrack, int schemaVersion) noexcept;

// Reads a saved note length: within that limit, with the version-37 conversion of instrument
// lengths (170000 became the unending length, other whole steps stay), and a valid length.
std::optional<std::uint32_t> readSavedLength(const juce::XmlElement& element, const juce::String& name,
                                             bool isSampleTrack, int schemaVersion);

// The length sync text the writer saves for an index: a preset text on sample tracks, a ladder text on
// instrument tracks ("free" for an index outside the ladder).
juce::String savedLengthSyncText(bool isSampleTrack, std::int32_t index);

// A length as the writer saves it: sample tracks play at most one step, and a longer value would be
// refused on reading, so it is saved as one step; sub digits exist only up to one step.
struct SavedLengthParts
{
    std::uint32_t basisPoints;
    std::uint32_t sub;
};
SavedLengthParts savedLengthParts(bool isSampleTrack, std::uint32_t basisPoints, std::uint32_t sub) noexcept;

// The opaque state of a saved child in its text form (byte count, ".", the framework's base-64 digits).
// The text is checked for its exact form before anything is allocated for the declared count, and must
// encode back to itself.
std::optional<juce::MemoryBlock> decodeChildStateText(const juce::String& text);

} // namespace velkora
