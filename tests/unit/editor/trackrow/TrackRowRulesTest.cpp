// The track row's small rules: lengths and pages, the selection it shows, changed-step sets, the veil's
// first slot and which dragged files it takes.
#include <editor/trackrow/TrackRowRules.h>

#include <gtest/gtest.h>

using namespace velkora;

TEST(TrackRowRules, LengthsClampAndDecideThePageCount)
{
    // Spans are clamped to 1 to 256 and then divided into pages of 32, rounding up: 70 steps need
    // 3 pages, and 33 already need 2.
    const std::pair<int, int> pages[] = {{-5, 1}, {0, 1},  {1, 1},   {32, 1},  {33, 2},
                                         {64, 2}, {70, 3}, {100, 4}, {256, 8}, {9999, 8}};
    for (const auto& [span, count] : pages)
        EXPECT_EQ(pageCountForSpan(span), count) << "span " << span;
    EXPECT_EQ(clampRowPatternLength(0), 1);
    EXPECT_EQ(clampRowPatternLength(300), 256);
    // Steps run from 0 to 255. Anything outside becomes -1 and is not clamped, so a bad step never
    // turns into a real one.
    EXPECT_EQ(validStepOrNone(255), 255);
    EXPECT_EQ(validStepOrNone(256), -1);
    EXPECT_EQ(validStepOrNone(-7), -1);
}

TEST(TrackRowRules, TheShownSelectionIsTheSelectionElseTheFocusStepOnlyWhileTheTrackIsSelected)
{
    const auto selection = stepMaskOf({3, 40});
    // A selection that is not empty wins outright; focus step 9 is not added to it.
    EXPECT_EQ(shownSelection(true, 9, selection), selection);
    EXPECT_EQ(shownSelection(true, 9, {}), stepMaskOf({9}));
    // The focus step stands in for an empty selection only if it lies in the pattern.
    EXPECT_EQ(shownSelection(true, 256, {}), StepMask{});
    EXPECT_EQ(shownSelection(true, -1, {}), StepMask{});
    EXPECT_EQ(shownSelection(false, 9, selection), StepMask{});
}

TEST(TrackRowRules, ChangedStepsAndPagesAreReadBitByBit)
{
    StepMask listed;
    listed.add(0);
    listed.add(255);
    EXPECT_EQ(stepMaskOf({-1, 0, 255, 256}), listed) << "steps outside the pattern are left out";
    // Step 2 is in both masks and drops out; what is left is in exactly one of them.
    EXPECT_EQ(differingSteps(stepMaskOf({1, 2, 200}), stepMaskOf({2, 3})), stepMaskOf({1, 3, 200}));
    // The end of a range is exclusive, and a range running past the pattern is cut at step 256.
    EXPECT_EQ(stepRange(20, 24), stepMaskOf({20, 21, 22, 23}));
    EXPECT_EQ(stepRange(250, 300), stepMaskOf({250, 251, 252, 253, 254, 255}));
    EXPECT_TRUE(stepRange(5, 5).isEmpty());
    // Bit n is slot n of the page. Steps 0 and 31 set the lowest and highest bits, and step 65 is
    // slot 1 of page 2.
    EXPECT_EQ(pageBits(stepMaskOf({0, 31, 32, 65}), 0), 0x80000001u);
    EXPECT_EQ(pageBits(stepMaskOf({0, 31, 32, 65}), 2), 0x2u);
    EXPECT_EQ(pageBits(stepMaskOf({0}), 8), 0u);
    EXPECT_EQ(pageBits(stepMaskOf({0}), -1), 0u);
}

TEST(TrackRowRules, TheVeilStartsAtTheFirstSlotBeyondTrLength)
{
    struct Case
    {
        int length, page, firstVeiled;
    };
    // The result is the length less 32 per earlier page, but not below 0: 70 - 64 = 6, while 70 -
    // 96 gives 0. It is not capped at 32, so callers must accept 64 as nothing veiled.
    const Case cases[] = {
        {20, 0, 20},  // slots 21 to 32 veiled
        {64, 0, 64},  // nothing on page 1
        {70, 2, 6},   // slots 7 to 32 of page 3
        {70, 3, 0},   // all of page 4
        {256, 7, 32}, // nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(firstSlotBeyondLength(c.length, c.page), c.firstVeiled)
            << c.length << " on page " << c.page;
}

TEST(TrackRowRules, OnlyOneSupportedSampleFileOnASampleTrackIsTaken)
{
    struct Case
    {
        juce::StringArray files;
        bool sampleTrack;
        bool taken;
    };
    // Letter case is ignored and only the last extension counts, so "kick.wav.txt" is refused, as
    // is a file merely named "wav". The list must hold exactly one file.
    const Case cases[] = {
        {{"/samples/KICK.WAV"}, true, true},
        {{"/samples/snare.wav"}, true, true},
        {{"/samples/hat.aif"}, true, true},
        {{"/samples/pad.AIFF"}, true, true},
        {{"/samples/loop.flac"}, true, true},
        {{"/samples/kick.wav"}, false, false},
        {{"/samples/a.wav", "/samples/b.wav"}, true, false},
        {{"/samples/song.mp3"}, true, false},
        {{"/samples/kick.wav.txt"}, true, false},
        {{"/samples/wav"}, true, false},
        {{}, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSupportedSampleDrop(c.files, c.sampleTrack), c.taken)
            << c.files.joinIntoString(", ")
            << (c.sampleTrack ? " on a sample track" : " on an instrument track");
}
