// What a track row says about its steps, its buttons and its knob values.
#include <editor/trackrow/TrackRowTexts.h>

#include <gtest/gtest.h>

using namespace velkora;

TEST(TrackRowTexts, StepTitlesNameThePageOnlyWithMoreThanOne)
{
    // Step and page come in counted from 0 and are shown from 1. The step number runs through the
    // whole pattern and does not restart on each page, so index 32 on the second page reads as
    // step 33. Track numbers are padded to at least two digits.
    EXPECT_EQ(stepTitleText(7, 32, 1, 2), "Track 07, step 33, page 2");
    EXPECT_EQ(stepTitleText(7, 0, 0, 1), "Track 07, step 1");
    EXPECT_EQ(stepTitleText(123, 255, 7, 8), "Track 123, step 256, page 8");
}

TEST(TrackRowTexts, StepDescriptionsJoinTheirPhrasesInOrder)
{
    const juce::String tail = "; press Return or Space to toggle; right-click for step commands";
    // With no facts set, the trigger phrase and the closing instructions still appear.
    EXPECT_EQ(stepDescriptionText({}), "Trigger disabled" + tail);
    StepDescriptionFacts all;
    // All the facts together fix the order of the phrases, since each one adds its own without
    // replacing another.
    all.triggerEnabled = all.selected = all.playhead = all.overridden = all.locked = all.beyondLength = true;
    EXPECT_EQ(
        stepDescriptionText(all),
        "Trigger enabled; selected for internal step parameter editing; current DAW playhead step; has its "
        "own internal step values; has hosted instrument parameter editing or locks; beyond TR LENGTH, so "
        "playback skips it" +
            tail);
    StepDescriptionFacts some;
    some.triggerEnabled = true;
    some.locked = true;
    EXPECT_EQ(stepDescriptionText(some),
              "Trigger enabled; has hosted instrument parameter editing or locks" + tail);
}

TEST(TrackRowTexts, ButtonDescriptionsFollowTheirState)
{
    EXPECT_EQ(followButtonDescription(false, false), "Not following the playing page; press to follow it");
    EXPECT_EQ(followButtonDescription(true, false), "Following the playing page; press to stop following");
    // The second flag means following is on but paused, and it replaces the plain following text.
    EXPECT_EQ(followButtonDescription(true, true),
              "Held on the shown page until the transport stops; press to follow the playing page again");
    // An active button describes the state and how to leave it; an inactive one names the action
    // alone.
    EXPECT_EQ(soloDescription(7, true), "Track 07 is soloed; press to disable solo");
    EXPECT_EQ(soloDescription(7, false), "Solo Track 07");
    EXPECT_EQ(muteDescription(12, true), "Track 12 is muted; press to unmute");
    EXPECT_EQ(muteDescription(12, false), "Mute Track 12");
}

TEST(TrackRowTexts, SourceNamesAndKnobValues)
{
    EXPECT_EQ(sourceDisplayText("my kick.wav", true), "MY KICK.WAV");
    // Without a name, the kind of track decides the placeholder.
    EXPECT_EQ(sourceDisplayText({}, true), "SAMPLE");
    EXPECT_EQ(sourceDisplayText({}, false), "NO INSTRUMENT");

    // The sign is chosen after rounding to one decimal: -0.04 becomes 0.0 and loses its minus,
    // while 0.05 becomes 0.1 and gains a plus.
    const std::pair<double, const char*> volumes[] = {{3.0, "+3.0 dB"},    {0.05, "+0.1 dB"},
                                                      {0.0, "0.0 dB"},     {-0.04, "0.0 dB"},
                                                      {-12.5, "-12.5 dB"}, {24.0, "+24.0 dB"}};
    for (const auto& [value, text] : volumes)
        EXPECT_EQ(volumeValueText(value), text) << value;
    // Pan is rounded to a whole number before the side is chosen, so 0.4 counts as the centre.
    const std::pair<double, const char*> pans[] = {
        {0.0, "CENTER"}, {-12.0, "L12"}, {40.0, "R40"}, {0.4, "CENTER"}, {-100.0, "L100"}};
    for (const auto& [value, text] : pans)
        EXPECT_EQ(panValueText(value), text) << value;
    // The caption uses the short "C" where the value text spells out "CENTER".
    EXPECT_EQ(panCaptionText(0), "C");
    EXPECT_EQ(panCaptionText(-25), "L25");
    EXPECT_EQ(panCaptionText(25), "R25");
}
