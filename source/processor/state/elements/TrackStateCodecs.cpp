/*
 * Turns the texts of a saved track into numbers and enum values and back, and holds the rules by
 * which lengths of older document versions are read. Malformed text gives nothing rather than a
 * near match. Unsigned numbers pass through parseUnsignedInBase, while the instrument and start
 * syncs build on parseLengthPreset and shift its result to make room for entries of their own. The
 * functions keep no state between calls, so they can be called in any order.
 */
#include "processor/state/elements/TrackStateCodecs.h"

#include "engine/steps/StepValueRules.h"
#include "engine/timing/TimingLabels.h"
#include "processor/state/ParseStrictInt.h"

#include <array>
#include <limits>
#include <string_view>

namespace velkora
{
namespace
{

// A word's position is the enum value it stands for: the parsers cast the found index straight to
// the enum. Reordering one side alone would change the meaning of saved tracks. The same holds for
// the two tables below, where noteModeWords follows NoteModeWord, not NotePlaybackMode.
constexpr std::array<const char*, 4> playbackModeWords{"forward", "reverse", "random", "randomFixed"};
constexpr std::array<const char*, 4> samplePlaybackModeWords{"oneShot", "gate", "loopForward",
                                                             "loopPingPong"};
constexpr std::array<const char*, 4> noteModeWords{"retrig", "tie", "slide", "oneShot"};

// The comparison is exact, case included, so "Forward" finds nothing.
template <std::size_t size>
std::optional<std::size_t> findWord(const std::array<const char*, size>& words, const juce::String& text)
{
    for (std::size_t i = 0; i < size; ++i)
        if (text == words[i])
            return i;
    return std::nullopt;
}

// Decimal digits only; no sign, no leading zero unless the number is 0.
std::optional<std::uint64_t> parseCanonicalDecimal(const juce::String& digits)
{
    // "0" passes while "05" and "00" are refused, which leaves one spelling per number.
    if (digits.isEmpty() || (digits.length() > 1 && digits[0] == '0'))
        return std::nullopt;
    const auto parsed = parseUnsignedInBase(digits, 10);
    if (parsed.error != 0)
        return std::nullopt;
    return parsed.value;
}

} // namespace

std::optional<std::int32_t> parseLengthPreset(const juce::String& text)
{
    if (text == "free")
        return -1;
    // Presets run against the rows: with 25 rows, row 0 gives 24 and row 24 gives 0.
    for (std::int32_t row = 0; row < stepSpeedCount; ++row)
        if (text == stepSpeedTable[static_cast<std::size_t>(row)].label)
            return lastShortLengthPreset - row;
    // The shortest bar text is one digit and "/1", as in "5/1".
    if (text.length() < 3 || !text.endsWith("/1"))
        return std::nullopt;
    const auto bars = parseCanonicalDecimal(text.dropLastCharacters(2));
    // This is 2147483625, so the largest preset is 2147483645 and parseStartSync can still add 1
    // within 32 bits.
    constexpr std::uint64_t maxBars =
        static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) - 20 - 2;
    // Bars start at 5 so that their presets continue after the table: "5/1" gives 25, right behind
    // 24. A smaller count is accepted only where a table label spells it, and then the loop above
    // has already returned.
    if (!bars || *bars < 5 || *bars > maxBars)
        return std::nullopt;
    return static_cast<std::int32_t>(*bars + 20);
}

std::optional<std::int32_t> parseInstrumentLengthSync(const juce::String& text)
{
    if (text == "free")
        return -1;
    // The ladder's own labels are tried first, so they win over a speed label with the same text.
    for (std::int32_t entry = 0; entry < shortInstrumentLengthCount; ++entry)
        if (text == shortInstrumentLengths[static_cast<std::size_t>(entry)].label)
            return entry;
    const auto preset = parseLengthPreset(text);
    // Presets from 25 up are bars and have no ladder entry. The rest follow the six short entries:
    // preset 0 becomes 6 and preset 24 becomes 30.
    if (!preset || *preset < 0 || *preset > lastShortLengthPreset)
        return std::nullopt;
    return *preset + shortInstrumentLengthCount;
}

std::optional<std::int32_t> parseStartSync(const juce::String& text)
{
    if (text == "free")
        return -1;
    if (text == "0")
        return 0;
    const auto preset = parseLengthPreset(text);
    if (!preset || *preset < 0)
        return std::nullopt;
    // Index 0 belongs to the text "0", so presets move up by one: "5/1" is preset 25 and start
    // sync 26.
    return *preset + 1;
}

