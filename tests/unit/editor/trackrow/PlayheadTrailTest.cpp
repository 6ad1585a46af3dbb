// The playhead trail's entries as the playhead moves, and how an entry's frames become its alpha.
#include <editor/trackrow/PlayheadTrail.h>

#include <gtest/gtest.h>

using namespace velkora;

using Entry = PlayheadTrail::Entry;

TEST(PlayheadTrail, TheLeftStepTakesItsOwnEntryElseTheFaintestAndTheNewStepLosesItsOutline)
{
    PlayheadTrail trail;
    EXPECT_EQ(trail.move(-1, 0), -1);
    EXPECT_EQ(trail, PlayheadTrail{}) << "no step was left";

    // An entry is a step and its remaining frames. Step 3 has two entries, and the later one, at
    // index 2, restarts at 5 frames.
    trail.entries = {Entry{3, 2}, Entry{7, 4}, Entry{3, 1}, Entry{9, 3}};
    EXPECT_EQ(trail.move(3, 9), -1);
    EXPECT_EQ(trail.entries, (std::array<Entry, 4>{Entry{3, 2}, Entry{7, 4}, Entry{3, 5}, Entry{9, 0}}))
        << "the last entry of the left step is reused; the new playhead's entry ends";

    // Step 4 has no entry, and indexes 1 and 2 tie at one frame. The lower index is taken, and the
    // step it held is returned.
    trail.entries = {Entry{1, 2}, Entry{2, 1}, Entry{5, 1}, Entry{6, 3}};
    EXPECT_EQ(trail.move(4, 8), 2) << "the entry of step 2 gave up a visible outline";
    EXPECT_EQ(trail.entries, (std::array<Entry, 4>{Entry{1, 2}, Entry{4, 5}, Entry{5, 1}, Entry{6, 3}}))
        << "the first of the faintest is reused";

    trail.entries = {Entry{1, 2}, Entry{2, 3}, Entry{5, 0}, Entry{6, 3}};
    EXPECT_EQ(trail.move(4, -1), -1) << "an entry without frames gives nothing up";
    EXPECT_EQ(trail.entries[2], (Entry{4, 5}));
}

TEST(PlayheadTrail, FramesFadeFrom153To31)
{
    // Each frame adds 153 / 5 = 30.6, rounded: three frames give 91.8, so 92.
    const int expected[] = {0, 31, 61, 92, 122, 153};
    for (int frames = 0; frames <= 5; ++frames)
        EXPECT_EQ(trailAlpha(frames), expected[frames]) << frames << " frames";
    EXPECT_EQ(trailAlpha(-3), 0);
    // Nine frames would give 275, which is capped at the largest alpha.
    EXPECT_EQ(trailAlpha(9), 255);
}
