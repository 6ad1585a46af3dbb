// Where a track row puts its children for a width, a page count and a source line.
#include <editor/trackrow/TrackRowLayout.h>

#include <gtest/gtest.h>

using namespace velkora;

namespace
{
// The defaults describe a one-page instrument row with a short name, so each test states just what
// it varies.
TrackRowLayout layoutFor(int width, int pages = 1, bool sample = false, bool folder = false,
                         int textWidth = 40)
{
    TrackRowLayoutInput input;
    input.width = width;
    input.pageCount = pages;
    input.sampleTrack = sample;
    input.hasSourceFolder = folder;
    input.sourceTextWidth = textWidth;
    return layoutTrackRow(input);
}
} // namespace

TEST(TrackRowLayout, A1500PixelRowSharesItsGridExactlyAndPutsTheKnobsAtItsEnd)
{
    const auto layout = layoutFor(1500);
    // The room is the width less 181 pixels, which is why 182 is the first width that leaves any.
    EXPECT_EQ(trackRowRoom(1500), 1319);
    int total = 0;
    for (int slot = 0; slot < 32; ++slot)
    {
        const auto& r = layout.steps[static_cast<size_t>(slot)];
        // Of the 31 gaps, 7 are 6 wide and 24 are 3 wide, 114 in all. That leaves 1319 - 114 =
        // 1205 pixels, or 32 * 37 + 21, so the first 21 slots take one extra pixel each and the
        // grid ends exactly at 50 + 1319.
        EXPECT_EQ(r.getWidth(), slot < 21 ? 38 : 37) << "slot " << slot;
        EXPECT_EQ(r.getY(), 32);
        EXPECT_EQ(r.getHeight(), 58);
        total += r.getWidth();
        if (slot > 0)
        {
            const int gap = r.getX() - layout.steps[static_cast<size_t>(slot - 1)].getRight();
            EXPECT_EQ(gap, slot % 4 == 0 ? 6 : 3) << "before slot " << slot;
        }
    }
    EXPECT_EQ(total, 1205);
    EXPECT_EQ(layout.steps.front().getX(), 50);
    EXPECT_EQ(layout.steps.back().getRight(), 1369);
    // The volume knob starts 10 pixels after the grid's end at 1369, and the pan knob follows
    // without a gap.
    EXPECT_EQ(layout.volume, juce::Rectangle<int>(1379, 33, 59, 57));
    EXPECT_EQ(layout.pan, juce::Rectangle<int>(1438, 33, 59, 57));
    EXPECT_EQ(layout.number, juce::Rectangle<int>(0, 32, 40, 58));
}

TEST(TrackRowLayout, ARowNarrowerThan182PixelsKeepsOnePixelStepsAndTheKnobsAtTheirMinimum)
{
    for (const int width : {0, 100, 181})
    {
        const auto layout = layoutFor(width);
        EXPECT_EQ(trackRowRoom(width), 0);
        for (const auto& r : layout.steps)
            EXPECT_EQ(r.getWidth(), 1);
        EXPECT_EQ(layout.steps.front().getX(), 50);
        // Without room the steps still take 32 pixels and their gaps 114. The knobs are placed
        // from the room instead: 50 + 0 + 10 = 60, then 59 further.
        EXPECT_EQ(layout.steps.back().getRight(), 50 + 32 + 114);
        EXPECT_EQ(layout.volume.getX(), 60);
        EXPECT_EQ(layout.pan.getX(), 119);
    }
}

TEST(TrackRowLayout, HeaderButtonsSitOnOneLineWithTheirGaps)
{
    const auto layout = layoutFor(1500);
    // Neighbours within a group are 26 apart, a 24 pixel button and a gap of 2. A new group starts
    // 32 after the last button, which makes its gap 8.
    const std::pair<juce::Rectangle<int>, int> expected[] = {
        {layout.insert, 50},     {layout.remove, 76},      {layout.duplicate, 102},
        {layout.solo, 134},      {layout.mute, 160},       {layout.playbackMode, 192},
        {layout.shiftLeft, 224}, {layout.shiftRight, 250}, {layout.fill, 276},
    };
    for (const auto& [r, x] : expected)
    {
        EXPECT_EQ(r.getX(), x);
        EXPECT_EQ(r.getY(), 94);
        EXPECT_EQ(r.getHeight(), 24);
        EXPECT_EQ(r.getWidth(), x == 276 ? 44 : 24);
        EXPECT_LE(r.getBottom(), 118);
    }
}