const char* playbackModeWord(PlaybackMode mode) noexcept
{
    // A value outside the table is written as the first word, so the saved text stays one the
    // parser knows.
    const auto index = static_cast<std::size_t>(mode);
    return index < playbackModeWords.size() ? playbackModeWords[index] : playbackModeWords[0];
}

std::optional<PlaybackMode> parsePlaybackModeWord(const juce::String& text)
{
    if (const auto index = findWord(playbackModeWords, text))
        return static_cast<PlaybackMode>(*index);
    return std::nullopt;
}

const char* samplePlaybackModeWord(SamplePlaybackMode mode) noexcept
{
    const auto index = static_cast<std::size_t>(mode);
    return index < samplePlaybackModeWords.size() ? samplePlaybackModeWords[index]
                                                  : samplePlaybackModeWords[0];
}

std::optional<SamplePlaybackMode> parseSamplePlaybackModeWord(const juce::String& text)
{
    if (const auto index = findWord(samplePlaybackModeWords, text))
        return static_cast<SamplePlaybackMode>(*index);
    return std::nullopt;
}

std::optional<NoteModeWord> parseNoteModeWord(const juce::String& text)
{
    if (const auto index = findWord(noteModeWords, text))
        return static_cast<NoteModeWord>(*index);
    return std::nullopt;
}

std::optional<SamplePlaybackMode> parseSamplePlaybackModeAttribute(const juce::XmlElement& element,
                                                                   const juce::String& name)
{
    if (!element.hasAttribute(name))
        return std::nullopt;
    return parseSamplePlaybackModeWord(element.getStringAttribute(name));
}

std::optional<StepSpeed> parseStepSpeedAttribute(const juce::XmlElement& element)
{
    if (!element.hasAttribute("stepSpeed"))
        return std::nullopt;
    const auto text = element.getStringAttribute("stepSpeed");
    for (const auto& row : stepSpeedTable)
        if (text == row.label)
            return row.speed;
    // Saving such a track again writes the label of n1_64, not the old text.
    if (text == "1/128" || text == "1/256")
        return StepSpeed::n1_64;
    return std::nullopt;
}

std::optional<std::int32_t> readIntAttribute(const juce::XmlElement& element, const juce::String& name,
                                             std::int32_t minimum, std::int32_t maximum)
{
    // An absent attribute reads as the empty text, which fails.
    const auto text = element.getStringAttribute(name).toStdString();
    return parseStrictInt(text, minimum, maximum);
}

std::optional<std::uint32_t> readUInt32Attribute(const juce::XmlElement& element, const juce::String& name)
{
    // Leading zeros pass here, unlike in parseCanonicalDecimal: "007" reads as 7. An absent
    // attribute is the empty text and fails.
    const auto parsed = parseUnsignedInBase(element.getStringAttribute(name), 10);
    if (parsed.error != 0 || parsed.value > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(parsed.value);
}

std::optional<std::uint64_t> readUInt64Attribute(const juce::XmlElement& element, const juce::String& name)
{
    const auto parsed = parseUnsignedInBase(element.getStringAttribute(name), 10);
    if (parsed.error != 0)
        return std::nullopt;
    return parsed.value;
}

UnsignedParseResult parseUnsignedInBase(const juce::String& text, int base)
{
    if (text.isEmpty() || base < 2 || base > 16)
        return {0, 22};
    std::uint64_t value = 0;
    const auto maximum = std::numeric_limits<std::uint64_t>::max();
    const auto radix = static_cast<std::uint64_t>(base);
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = static_cast<int>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<int>(c - 'a') + 10;
        if (digit < 0 || digit >= base)
            return {0, 22};
        const auto d = static_cast<std::uint64_t>(digit);
        // Tests before multiplying, because the product itself could wrap. In base 10 with value
        // 1844674407370955161, a next digit 5 gives exactly the 64-bit maximum and passes, while 6
        // makes the right side 1844674407370955160 and is refused.
        if (value > (maximum - d) / radix)
            return {0, 34};
        value = value * radix + d;
    }
    return {value, 0};
}

bool hasOnlyKnownAttributes(const juce::XmlElement& element, std::initializer_list<const char*> names)
{
    // The count first: a list longer than the names allowed is refused before it is walked by index.
    const int count = element.getNumAttributes();
    if (count > static_cast<int>(names.size()))
        return false;
    for (int i = 0; i < count; ++i)
    {
        const auto& name = element.getAttributeName(i);
        bool known = false;
        for (const char* candidate : names)
            known = known || name == candidate;
        if (!known)
            return false;
    }
    return true;
}

