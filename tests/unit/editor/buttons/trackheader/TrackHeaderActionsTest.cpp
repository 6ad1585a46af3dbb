// The header buttons' click codes and the playback-order names.
#include <editor/buttons/drawing/ButtonDrawing.h>
#include <editor/buttons/trackheader/TrackHeaderActions.h>

#include <gtest/gtest.h>

using namespace velkora;

// The match is exact, not a test for one bit: 33 contains the right button's 32, but the added
// Shift makes it 0. Only bit 8 may be present without changing the code, as 16 | 8 shows.
TEST(TrackHeaderActions, OnlyTheRightButtonAloneIsARightClickAndOnlyTheLeftAloneOrReturnAPlainOne)
{
    struct Case
    {
        int flags;
        int code;
    };
    const Case cases[] = {
        {32, 2},     // right
        {16, 1},     // left
        {0, 1},      // the Return key carries no button
        {16 | 8, 1}, // the command key of other platforms is ignored
        {33, 0},     // Shift + right
        {34, 0},     // Ctrl + right
        {48, 0},     // left + right
        {17, 0},     // Shift + left
        {20, 0},     // Alt + left
        {64, 0},     // middle
        {1, 0},      // Return with Shift
        {128, 0},    // back
    };
    for (const auto& c : cases)
        EXPECT_EQ(headerClickCode(juce::ModifierKeys(c.flags)), c.code) << "flags " << c.flags;
}

// An unknown order is stepped as if it were Forward, so 4 and 255 go to 1. The sample modes differ
// here: their unknown values go to 0.
TEST(TrackHeaderActions, PlaybackOrdersCycleAndOutOfRangeValuesReadAsForward)
{
    struct Case
    {
        int mode;
        const char* name;
        int next;
    };
    for (const auto& c : {Case{0, "Forward", 1}, Case{1, "Backward", 2}, Case{2, "Random", 3},
                          Case{3, "Random Fixed", 0}, Case{4, "Forward", 1}, Case{255, "Forward", 1}})
    {
        const auto mode = static_cast<PlaybackMode>(c.mode);
        EXPECT_EQ(playbackModeName(mode), c.name) << c.mode;
        EXPECT_EQ(static_cast<int>(nextPlaybackMode(mode)), c.next) << c.mode;
    }
}

TEST(ButtonDrawing, BoxesCentreByTruncatingAndInkLosesTwoThirdsOfItsAlphaWhenDisabled)
{
    // The expected corners fit an 18 pixel box, (44 - 18) / 2 = 13, and a 16 pixel glyph, (25 -
    // 16) / 2 = 4.5, cut to 4. A button smaller than the box gets a negative corner: 15 gives
    // -1.5, cut to -1, where rounding down would give -2.
    EXPECT_EQ(buttonBoxCorner(24, 24), juce::Point<int>(3, 3));
    EXPECT_EQ(buttonBoxCorner(44, 24), juce::Point<int>(13, 3));
    EXPECT_EQ(buttonBoxCorner(17, 17), juce::Point<int>(0, 0)); // -0.5 truncates toward zero
    EXPECT_EQ(buttonBoxCorner(15, 10), juce::Point<int>(-1, -4));
    EXPECT_EQ(buttonGlyphCorner(24, 24), juce::Point<int>(4, 4));
    EXPECT_EQ(buttonGlyphCorner(19, 25), juce::Point<int>(1, 4));

    // Only the alpha byte changes: 255 becomes 82 (0x52) and 140 becomes 45 (0x2d), while the
    // colour bytes stay as they were.
    EXPECT_EQ(disabledInk(juce::Colour(0xfff2f2f2u)).getARGB(), 0x52f2f2f2u);
    EXPECT_EQ(disabledInk(juce::Colour(0x8c000000u)).getARGB(), 0x2d000000u);
    EXPECT_EQ(standardInk(true, false).getARGB(), 0x52000000u);
    EXPECT_EQ(standardInk(false, true).getARGB(), 0xfff2f2f2u);

    // Numbers are padded to two digits but not cut, so 123 keeps all three.
    EXPECT_EQ(trackNumberText(0), "00");
    EXPECT_EQ(trackNumberText(7), "07");
    EXPECT_EQ(trackNumberText(123), "123");
}

TEST(ButtonDrawing, SurfacesChangeOnlyWhileEnabledWithPressedWinning)
{
    struct Case
    {
        SurfaceColours surface;
        juce::uint32 normal, highlighted, pressed;
    };
    // Plain surfaces get lighter in both states and latched ones darker. A coloured one goes both
    // ways: highlighting moves it toward white (blue 0x0a to 0x20), and pressing darkens it (red
    // 0xff to 0xdf).
    for (const auto& c : {Case{SurfaceColours::plain(), 0xff1c1c1c, 0xff2a2a2a, 0xff383838},
                          Case{SurfaceColours::latched(), 0xfff2f2f2, 0xffe0e0e0, 0xffc9c9c9},
                          Case{SurfaceColours::coloured(juce::Colour(0xffffd60au)), 0xffffd60a, 0xffffd920, 0xffdfbb08},
                          Case{SurfaceColours::coloured(juce::Colour(0xffff2d55u)), 0xffff2d55, 0xffff4064, 0xffdf274a}})
    {
        EXPECT_EQ(c.surface.pick(true, false, false).getARGB(), c.normal);
        EXPECT_EQ(c.surface.pick(true, true, false).getARGB(), c.highlighted);
        EXPECT_EQ(c.surface.pick(true, true, true).getARGB(), c.pressed);
        // A press without a highlight must still look pressed, so pressed cannot depend on the
        // highlighted flag.
        EXPECT_EQ(c.surface.pick(true, false, true).getARGB(), c.pressed);
        // The first argument overrides the other two: when it is false, even a highlighted and
        // pressed surface keeps its normal colour.
        EXPECT_EQ(c.surface.pick(false, true, true).getARGB(), c.normal);
    }
}
