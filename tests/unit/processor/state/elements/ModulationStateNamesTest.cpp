/*
 * Pins the text under which modulation destinations and sources are kept in saved state.
 * Destinations are turned into words and back, and the reading side also depends on the state
 * version, so a word is refused in versions older than the one that brought it. Version 39 stands
 * in the checks as a later version that still reads every listed word.
 */
#include <processor/state/elements/ModulationStateNames.h>

#include <gtest/gtest.h>

namespace velkora
{
namespace
{

TEST(ModulationStateNames, EveryDestinationReadsBackFromTheVersionThatIntroducedIt)
{
    struct Case
    {
        ModulationDestination destination;
        const char* word;
        int firstVersion;
    };
    // SPEED, for instance, must read in version 25 and give nullopt in version 24. Rows with 20
    // get no such check below their first version.
    const Case cases[] = {
        {ModulationDestination::NOTE, "NOTE", 20},
        {ModulationDestination::LENGTH, "LENGTH", 20},
        {ModulationDestination::VELOCITY, "VELOCITY", 20},
        {ModulationDestination::VOLUME, "VOLUME", 20},
        {ModulationDestination::PAN, "PAN", 20},
        {ModulationDestination::LOWCUT, "LOWCUT", 20},
        {ModulationDestination::HIGHCUT, "HIGHCUT", 20},
        {ModulationDestination::TRLENGTH, "TRLENGTH", 20},
        {ModulationDestination::SPEED, "SPEED", 25},
        {ModulationDestination::START, "START", 26},
        {ModulationDestination::FADEIN, "FADEIN", 33},
        {ModulationDestination::FADEOUT, "FADEOUT", 33},
        {ModulationDestination::PROBABILITY, "PROBABILITY", 35},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(stateParameterName(c.destination), c.word);
        EXPECT_EQ(parseStateParameterName(c.firstVersion, c.word), c.destination);
        EXPECT_EQ(parseStateParameterName(39, c.word), c.destination);
        if (c.firstVersion > 20)
            EXPECT_EQ(parseStateParameterName(c.firstVersion - 1, c.word), std::nullopt);
    }
    // The table lists thirteen destinations, and a value of 13 yields an empty word instead of
    // failing.
    EXPECT_EQ(stateParameterName(static_cast<ModulationDestination>(13)), "");
    // Matching is exact: lower case, mixed case and a trailing space are all refused.
    for (const char* unknown : {"", "note", "Volume", "PAN ", "GAIN"})
        EXPECT_EQ(parseStateParameterName(39, unknown), std::nullopt) << unknown;
}

TEST(ModulationStateNames, SourceAttributesAndSampleOnlyDestinations)
{
    // The zero-based source index is written one-based with two digits, so 0 gives 01 and 7 gives
    // 08.
    EXPECT_EQ(modulationSourceAttributeName(0), "source01BasisPoints");
    EXPECT_EQ(modulationSourceAttributeName(7), "source08BasisPoints");
    for (int value = 0; value < modulationDestinationCount; ++value)
        EXPECT_EQ(isSampleOnlyDestination(static_cast<ModulationDestination>(value)),
                  value >= 9 && value <= 11)
            << value;
}

} // namespace
} // namespace velkora