TEST(TrackRowLayout, ThePageStripGrowsWithThePagesAndIsAbsentForOne)
{
    EXPECT_EQ(pageStripWidth(1), 0);
    // The follow button, its gap of 8 and the pages add up to 30 + 26 * pages, the last page
    // having no gap after it.
    EXPECT_EQ(pageStripWidth(2), 82);
    EXPECT_EQ(pageStripWidth(8), 238);

    const auto three = layoutFor(1500, 3);
    // The strip ends where the room ends. With three pages it is 30 + 78 = 108 wide, so page index
    // 2 spans 1345 to 1369.
    const int a = 1319, c = 108;
    EXPECT_EQ(three.follow, juce::Rectangle<int>(a - c + 50, 0, 24, 24));
    // All eight page rectangles are set whatever the page count; those past the third simply
    // continue to the right.
    for (int page = 0; page < 8; ++page)
        EXPECT_EQ(three.pages[static_cast<size_t>(page)],
                  juce::Rectangle<int>(a - c + 82 + 26 * page, 0, 24, 24));
}

TEST(TrackRowLayout, TheSourceLineHasThreeShapesAndTheNameIsAsWideAsItsTextWithinTheRoom)
{
    struct Case
    {
        const char* what;
        bool sample, folder;
        int pages, textWidth;
        bool openShown, folderShown;
        int nameX, nameWidth;
    };
    const int a = 1319;
    // The name starts 5 pixels after the last button shown: 50 + 24 + 5 = 79 after one, 50 + 24 +
    // 2 + 24 + 5 = 105 after two. Its width limit is measured from that start, hence the 29 taken
    // off in the last row.
    const Case cases[] = {
        {"instrument", false, false, 1, 90, true, false, 79, 90},
        {"instrument, folder ignored", false, true, 1, 90, true, false, 79, 90},
        {"sample with folder", true, true, 1, 90, false, true, 105, 90},
        {"sample without folder", true, false, 1, 90, false, false, 50, 90},
        {"one page: the whole room", true, false, 1, 5000, false, false, 50, a},
        {"two pages: short of the strip and 4", true, false, 2, 5000, false, false, 50, a - 86},
        {"instrument, three pages", false, false, 3, 5000, true, false, 79, a - 29 - 112},
    };
    for (const auto& c : cases)
    {
        const auto layout = layoutFor(1500, c.pages, c.sample, c.folder, c.textWidth);
        // A button that is not shown has an empty rectangle, so emptiness stands for visibility
        // here.
        EXPECT_EQ(!layout.openEditor.isEmpty(), c.openShown) << c.what;
        EXPECT_EQ(!layout.previousSample.isEmpty(), c.folderShown) << c.what;
        EXPECT_EQ(!layout.nextSample.isEmpty(), c.folderShown) << c.what;
        EXPECT_EQ(layout.source, juce::Rectangle<int>(c.nameX, 12, c.nameWidth, 16)) << c.what;
    }
    const auto folder = layoutFor(1500, 1, true, true);
    EXPECT_EQ(folder.previousSample, juce::Rectangle<int>(50, 8, 24, 24));
    EXPECT_EQ(folder.nextSample, juce::Rectangle<int>(76, 8, 24, 24));
    EXPECT_EQ(layoutFor(1500).openEditor, juce::Rectangle<int>(50, 8, 24, 24));

    // A narrow row: the name keeps what room there is, never a negative width.
    const auto narrow = layoutFor(200, 8, true, true, 300);
    // The room is 200 - 181 = 19, less than the two buttons need, so the name's start stops at the
    // room's end.
    EXPECT_EQ(narrow.source, juce::Rectangle<int>(50 + 19, 12, 0, 16));
}
