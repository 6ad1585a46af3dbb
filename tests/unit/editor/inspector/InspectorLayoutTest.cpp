/*
 * Pins the pixel positions that computeInspectorLayout gives for a panel size and two flags, one
 * for a sample track and one for a selected step. The first test walks the columns from left to
 * right for three flag combinations, the second sweeps the width across the points where the
 * waveform appears and stops growing, and the third feeds an empty panel. The calls share no
 * state, and positions build on the columns before them, so one changed gap shifts what lies to
 * its right.
 */
#include <editor/inspector/InspectorLayout.h>

#include <gtest/gtest.h>

namespace velkora
{
namespace
{

TEST(InspectorLayout, FullWidthPanelPlacesEveryColumn)
{
    // The controls start at 12 + 70 + 10 = 92, and the remaining width is 1564 - 104 = 1460. The
    // two context rows split the height between margins of 7: (96 - 14) / 2 = 41.
    const auto sample = computeInspectorLayout(1564, 96, true, false);
    EXPECT_EQ(sample.contextWidth, 70);
    EXPECT_EQ(sample.upperHeight, 41);
    EXPECT_EQ(sample.controlX, 92);
    EXPECT_EQ(sample.remainingWidth, 1460);
    EXPECT_EQ(sample.waveformWidth, 300);
    EXPECT_EQ(sample.trackContext, juce::Rectangle<int>(12, 7, 70, 41));
    EXPECT_EQ(sample.selectionContext, juce::Rectangle<int>(12, 48, 70, 41));

    // Sample track at track level: the block, PROB, the waveform and its button, START ... PITCH, VELOCITY,
    // the divider and the cuts.
    EXPECT_EQ(sample.output.control, juce::Rectangle<int>(107, 22, 74, 24));
    EXPECT_EQ(sample.noteMode.label, juce::Rectangle<int>(196, 50, 104, 14));
    EXPECT_EQ(sample.probability.label, juce::Rectangle<int>(300, 7, 96, 16));
    EXPECT_EQ(sample.probability.control, juce::Rectangle<int>(311, 23, 74, 66));
    // The button follows at 387 + 300 + 2 = 689, and its 24 pixels end at 713, where START begins.
    // From there the columns are 76 apart.
    EXPECT_EQ(sample.waveform, juce::Rectangle<int>(387, 11, 300, 74));
    EXPECT_EQ(sample.samplePlaybackModeButton, juce::Rectangle<int>(689, 36, 24, 24));
    EXPECT_EQ(sample.start.label.getX(), 713);
    EXPECT_EQ(sample.length.label.getX(), 789);
    EXPECT_TRUE(sample.placesFades);
    EXPECT_EQ(sample.fadeIn.label.getX(), 865);
    EXPECT_EQ(sample.fadeOut.label.getX(), 941);
    EXPECT_EQ(sample.note.label.getX(), 1017);
    EXPECT_EQ(sample.velocity.label.getX(), 1093);
    EXPECT_EQ(sample.divider, juce::Rectangle<int>(1197, 7, 1, 82));
    EXPECT_EQ(sample.lowCut.label.getX(), 1205);
    EXPECT_EQ(sample.highCut.label.getX(), 1281);

    // Instrument track with a step: PROB at the origin, NOTE, LENGTH, VELOCITY, divider, cuts.
    const auto step = computeInspectorLayout(1564, 96, false, true);
    EXPECT_EQ(step.probability.label.getX(), 92);
    EXPECT_EQ(step.note.label.getX(), 168);
    EXPECT_EQ(step.length.label.getX(), 244);
    EXPECT_EQ(step.velocity.label.getX(), 320);
    // The divider keeps the same distance from VELOCITY as on the sample track: 320 + 104 = 424,
    // as 1093 + 104 = 1197.
    EXPECT_EQ(step.divider.getX(), 424);
    EXPECT_EQ(step.lowCut.label.getX(), 432);
    EXPECT_FALSE(step.placesFades);

    // Instrument track at track level: the block takes the first 208 pixels.
    const auto track = computeInspectorLayout(1564, 96, false, false);
    EXPECT_EQ(track.probability.label.getX(), 300);
    EXPECT_EQ(track.note.label.getX(), 376);
}

TEST(InspectorLayout, WaveformWidthFollowsTheRemainingWidth)
{
    // R = W - 104 for widths above 104: the waveform starts growing past R = 985 and stops at R = 1285.
    const struct
    {
        int width;
        int waveform;
    } cases[] = {{985 + 104, 0}, {986 + 104, 1}, {1284 + 104, 299}, {1285 + 104, 300}, {3000, 300}, {200, 0}};
    for (const auto& c : cases)
    {
        const auto layout = computeInspectorLayout(c.width, 96, true, true);
        EXPECT_EQ(layout.remainingWidth, c.width - 104) << c.width;
        EXPECT_EQ(layout.waveformWidth, c.waveform) << c.width;
        EXPECT_EQ(layout.waveform.getWidth(), c.waveform) << c.width;
    }
}

TEST(InspectorLayout, EmptyPanelGivesNoNegativeSize)
{
    for (const bool sample : {false, true})
        for (const bool step : {false, true})
        {
            // Subtracting the fixed 104 pixels from a width of 0 would give -104, so the sizes
            // have to be held at 0.
            const auto layout = computeInspectorLayout(0, 0, sample, step);
            EXPECT_EQ(layout.contextWidth, 0);
            EXPECT_EQ(layout.remainingWidth, 0);
            for (const auto& r :
                 {layout.trackContext, layout.selectionContext, layout.waveform, layout.divider,
                  layout.probability.control, layout.highCut.label, layout.samplePlaybackModeButton})
            {
                EXPECT_GE(r.getWidth(), 0);
                EXPECT_GE(r.getHeight(), 0);
                EXPECT_GE(r.getX(), 0);
            }
        }
}

} // namespace
} // namespace velkora
