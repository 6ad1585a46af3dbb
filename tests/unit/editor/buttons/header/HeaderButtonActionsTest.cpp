// The record button's click codes and the play and record blink rules.
#include <editor/buttons/header/HeaderButtonActions.h>

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace velkora;

TEST(HeaderButtonActions, RecordClicksMapPlainAltLeftAndRightAndNothingElse)
{
    struct Case
    {
        int flags;
        RecordClickAction action;
    };
    const Case cases[] = {
        {0, RecordClickAction::plainClick},      // Return
        {16, RecordClickAction::plainClick},     // left
        {16 | 8, RecordClickAction::plainClick}, // the command key of other platforms is ignored
        {20, RecordClickAction::holdOrAltClick}, // Alt + left
        {32, RecordClickAction::rightClick},     // right
        {4, RecordClickAction::none},            // Return with Alt
        {17, RecordClickAction::none},           // Shift + left
        {22, RecordClickAction::none},           // Ctrl + Alt + left
        {36, RecordClickAction::none},           // Alt + right
        {33, RecordClickAction::none},           // Shift + right
        {48, RecordClickAction::none},           // left + right
        {64, RecordClickAction::none},           // middle
    };
    for (const auto& c : cases)
        EXPECT_EQ(recordClickAction(juce::ModifierKeys(c.flags)), c.action) << "flags " << c.flags;
}

TEST(HeaderButtonActions, BlinkPhasesWrapUpwardForNegativeCounters)
{
    std::string play, step, live;
    for (int counter = 0; counter < 30; ++counter)
    {
        play += playBlinkOn(counter) ? '#' : '.';
        step += recordBlinkOn(3, counter) ? '#' : '.';
        live += recordBlinkOn(2, counter) ? '#' : '.';
    }
    EXPECT_EQ(play, "#####.....#####.....#####.....");
    EXPECT_EQ(step, "####....####..................");
    EXPECT_EQ(live, "###############...............");
    for (const int mode : {0, 1, 7})
        EXPECT_TRUE(recordBlinkOn(mode, 14) && !recordBlinkOn(mode, 15)) << mode;

    // Floor modulo: -1 is 9 of 10 and 29 of 30.
    EXPECT_FALSE(playBlinkOn(-1));
    EXPECT_TRUE(playBlinkOn(-6));
    EXPECT_FALSE(recordBlinkOn(2, -1));
    EXPECT_TRUE(recordBlinkOn(2, -16));
    EXPECT_TRUE(recordBlinkOn(3, -30));
    EXPECT_TRUE(recordBlinkOn(3, -19));                        // 11
    EXPECT_FALSE(recordBlinkOn(3, -18));                       // 12
    EXPECT_TRUE(playBlinkOn(std::numeric_limits<int>::min())); // 2 of 10, with no overflow
}
