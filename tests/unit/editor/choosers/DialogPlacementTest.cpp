// Where a file dialog opens over the editor: centred over what shows of it, wholly within the user area.
#include <editor/choosers/DialogPlacement.h>

#include <gtest/gtest.h>

using namespace velkora;

// The expected position comes in two steps: centre on the part of the owner inside the area, then
// push the result inside the margin. For the owner at the right edge the centre is 1770, so x
// would be 1370; the limit is 1920 - 12 - 800 = 1108.
TEST(DialogPlacement, CentresOverTheVisibleOwnerAndKeepsWithinTheUserAreaLessItsMargin)
{
    using R = juce::Rectangle<int>;
    const R screen{0, 0, 1920, 1080};
    // A second monitor right of the first, with a panel along its top.
    const R second{1920, 40, 2560, 1400};
    struct Case
    {
        const char* what;
        R owner, area;
        int width, height;
        R expected;
    };
    // An owner with no visible part still gets a full-size dialog, here in the corner nearest to
    // it. Size gives way only when the area is too small: 700 x 400 less 12 on each side leaves
    // 676 x 376.
    const Case cases[] = {
        {"centred over the owner", {560, 290, 800, 500}, screen, 800, 500, {560, 290, 800, 500}},
        {"a small owner", {900, 500, 100, 60}, screen, 800, 500, {550, 280, 800, 500}},
        {"an odd size keeps its centre", {0, 0, 1001, 601}, screen, 801, 501, {100, 50, 801, 501}},
        {"owner at the right edge", {1620, 400, 300, 200}, screen, 800, 500, {1108, 250, 800, 500}},
        {"owner at the left edge", {0, 400, 300, 200}, screen, 800, 500, {12, 250, 800, 500}},
        {"owner at the top", {800, 0, 300, 100}, screen, 800, 500, {550, 12, 800, 500}},
        {"owner at the bottom", {800, 980, 300, 100}, screen, 800, 500, {550, 568, 800, 500}},
        // Only the visible part counts: 920..1920 here, not the owner's centre at 1720.
        {"owner partly off the right", {920, 200, 1600, 700}, screen, 800, 500, {1020, 300, 800, 500}},
        {"owner partly off the left", {-600, 200, 1600, 700}, screen, 800, 500, {100, 300, 800, 500}},
        {"owner partly off the top left", {-1000, -300, 1600, 900}, screen, 800, 500, {12, 50, 800, 500}},
        {"owner partly off the bottom", {160, 780, 1600, 900}, screen, 800, 500, {560, 568, 800, 500}},
        {"owner wholly off the screen", {2200, 1300, 400, 300}, screen, 800, 500, {1108, 568, 800, 500}},
        {"owner on the second monitor", {2800, 600, 800, 400}, second, 800, 500, {2800, 550, 800, 500}},
        {"second monitor's top and left", {1900, 0, 400, 100}, second, 800, 500, {1932, 52, 800, 500}},
        {"larger than the room", {0, 0, 1920, 1080}, {0, 0, 700, 400}, 800, 500, {12, 12, 676, 376}},
    };
    for (const auto& c : cases)
    {
        const auto placed = dialogBoundsOver(c.owner, c.area, c.width, c.height);
        EXPECT_EQ(placed, c.expected) << c.what << ": " << placed.toString();
        // This checks the margin apart from the expected rectangle, so a mistyped row that breaks
        // the rule fails as well.
        EXPECT_TRUE(c.area.reduced(12).contains(placed)) << c.what;
    }
}
