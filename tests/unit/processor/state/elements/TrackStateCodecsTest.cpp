/*
 * Tests the small parsers and the clamp that saved track state relies on. Sync texts map to three
 * separate numberings, unsigned digits are read with an error code, old instrument syncs are
 * fitted to their step, and binary child state goes through a strict text form. Most checks are
 * about refusing anything that the matching writer would not have produced.
 */
#include "processor/state/elements/TrackStateCodecs.h"

#include <gtest/gtest.h>

#include <random>

namespace velkora
{
namespace
{

TEST(TrackStateCodecs, ReadsSyncTexts)
{
    struct Case
    {
        const char* text;
        std::optional<std::int32_t> preset, ladder, start;
    };
    const std::optional<std::int32_t> none;
    // "free" is -1 in all three. The start number is the preset plus one, as 0 is taken by "0",
    // and the ladder is six ahead because it begins at "1/256". From "4/1" on a preset is the
    // number of whole notes plus 20, so 2147483625 gives 2147483645, and one more is refused.
    const std::vector<Case> cases = {
        {"free", -1, -1, -1},
        {"0", none, none, 0},
        {"1/64", 0, 6, 1},
        {"1/16", 6, 12, 7},
        {"4/1", 24, 30, 25},
        {"5/1", 25, none, 26},
        {"6/1", 26, none, 27},
        {"2147483625/1", 2147483645, none, 2147483646},
        {"2147483626/1", none, none, none},
        {"3/1", none, none, none},
        {"05/1", none, none, none},
        {"1/256", none, 0, none},
        {"1/128D", none, 5, none},
        {"1/128", none, 3, none},
        {"FREE", none, none, none},
        {" 1/4", none, none, none},
        {"/1", none, none, none},
        {"", none, none, none},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(parseLengthPreset(c.text), c.preset) << c.text;
        EXPECT_EQ(parseInstrumentLengthSync(c.text), c.ladder) << c.text;
        EXPECT_EQ(parseStartSync(c.text), c.start) << c.text;
    }
}

TEST(TrackStateCodecs, ReadsUnsignedDigitsOnly)
{
    struct Case
    {
        const char* text;
        int base;
        std::uint64_t value;
        int error;
    };
    // The largest 64-bit value still reads and the next one reports 34. Empty text, signs, spaces
    // and upper-case hex report 22. The value is 0 on each error.
    const std::vector<Case> cases = {
        {"0", 10, 0, 0},
        {"007", 10, 7, 0},
        {"18446744073709551615", 10, 18446744073709551615ull, 0},
        {"18446744073709551616", 10, 0, 34},
        {"40e7700000000000", 16, 0x40e7700000000000ull, 0},
        {"40E7", 16, 0, 22},
        {"", 10, 0, 22},
        {"-1", 10, 0, 22},
        {"+1", 10, 0, 22},
        {"1 ", 10, 0, 22},
        {"12a", 10, 0, 22},
    };
    for (const auto& c : cases)
    {
        const auto parsed = parseUnsignedInBase(c.text, c.base);
        EXPECT_EQ(parsed.error, c.error) << c.text;
        EXPECT_EQ(parsed.value, c.value) << c.text;
    }
}

TEST(TrackStateCodecs, FitsOldInstrumentSyncsIntoTheirStep)
{
    // 1/16 steps are a quarter beat: "1/4" (entry 18, one beat) is longer and becomes "1/16" (entry 12).
    EXPECT_EQ(clampInstrumentLengthIndex(false, 36, 0.25, 18), 12);
    EXPECT_EQ(clampInstrumentLengthIndex(false, 36, 0.25, 12), 12);
    EXPECT_EQ(clampInstrumentLengthIndex(false, 36, 0.25, -1), -1);
    // Version 37 allowed sixteen steps.
    EXPECT_EQ(clampInstrumentLengthIndex(false, 37, 0.25, 18), 18);
    // Sixteen quarter-beat steps are 4 beats, which is entry 24, so entry 30 with its 16 beats is
    // lowered. Version 38 and sample tracks keep it.
    EXPECT_EQ(clampInstrumentLengthIndex(false, 37, 0.25, 30), 24);
    EXPECT_EQ(clampInstrumentLengthIndex(false, 38, 0.25, 30), 30);
    EXPECT_EQ(clampInstrumentLengthIndex(true, 36, 0.25, 30), 30);
    // Even the shortest entry, 1/64 of a beat, is longer than this step, so the result stops at 0.
    EXPECT_EQ(clampInstrumentLengthIndex(false, 36, 0.001, 5), 0);
}

TEST(ChildStateText, DecodesOnlyTheExactTextItsEncoderWrites)
{
    // The fixed seed makes every run use the same bytes.
    std::mt19937 random(5);
    // Base64 packs three bytes into four characters, so the small sizes cover every remainder as
    // well as the empty block.
    for (int size : {0, 1, 2, 3, 4, 5, 100, 4097})
    {
        juce::MemoryBlock block(static_cast<std::size_t>(size));
        for (int i = 0; i < size; ++i)
            block[i] = static_cast<char>(random());
        const auto decoded = decodeChildStateText(block.toBase64Encoding());
        ASSERT_TRUE(decoded.has_value()) << size;
        EXPECT_EQ(*decoded, block);
    }
    juce::MemoryBlock three;
    three.append("abc", 3);
    const auto text = three.toBase64Encoding();
    // The text is the byte count, a dot and the characters. Refused are counts that the characters
    // don't back up, signs and leading zeros, missing or surplus characters, and a wrong
    // separator.
    for (const auto& bad :
         {juce::String("2000000000."), juce::String("4294967295.AAAA"), "-1." + text, "0" + text, "+" + text,
          text + " ", text.dropLastCharacters(1), text + "A", text.replace(".", ","), juce::String("3.ab!d"),
          juce::String("."), juce::String()})
        EXPECT_FALSE(decodeChildStateText(bad).has_value()) << bad;
}

} // namespace
} // namespace velkora