int countChildNodes(const juce::XmlElement& element)
{
    int count = 0;
    for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        ++count;
    return count;
}

std::int32_t clampInstrumentLengthIndex(bool isSampleTrack, int schemaVersion, double beatsPerStep,
                                        std::int32_t ladderIndex)
{
    if (isSampleTrack || schemaVersion > 37)
        return ladderIndex;
    // With a step of 0.25 beats the limit is 4 beats in version 37 and 0.25 beats before it.
    const double limit = schemaVersion == 37 ? beatsPerStep * 16.0 : beatsPerStep;
    if (!isInstrumentLengthLongerThan(ladderIndex, limit))
        return ladderIndex;
    return instrumentLengthIndexForBeats(limit);
}

std::uint32_t savedLengthLimit(bool isSampleTrack, int schemaVersion) noexcept
{
    // Sample tracks stay at one step in every version; instrument tracks may go beyond it from
    // version 37 on.
    if (isSampleTrack || schemaVersion < 37)
        return oneStepBasisPoints;
    return schemaVersion == 37 ? 170000 : infiniteLengthBasisPoints;
}

std::optional<std::uint32_t> readSavedLength(const juce::XmlElement& element, const juce::String& name,
                                             bool isSampleTrack, int schemaVersion)
{
    const auto limit = savedLengthLimit(isSampleTrack, schemaVersion);
    const auto read = readIntAttribute(element, name, 0, static_cast<std::int32_t>(limit));
    if (!read)
        return std::nullopt;
    auto value = static_cast<std::uint32_t>(*read);
    // Above one step, version 37 knows only whole steps. 170000 is tested first so that it is
    // converted and not judged as a number of steps.
    if (!isSampleTrack && schemaVersion == 37 && value > oneStepBasisPoints)
    {
        if (value == 170000)
            value = infiniteLengthBasisPoints;
        else if (value % oneStepBasisPoints != 0)
            return std::nullopt;
    }
    // Runs after the conversion, so it judges the value the caller will get.
    if (!isValidLengthBasisPoints(value))
        return std::nullopt;
    return value;
}

juce::String savedLengthSyncText(bool isSampleTrack, std::int32_t index)
{
    if (isSampleTrack)
        return lengthPresetLabel(index);
    return index >= -1 && index < instrumentLengthLadderSize ? instrumentLengthLabel(index)
                                                             : juce::String("free");
}

SavedLengthParts savedLengthParts(bool isSampleTrack, std::uint32_t basisPoints, std::uint32_t sub) noexcept
{
    if (isSampleTrack && basisPoints > oneStepBasisPoints)
        return {oneStepBasisPoints, 0};
    // At exactly one step the sub digits are still kept. Above it the track reader would not use
    // them.
    return {basisPoints, basisPoints > oneStepBasisPoints ? 0u : sub};
}

std::optional<juce::MemoryBlock> decodeChildStateText(const juce::String& text)
{
    // The framework's decoder sizes its block from the declared count before looking at the digits, so
    // a short text declaring a huge count would allocate it: check the count against the digits first.
    static constexpr std::string_view base64Digits =
        ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    // A dot at position 0 means the count is missing. The dot is also one of the digits, so only
    // the first one separates.
    const int dot = text.indexOfChar('.');
    if (dot <= 0)
        return std::nullopt;
    const auto declared = parseCanonicalDecimal(text.substring(0, dot));
    if (!declared || *declared > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    const auto digits = text.substring(dot + 1);
    // Rounds the bits up to whole 6-bit digits: 4 bytes are 32 bits, and (32 + 5) / 6 gives 6
    // digits. The count is at most the largest int, so multiplying by 8 cannot overflow 64 bits.
    const auto expectedDigits = (*declared * 8 + 5) / 6;
    if (static_cast<std::uint64_t>(digits.length()) != expectedDigits)
        return std::nullopt;
    // The range is tested before the cast, which could otherwise cut a wide character down to one
    // that matches a digit.
    for (auto p = digits.getCharPointer(); !p.isEmpty(); ++p)
        if (*p > 127 || base64Digits.find(static_cast<char>(*p)) == std::string_view::npos)
            return std::nullopt;

    juce::MemoryBlock block;
    // Encoding again catches texts that differ but decode alike: 6 digits hold 36 bits, so for 4
    // bytes the last digit has 4 spare bits that must not carry anything.
    if (!block.fromBase64Encoding(text) || block.getSize() != *declared || block.toBase64Encoding() != text)
        return std::nullopt;
    return block;
}

} // namespace velkora
