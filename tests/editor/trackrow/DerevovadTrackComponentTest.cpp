// The track row as the editor builds and refreshes it: its children and their texts, its layout, what it
// paints over the steps, and the state operations the editor calls every refresh (trail, pages, lengths,
// selection, mix values, source), including which of them repaint what.
#include "editor/trackrow/TrackRowTestSupport.h"

#include "editor/harness/Pixels.h"
#include "editor/harness/RepaintCounter.h"

#include <editor/help/HelpText.h>
#include <editor/help/SampleTrackContext.h>

#include <gtest/gtest.h>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
using Entry = PlayheadTrail::Entry;

// Builds a push in which one destination is modulated. Each set bit of sources stands for one
// modulator, so 0b101 links the first and the third; the other destinations stay as constructed.
ModulationAccumulator modulatedBy(ModulationDestination destination, std::uint8_t sources)
{
    ModulationAccumulator modulation;
    modulation.sourceBits[static_cast<size_t>(destination)] = sources;
    return modulation;
}

// Takes a new snapshot of the row at each call, so it shows the state after the latest push. For
// many reads of one state, keep a single Pixels object instead.
juce::Colour pixelAt(DerevovadTrackComponent& row, juce::Point<int> p)
{
    return Pixels(row).at(p.x, p.y);
}

// A translucent pixel read back from a snapshot loses a little of its colour to premultiplication.
bool isNearColour(juce::Colour actual, juce::Colour expected, int tolerance = 8)
{
    // The channels widen to int before the subtraction, so a negative difference is handled. Alpha
    // is not compared, and callers that care about it check it separately.
    return std::abs(actual.getRed() - expected.getRed()) <= tolerance &&
           std::abs(actual.getGreen() - expected.getGreen()) <= tolerance &&
           std::abs(actual.getBlue() - expected.getBlue()) <= tolerance;
}
} // namespace

TEST(DerevovadTrackComponent, ChildrenCarryTheirIdsAndTexts)
{
    RowFixture f(7);
    auto& row = *f.row;
    EXPECT_EQ(row.getComponentID(), "velkora-track-07");

    // What a new instrument track with a single page shows. The controls listed further down exist
    // from the start too, but wait for a sample folder or for a second page.
    const char* visible[] = {"number",        "plugin-name",         "open",         "insert-after",
                             "remove",        "duplicate",           "solo",         "mute",
                             "playback-mode", "pattern-shift-left",  "volume",       "pan",
                             "step-01",       "pattern-shift-right", "pattern-fill", "step-32"};
    for (const auto* suffix : visible)
        EXPECT_TRUE(f.child(suffix).isVisible()) << suffix;
    const char* hidden[] = {"sample-previous", "sample-next", "page-follow", "page-1", "page-8"};
    for (const auto* suffix : hidden)
        EXPECT_FALSE(f.child(suffix).isVisible()) << suffix;
    // The row makes eight page buttons and 32 step buttons whatever the pattern length is, so ids
    // beyond those are not found at all, as opposed to being found hidden.
    EXPECT_EQ(findById(row, "track-07-page-9"), nullptr);
    EXPECT_EQ(findById(row, "track-07-step-33"), nullptr);

    for (int slot = 0; slot < 32; ++slot)
    {
        // Ids count from 1 in two digits while stepIndex counts from 0: step-01 holds index 0 and
        // step-32 holds index 31.
        auto& step = f.child<DerevovadStepButton>("step-" + juce::String(slot + 1).paddedLeft('0', 2));
        EXPECT_EQ(step.stepIndex, slot);
        // Only the first slot of each group of four (0, 4, 8 up to 28) sets a colour of its own.
        // The others leave it unspecified and take theirs from the look and feel.
        EXPECT_EQ(step.isColourSpecified(juce::TextButton::buttonColourId), slot % 4 == 0) << "slot " << slot;
        if (slot % 4 == 0)
            EXPECT_EQ(step.findColour(juce::TextButton::buttonColourId), LookAndFeel::beatStepColour());
        EXPECT_EQ(step.getTitle(), "Track 07, step " + juce::String(slot + 1));
        EXPECT_EQ(step.getDescription(),
                  "Trigger disabled; press Return or Space to toggle; right-click for step "
                  "commands");
    }

    struct Texts
    {
        const char* suffix;
        const char* title;
        const char* description;
        const char* tooltip;
    };
    // These texts follow the track number, here 07. A null tooltip means that the table makes no
    // claim about it, and the loop then skips the check.
    const Texts texts[] = {
        {"open", "Open plug-in editor", "Open the hosted instrument editor",
         "Open plug-in editor - Track 07"},
        {"sample-previous", "Previous sample from source folder",
         "Load the previous sample from the source folder", "Previous sample from source folder - Track 07"},
        {"sample-next", "Next sample from source folder", "Load the next sample from the source folder",
         "Next sample from source folder - Track 07"},
        {"insert-after", "Insert track after 07", "Insert a new working track immediately after Track 07",
         "Insert track after 07"},
        {"remove", "Remove Track 07", "Remove Track 07", "Remove Track 07"},
        {"duplicate", "Duplicate Track 07", "Duplicate Track 07 immediately after itself",
         "Duplicate Track 07"},
        {"solo", "Solo Track 07", "Solo Track 07", "Solo Track 07"},
        {"mute", "Mute Track 07", "Mute Track 07", "Mute Track 07"},
        {"volume", "Track 07 Volume", "Output volume for Track 07",
         "Track 07 volume - double-click to reset to 0 dB"},
        {"pan", "Track 07 Pan", "Stereo position for Track 07",
         "Track 07 pan - double-click to reset to centre"},
        {"page-follow", "Track 07 follow the playing page",
         "Following the playing page; press to stop following", nullptr},
    };
    for (const auto& t : texts)
    {
        auto& c = f.child(t.suffix);
        EXPECT_EQ(c.getTitle(), t.title) << t.suffix;
        EXPECT_EQ(c.getDescription(), t.description) << t.suffix;
        // The cast to a reference throws if a child cannot carry a tooltip, so it is made only for
        // entries that expect one.
        if (t.tooltip != nullptr)
            EXPECT_EQ(dynamic_cast<juce::SettableTooltipClient&>(c).getTooltip(), t.tooltip) << t.suffix;
    }

    // Numbers are padded to at least two digits and never cut, so track 123 appears with all three
    // digits both in its own id and in its children's ids.
    DerevovadTrackComponent wide(123, f.lookAndFeel);
    EXPECT_EQ(wide.getComponentID(), "velkora-track-123");
    EXPECT_NE(findById(wide, "track-123-number"), nullptr);
    EXPECT_NE(findById(wide, "track-123-page-8"), nullptr);
}

TEST(DerevovadTrackComponent, KnobsStartAtZeroAndShowTheirValuesAsTheRowFormatsThem)
{
    RowFixture f;
    auto& volume = f.child<RotarySlider>("volume");
    auto& pan = f.child<RotarySlider>("pan");
    // The volume moves in tenths, which binary floating point cannot hold exactly, so its zero is
    // compared with a tolerance. The pan moves in whole numbers and can be compared exactly.
    EXPECT_NEAR(volume.getValue(), 0.0, 1.0e-9);
    EXPECT_EQ(pan.getValue(), 0.0);
    EXPECT_TRUE(f.calls.volumes.empty() && f.calls.pans.empty()) << "no notification at the start";
    EXPECT_EQ(volume.getMinimum(), -24.0);
    EXPECT_EQ(volume.getMaximum(), 24.0);
    EXPECT_EQ(volume.getInterval(), 0.1);
    EXPECT_EQ(pan.getMinimum(), -100.0);
    EXPECT_EQ(pan.getMaximum(), 100.0);
    EXPECT_EQ(pan.getInterval(), 1.0);

    volume.setValue(3.0, juce::dontSendNotification);
    pan.setValue(-12.0, juce::dontSendNotification);
    // The volume text carries a sign and a unit. The pan text names the side in place of a sign,
    // so -12 reads L12, and zero has a word of its own.
    EXPECT_EQ(volume.getValueDisplayText(), "+3.0 dB");
    EXPECT_EQ(pan.getValueDisplayText(), "L12");
    pan.setValue(0.0, juce::dontSendNotification);
    EXPECT_EQ(pan.getValueDisplayText(), "CENTER");

    // Typed values: decibels without a minus-infinity value, pan positions.
    EXPECT_EQ(volume.getValueFromText("-6 dB"), -6.0);
    EXPECT_EQ(volume.getValueFromText("-inf"), volume.getValue()) << "refused: the knob keeps its value";
    // The letter gives the sign, R for positive. The spelling "centre" is understood although the
    // knob itself displays CENTER, and a text that is no position, such as "up", returns the value
    // the knob already has.
    EXPECT_EQ(pan.getValueFromText("R40"), 40.0);
    EXPECT_EQ(pan.getValueFromText("centre"), 0.0);
    EXPECT_EQ(pan.getValueFromText("up"), pan.getValue());

    EXPECT_EQ(volume.getArcColour(), LookAndFeel::textColour());
    EXPECT_FALSE(volume.getModulationContext().offered) << "no modulation until the editor offers it";
}

// The cached step bounds have to equal the buttons' real ones: the paint tests below pick their
// sample points from the cache, and a stale entry would send them to the wrong pixels.
TEST(DerevovadTrackComponent, LaysOutItsChildrenAndCachesTheStepBounds)
{
    RowFixture f(7, 1500);
    auto& row = *f.row;
    // The two knobs touch: the volume begins at 1379 and is 59 wide, so it ends at 1438, where the
    // pan begins. The pan ends at 1497, 3 pixels before the row's right edge.
    EXPECT_EQ(f.child("volume").getBounds(), juce::Rectangle<int>(1379, 33, 59, 57));
    EXPECT_EQ(f.child("pan").getBounds(), juce::Rectangle<int>(1438, 33, 59, 57));
    for (int slot = 0; slot < 32; ++slot)
        EXPECT_EQ(row.getStepBounds()[static_cast<size_t>(slot)],
                  f.child("step-" + juce::String(slot + 1).paddedLeft('0', 2)).getBounds());
    // The 32 steps fill the space from x = 50 to 1369, which leaves 10 pixels before the volume
    // knob.
    EXPECT_EQ(row.getStepBounds()[0].getX(), 50);
    EXPECT_EQ(row.getStepBounds()[31].getRight(), 1369);

    // The source button is as wide as its text in the 13-pixel font.
    auto& source = f.child<juce::Button>("plugin-name");
    // Rounded up, so the last fraction of a pixel of the text still fits inside the button: a
    // width of 60.2 would give 61.
    const auto textWidth = static_cast<int>(
        std::ceil(f.lookAndFeel.makeFont(13.0f, 0.0f).getStringWidthFloat(source.getButtonText())));
    EXPECT_EQ(source.getBounds(), juce::Rectangle<int>(79, 12, textWidth, 16));

    // In a row this narrow the knobs stop moving left. Keeping the distance of 121 pixels from the
    // right edge would put the volume at 29, but it stays at 60, with the pan 59 further on. The
    // steps shrink to one pixel and do not reach zero or a negative width.
    row.setSize(150, 122);
    EXPECT_EQ(f.child("volume").getX(), 60);
    EXPECT_EQ(f.child("pan").getX(), 119);
    EXPECT_EQ(row.getStepBounds()[5].getWidth(), 1);
}

TEST(DerevovadTrackComponent, PaintsMarksVeilTrailPlayheadCursorBarsAndNumbersOnTheShownPage)
{
    RowFixture f;
    auto& row = *f.row;
    const auto bounds = [&row](int slot) { return row.getStepBounds()[static_cast<size_t>(slot)]; };

    row.setEnabledSteps(stepMaskOf({0, 1}));
    // After the selected flag and the focus step, where -1 means none, come the steps with their
    // own values and then the selected steps. Step 22 is included because it will lie beyond the
    // track length.
    row.setSelectionState(true, -1, stepMaskOf({2, 4, 22}), stepMaskOf({5}));
    // No playhead, lock editing on step 3, and hosted locks on step 2. Step 2 thus has both kinds
    // of mark, while step 3 gets its lock mark from being edited alone.
    row.setPlayheadAndSynthFocus(-1, 3, stepMaskOf({2}));
    // The track plays 20 steps of a 32-step pattern, so slots 20 to 31 are shown under the veil.
    row.setPatternLength(20, 32);
    row.setStepCursor(6);

    // One snapshot, taken after the pushes above, serves the reads that follow. A later change to
    // the row does not appear in it.
    const Pixels pixels(row);
    auto at = [&pixels](juce::Point<int> p) { return pixels.at(p.x, p.y); };
    // The two marks share the right side of a step, 7 pixels in from the edges: own values at the
    // top, hosted locks at the bottom. A step that has both can therefore show both.
    auto overrideDot = [&](int slot)
    { return juce::Point<int>(bounds(slot).getRight() - 7, bounds(slot).getY() + 7); };
    auto lockDot = [&](int slot)
    { return juce::Point<int>(bounds(slot).getRight() - 7, bounds(slot).getBottom() - 7); };

    EXPECT_EQ(at(overrideDot(2)), LookAndFeel::overrideColour()) << "overridden and locked: both marks";
    EXPECT_EQ(at(lockDot(2)), LookAndFeel::hostedLockColour());
    EXPECT_EQ(at(overrideDot(4)), LookAndFeel::overrideColour());
    EXPECT_NE(at(lockDot(4)), LookAndFeel::hostedLockColour());
    EXPECT_EQ(at(lockDot(3)), LookAndFeel::hostedLockColour()) << "the lock-edit step without locks";
    EXPECT_NE(at(overrideDot(3)), LookAndFeel::overrideColour());
    EXPECT_NE(at(overrideDot(22)), LookAndFeel::overrideColour()) << "veiled over its mark";

    // The veil: a beat slot beyond TR LENGTH is darker than one before it, by the veil's alpha.
    const auto inside = [&](int slot)
    { return juce::Point<int>(bounds(slot).getCentreX(), bounds(slot).getY() + 12); };
    // Slots 16 and 20 are both beat slots and so have the same fill, with only the veil between
    // them. Slot 16 is inside the 20 steps, and slot 20 is the first one past them.
    const auto open = at(inside(16)), veiled = at(inside(20));
    // An alpha of 140 out of 255 moves the colour about 55 percent of the way to the background.
    const auto expected = open.interpolatedWith(LookAndFeel::backgroundColour(), 140.0f / 255.0f);
    EXPECT_NEAR(veiled.getRed(), expected.getRed(), 2);
    EXPECT_LT(veiled.getBrightness(), open.getBrightness());
    // The boundary from its inner side: slot 19 is the last playing step and must look the same as
    // slot 15, which is also its group's fourth and lies well inside the length.
    EXPECT_EQ(at(inside(19)), at(inside(15))) << "slot 20 holds step 20, inside the length";

    // The cursor in red inside its step; a selection bar under the selected step only.
    EXPECT_EQ(at({bounds(6).getX(), bounds(6).getCentreY()}), LookAndFeel::muteColour());
    // The bar lies below the button, 3 pixels under its bottom edge, so the row itself paints it.
    // The second point, 12 pixels from the left edge, shows that it has some width.
    EXPECT_EQ(at({bounds(5).getCentreX(), bounds(5).getBottom() + 3}), LookAndFeel::selectionColour());
    EXPECT_EQ(at({bounds(5).getX() + 12, bounds(5).getBottom() + 3}), LookAndFeel::selectionColour());
    EXPECT_EQ(at({bounds(7).getCentreX(), bounds(7).getBottom() + 3}).getAlpha(), 0);

    // Step numbers: black on an enabled step, grey on the others.
    auto inkIn = [&](int slot, juce::Colour ink)
    {
        // Counts pixels of exactly the ink's colour in a box 16 wide and 15 high at the step's
        // lower left, where the number stands. Smoothed edge pixels are blends and do not count,
        // so the checks ask for more than zero and not for a number.
        const auto r = bounds(slot);
        int count = 0;
        for (int y = r.getBottom() - 18; y < r.getBottom() - 3; ++y)
            for (int x = r.getX() + 4; x < r.getX() + 20; ++x)
                count += pixels.at(x, y) == ink ? 1 : 0;
        return count;
    };
    EXPECT_GT(inkIn(1, LookAndFeel::blackColour()), 0);
    EXPECT_GT(inkIn(9, LookAndFeel::dimTextColour()), 0);
    EXPECT_EQ(inkIn(9, LookAndFeel::blackColour()), 0);

    // Without the track selected, no bars.
    row.setSelectionState(false, -1, stepMaskOf({2, 4, 22}), stepMaskOf({5}));
    // Needs pixelAt and its new snapshot, because the one above was taken while the track was
    // still selected. An alpha of 0 means that nothing at all is painted there.
    EXPECT_EQ(pixelAt(row, {bounds(5).getCentreX(), bounds(5).getBottom() + 3}).getAlpha(), 0);
}

TEST(DerevovadTrackComponent, TheTrailFadesOverFiveTicksBehindAnOpaquePlayheadRedWhileRecording)
{
    RowFixture f;
    auto& row = *f.row;
    // Each move puts the step just left into the trail with 5 frames, and each tick takes one
    // frame off. The trail has four places, so when the playhead reaches 5, step 4 takes the place
    // of step 0, the oldest. After that tick steps 1 to 4 have 1, 2, 3 and 4 frames left.
    for (int step = 0; step <= 5; ++step)
    {
        row.setPlayheadAndSynthFocus(step, -1, {});
        row.tickPlayheadTrail();
    }
    EXPECT_EQ(row.getPlayheadTrail().entries,
              (std::array<Entry, 4>{Entry{4, 4}, Entry{1, 1}, Entry{2, 2}, Entry{3, 3}}));

    // The first gap pixel before a step is covered by that step's outline alone.
    auto outlineAt = [&row](int slot)
    {
        const auto r = row.getStepBounds()[static_cast<size_t>(slot)];
        return pixelAt(row, {r.getX() - 3, r.getCentreY()});
    };
    // Each frame left adds 0.12 of full alpha: 30.6, 61.2, 91.8 and 122.4 out of 255, rounded to
    // the values here. Slot 5 is the playhead itself and is opaque.
    const std::pair<int, int> alphas[] = {{1, 31}, {2, 61}, {3, 92}, {4, 122}, {5, 255}};
    for (const auto& [slot, alpha] : alphas)
    {
        const auto c = outlineAt(slot);
        EXPECT_EQ(c.getAlpha(), alpha) << "slot " << slot;
        EXPECT_TRUE(isNearColour(c, LookAndFeel::playheadColour())) << "slot " << slot;
    }
    EXPECT_EQ(outlineAt(6).getAlpha(), 0);

    row.setLiveRecording(true);
    // The opaque playhead can be compared exactly. The trail's outline is translucent and needs
    // the tolerance.
    EXPECT_EQ(outlineAt(5), LookAndFeel::muteColour());
    EXPECT_TRUE(isNearColour(outlineAt(4), LookAndFeel::muteColour()));

    // The freshest entry has 4 frames left, so four ticks empty the trail. The fifth shows that a
    // finished entry stays at zero and does not count on below it.
    for (int tick = 0; tick < 5; ++tick)
        row.tickPlayheadTrail();
    for (const auto& entry : row.getPlayheadTrail().entries)
        EXPECT_EQ(entry.frames, 0);
    EXPECT_EQ(outlineAt(4).getAlpha(), 0);
    // Ticks age only the trail. The playhead keeps its full outline for as long as it rests on the
    // step.
    EXPECT_EQ(outlineAt(5).getAlpha(), 255);
}

TEST(DerevovadTrackComponent, ChangesRepaintStepByStepUpToEightElseTheRowOnce)
{
    RowFixture f;
    auto& row = *f.row;
    // Created after the row has been built and laid out, so the repaints of that phase are not in
    // the count.
    RepaintCounter counter(row);

    // Eight changed steps are the most that are still repainted one by one.
    row.setSelectionState(false, -1, stepMaskOf({0, 1, 2, 3, 4, 5, 6, 7}), {});
    EXPECT_EQ(counter.count(), 8);
    counter.reset();
    row.setSelectionState(false, -1, stepMaskOf({0, 1, 2, 3, 4, 5, 6, 7}), {});
    EXPECT_EQ(counter.count(), 0) << "an unchanged push does nothing";

    // Steps 0 to 7 were set already, so of these 17 only the nine from 10 to 18 are changes. What
    // counts towards the limit is the difference from the last push, not the size of the set.
    row.setSelectionState(false, -1, stepMaskOf({10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 1, 2, 3, 4, 5, 6, 7}),
                          {});
    EXPECT_EQ(counter.count(), 1) << "nine changed steps repaint the whole row once";

    counter.reset();
    // Again nine steps are new, 40 to 48, but the shown page holds steps 0 to 31. The limit looks
    // only at changes on that page, so not even the single repaint of the row happens.
    row.setSelectionState(false, -1, stepMaskOf({40, 41, 42, 43, 44, 45, 46, 47, 48, 10, 11, 12, 13,
                                                 14, 15, 16, 17, 18, 0,  1,  2,  3,  4,  5,  6,  7}),
                          {});
    EXPECT_EQ(counter.count(), 0) << "changes off the shown page repaint nothing";
    // These pushes filled only the set of steps with own values. That set and the selection are
    // separate, and with a focus step of -1 nothing is selected.
    EXPECT_TRUE(row.getSelectedSteps().isEmpty());

    counter.reset();
    row.setPlayheadAndSynthFocus(3, -1, {});
    // The same position pushed twice costs one repaint, which matters because the editor pushes at
    // each refresh.
    row.setPlayheadAndSynthFocus(3, -1, {});
    EXPECT_EQ(counter.count(), 1);
    counter.reset();
    row.tickPlayheadTrail();
    EXPECT_EQ(counter.count(), 0) << "no trail yet";
    // Leaving step 3 puts it into the trail. The counter is reset after the move, so the number
    // below belongs to the tick alone.
    row.setPlayheadAndSynthFocus(4, -1, {});
    counter.reset();
    row.tickPlayheadTrail();
    const auto fading = row.getStepBounds()[3];
    EXPECT_EQ(counter.count(), 1) << "one fading step";
    // The outline reaches outside the step, so the area is widened by 4 pixels. A repaint that
    // went beyond it would redraw neighbours without need.
    EXPECT_TRUE(fading.expanded(4).contains(counter.areas().getBounds())) << "only the step and its outline";
}

TEST(DerevovadTrackComponent, StepTextsSayWhatTheStepShows)
{
    RowFixture f;
    auto& row = *f.row;
    // Two playing steps in a 32-step pattern: step-02 is the last inside the length and step-03
    // the first beyond it, and both are on the page.
    row.setPatternLength(2, 32);
    // This push and the next give step index 1 each state that can appear in a description, so the
    // expected text also fixes the order in which the parts are joined.
    row.setSelectionState(true, -1, stepMaskOf({1}), stepMaskOf({1}));
    row.setPlayheadAndSynthFocus(1, -1, stepMaskOf({1}));
    row.setEnabledSteps(stepMaskOf({0, 1}));
    EXPECT_EQ(
        f.child("step-02").getDescription(),
        "Trigger enabled; selected for internal step parameter editing; current DAW playhead step; has its "
        "own "
        "internal step values; has hosted instrument parameter editing or locks; press Return or Space to "
        "toggle; right-click for step commands");
    EXPECT_EQ(f.child("step-03").getDescription(),
              "Trigger disabled; beyond TR LENGTH, so playback skips it; press "
              "Return or Space to toggle; right-click for step commands");

    // One changed step updates its button and its text at once, without a push of the whole set.
    row.setStepEnabled(2, true);
    EXPECT_TRUE(f.child<juce::Button>("step-03").getToggleState());
    EXPECT_TRUE(f.child("step-03").getDescription().startsWith("Trigger enabled"));
    // Step 300 is past what eight pages of 32 steps can show, which is 256. The call has to return
    // without touching a button.
    row.setStepEnabled(300, true);
    row.setStepEnabled(40, true);
    // The row remembers steps of pages it is not showing, so that they are right when their page
    // comes up.
    EXPECT_TRUE(row.getEnabledSteps().contains(40));
    // Step 40 would sit in slot 40 - 32 = 8, which is button step-09. That button now stands for
    // step 8 on the first page and must stay off.
    EXPECT_FALSE(f.child<juce::Button>("step-09").getToggleState()) << "step 40 is not on the shown page";
}

TEST(DerevovadTrackComponent, APatternLengthThatAddsPagesShowsTheStripAndNamesThePages)
{
    RowFixture f;
    auto& row = *f.row;
    // 100 steps need four pages of 32, the last one only partly filled: it begins at step 96,
    // which is below 100, so it does not count as beyond the length.
    row.setPatternLength(100, 100);
    EXPECT_EQ(row.getPageCount(), 4);
    // The revision goes up when the layout changes and stays put on an unchanged push. An open
    // page menu uses it to tell whether its answer still fits the row.
    EXPECT_EQ(row.getLayoutRevision(), 1);
    EXPECT_TRUE(f.child("page-follow").isVisible());
    for (int page = 1; page <= 8; ++page)
        EXPECT_EQ(f.child("page-" + juce::String(page)).isVisible(), page <= 4) << page;
    EXPECT_EQ(f.child("step-01").getTitle(), "Track 07, step 1, page 1");
    EXPECT_TRUE(f.child<TrackPageButton>("page-1").isShown());
    EXPECT_TRUE(f.child<TrackPageButton>("page-4").isBeyondLength() == false);
    EXPECT_EQ(f.child("page-1").getX(), 1319 - 134 + 82);

    row.setPatternLength(100, 100);
    EXPECT_EQ(row.getLayoutRevision(), 1) << "unchanged";

    // The two lengths have different jobs. The second, 64, gives two pages; the first, 20, decides
    // what counts as beyond the length. Page 2 begins at step 32 and is therefore wholly beyond
    // it.
    row.setPatternLength(20, 64);
    EXPECT_EQ(row.getPageCount(), 2);
    EXPECT_EQ(row.getLayoutRevision(), 2);
    EXPECT_EQ(row.getTrackLength(), 20);
    EXPECT_TRUE(f.child<TrackPageButton>("page-2").isBeyondLength());
    EXPECT_FALSE(f.child("page-3").isVisible());
    // Button step-21 has index 20, the first step past a length of 20, and step-20 has index 19,
    // the last one inside.
    EXPECT_TRUE(f.child("step-21").getDescription().contains("; beyond TR LENGTH, so playback skips it"));
    EXPECT_FALSE(f.child("step-20").getDescription().contains("beyond TR LENGTH"));
    row.showPage(1, false);
    EXPECT_TRUE(f.child("step-32").getDescription().contains("beyond TR LENGTH"));
    // On page index 1 the last slot holds step index 32 + 31 = 63, which the title counts from 1
    // as step 64.
    EXPECT_EQ(f.child("step-32").getTitle(), "Track 07, step 64, page 2");

    // Shortening past the shown page moves to the last page; one page drops the strip and the page names.
    row.setPatternLength(0, -4);
    // Lengths of zero or less are raised to 1, so there is still one page to show and the row
    // falls back from page index 1 to 0.
    EXPECT_EQ(row.getTrackLength(), 1);
    EXPECT_EQ(row.getPageCount(), 1);
    EXPECT_EQ(row.getShownPage(), 0);
    EXPECT_FALSE(f.child("page-follow").isVisible());
    EXPECT_EQ(f.child("step-01").getTitle(), "Track 07, step 1");
    // The buttons must be bound to the first page again. A stale index here would still be 32, and
    // clicks would reach a step the pattern no longer has.
    EXPECT_EQ(f.child<DerevovadStepButton>("step-01").stepIndex, 0);
}

TEST(DerevovadTrackComponent, PagesFollowThePlayheadUntilOneIsHeldAndTheTransportStopReleasesIt)
{
    RowFixture f;
    auto& row = *f.row;
    row.setPatternLength(128, 128);
    row.setEnabledSteps(stepMaskOf({33, 70}));

    // The page is the step divided by 32, rounded down: 40 gives page index 1, whose first slot
    // holds step 32.
    row.setPlayheadAndSynthFocus(40, -1, {});
    EXPECT_EQ(row.getShownPage(), 1) << "following the playhead";
    EXPECT_TRUE(f.child<juce::Button>("step-02").getToggleState()) << "step 33 (0-based) on slot 2";
    EXPECT_EQ(f.child<DerevovadStepButton>("step-01").stepIndex, 32);
    EXPECT_TRUE(f.child<TrackPageButton>("page-2").isPlaying());

    // The result tells whether the shown page changed. The second argument asks for the page to be
    // held, which takes effect only while there is a playhead.
    EXPECT_TRUE(row.showPage(2, true));
    EXPECT_TRUE(row.isPageHeld());
    EXPECT_FALSE(f.child<juce::Button>("page-follow").getToggleState());
    EXPECT_EQ(f.child("page-follow").getDescription(),
              "Held on the shown page until the transport stops; press to follow the playing page again");
    EXPECT_TRUE(f.child<juce::Button>("step-07").getToggleState()) << "step 70 (0-based) on slot 7";

    row.setPlayheadAndSynthFocus(100, -1, {});
    EXPECT_EQ(row.getShownPage(), 2) << "held";
    // A playhead of -1 means that the transport has stopped. It releases the hold but leaves the
    // page in view, and only the next real position moves it.
    row.setPlayheadAndSynthFocus(-1, -1, {});
    EXPECT_FALSE(row.isPageHeld()) << "the transport stopped";
    EXPECT_EQ(row.getShownPage(), 2);
    row.setPlayheadAndSynthFocus(5, -1, {});
    EXPECT_EQ(row.getShownPage(), 0) << "following again";

    // Without a playhead a chosen page is not held; out-of-range pages clamp.
    row.setPlayheadAndSynthFocus(-1, -1, {});
    // Page 9 becomes the last page, index 3. The call reports a change and does not hold the page,
    // although it asked to, since nothing is playing.
    EXPECT_TRUE(row.showPage(9, true));
    EXPECT_EQ(row.getShownPage(), 3);
    EXPECT_FALSE(row.isPageHeld());
    // The row is on page index 3 already, so nothing changes and the answer is false.
    EXPECT_FALSE(row.showPage(3, false));
    EXPECT_TRUE(row.showPage(-2, false));
    EXPECT_EQ(row.getShownPage(), 0);
    // A step has a button only while its page is shown. With page index 0 in view, step 31 has the
    // last button, while step 70 and the invalid -1 get null, which callers have to expect.
    EXPECT_EQ(row.stepButtonForStep(70), nullptr);
    EXPECT_EQ(row.stepButtonForStep(31), &f.child<DerevovadStepButton>("step-32"));
    EXPECT_EQ(row.stepButtonForStep(-1), nullptr);
}

TEST(DerevovadTrackComponent, MixValuesColourCaptionAndOfferModulationOnlyForModulatedKnobs)
{
    RowFixture f(7);
    auto& row = *f.row;
    auto& volume = f.child<RotarySlider>("volume");
    auto& pan = f.child<RotarySlider>("pan");

    // The values come in pairs, the set value first and the modulated one second: volume 30 and
    // 40, pan -25 and -30. Only the volume has modulators, in bits 0 and 2.
    row.setMixValues(30.0f, 40.0f, -25, -30, modulatedBy(ModulationDestination::VOLUME, 0b101));
    EXPECT_EQ(volume.getValue(), 24.0) << "clamped";
    EXPECT_EQ(pan.getValue(), -25.0);
    EXPECT_TRUE(f.calls.volumes.empty() && f.calls.pans.empty()) << "pushed values are not reported back";
    EXPECT_EQ(volume.getArcColour(), LookAndFeel::accentColour());
    EXPECT_EQ(volume.getValueTextColour(), LookAndFeel::accentColour());
    // The caption writes the value as it was pushed, +30.0, while the knob and its effective value
    // both stop at the upper limit of 24.
    EXPECT_EQ(volume.getCaption(), "+30.0");
    EXPECT_EQ(volume.getEffectiveValue(), std::optional<double>(24.0));
    EXPECT_EQ(pan.getArcColour(), LookAndFeel::textColour());
    EXPECT_EQ(pan.getCaption(), "");
    // The modulated pan of -30 differs from the set -25, but without a modulator on the pan the
    // row passes on no effective value and no caption.
    EXPECT_FALSE(pan.getEffectiveValue().has_value());

    const auto& volumeContext = volume.getModulationContext();
    EXPECT_TRUE(volumeContext.offered);
    // The identity is the track number times 13 plus 3 for the volume or 4 for the pan, so 94 and
    // 95 on this row. It includes the track so that the same knob on two rows can be told apart.
    EXPECT_EQ(volumeContext.identity, 7 * 13 + 3);
    EXPECT_EQ(volumeContext.sourceMask, 0b101);
    // Any push of mix values offers modulation on both knobs. The mask tells which modulators are
    // linked already, and for the pan that is none.
    EXPECT_TRUE(pan.getModulationContext().offered);
    EXPECT_EQ(pan.getModulationContext().identity, 7 * 13 + 4);
    EXPECT_EQ(pan.getModulationContext().sourceMask, 0);

    // The modulation moves from the volume to the pan, so the volume has to lose its colour,
    // caption and effective value again. Anything left over would claim a link that is gone.
    row.setMixValues(-3.0f, -3.0f, 25, 40, modulatedBy(ModulationDestination::PAN, 0b10));
    EXPECT_EQ(volume.getArcColour(), LookAndFeel::textColour());
    EXPECT_EQ(volume.getCaption(), "");
    EXPECT_FALSE(volume.getEffectiveValue().has_value());
    EXPECT_EQ(pan.getCaption(), "R25");
    EXPECT_EQ(pan.getEffectiveValue(), std::optional<double>(40.0));
    EXPECT_EQ(pan.getValueTextColour(), LookAndFeel::accentColour());
    row.setMixValues(0.0f, 0.0f, 0, -10, modulatedBy(ModulationDestination::PAN, 1));
    // The caption has its own short forms, C, L60 or R25, and shows the set value, 0 here, not the
    // modulated -10.
    EXPECT_EQ(pan.getCaption(), "C");
    row.setMixValues(0.0f, 0.0f, -60, -60, modulatedBy(ModulationDestination::PAN, 1));
    EXPECT_EQ(pan.getCaption(), "L60");
}

TEST(DerevovadTrackComponent, SoloMuteLatencyAndPlaybackModeReachTheirButtons)
{
    RowFixture f;
    auto& row = *f.row;
    row.setSoloMute(true, false);
    EXPECT_TRUE(f.child<juce::Button>("solo").getToggleState());
    EXPECT_EQ(f.child("solo").getDescription(), "Track 07 is soloed; press to disable solo");
    EXPECT_EQ(f.child("mute").getDescription(), "Mute Track 07");
    // The two flags are pushed together, solo first, and each text goes back to its resting form
    // when its flag is cleared.
    row.setSoloMute(false, true);
    EXPECT_EQ(f.child("solo").getDescription(), "Solo Track 07");
    EXPECT_EQ(f.child("mute").getDescription(), "Track 07 is muted; press to unmute");

    row.setLatencyNotice(true);
    EXPECT_TRUE(f.child<TrackNumberButton>("number").hasLatencyNotice());

    row.setPlaybackMode(PlaybackMode::randomFixed);
    EXPECT_EQ(f.child<TrackPlaybackModeButton>("playback-mode").getPlaybackMode(), PlaybackMode::randomFixed);
    // A number that is no known mode falls back to forward, so the button always has a mode it can
    // draw.
    row.setPlaybackMode(static_cast<PlaybackMode>(9));
    EXPECT_EQ(f.child<TrackPlaybackModeButton>("playback-mode").getPlaybackMode(), PlaybackMode::forward);

    // A selected track without a selected step is at track level. Focus on step 4 ends that and
    // counts as a selection of its own, although the pushed set is empty; the track stays selected
    // in both cases.
    row.setSelectionState(true, -1, {}, {});
    EXPECT_TRUE(f.child<TrackNumberButton>("number").isTrackLevel());
    row.setSelectionState(true, 4, {}, {});
    EXPECT_TRUE(row.getSelectedSteps().contains(4)) << "the focus step alone";
    EXPECT_FALSE(f.child<TrackNumberButton>("number").isTrackLevel());
    EXPECT_TRUE(f.child<TrackNumberButton>("number").isTrackSelected());
}

TEST(DerevovadTrackComponent, TheSourceLineFollowsTheTrackKindItsFolderAndItsName)
{
    RowFixture f;
    auto& row = *f.row;
    auto& source = f.child<juce::Button>("plugin-name");
    EXPECT_EQ(source.getButtonText(), "NO INSTRUMENT");
    EXPECT_TRUE(f.child("open").isVisible());
    EXPECT_FALSE(f.child("open").isEnabled());
    // An instrument track always shows the open button, but there is an editor to open only once
    // an instrument is loaded.
    row.setInstrumentLoaded(true);
    EXPECT_TRUE(f.child("open").isEnabled());
    row.setSourceName("Fixture Synth");
    EXPECT_EQ(source.getButtonText(), "FIXTURE SYNTH");
    EXPECT_EQ(source.getX(), 79);

    row.setSampleTrack(true);
    EXPECT_TRUE(row.isShowingSampleTrack());
    // The change of kind drops the instrument's name. It would be wrong as a sample's name, so a
    // placeholder stands here until the next setSourceName.
    EXPECT_EQ(source.getButtonText(), "SAMPLE");
    EXPECT_FALSE(f.child("open").isVisible());
    // With the open button gone the source name moves left, from 79 to 50.
    EXPECT_EQ(source.getX(), 50);

    row.setSourceName("my kick.wav");
    EXPECT_EQ(source.getButtonText(), "MY KICK.WAV");
    EXPECT_EQ(source.getTitle(), "Choose sample");
    EXPECT_EQ(source.getDescription(), "Choose or replace the audio sample; current: MY KICK.WAV");
    EXPECT_EQ(source.getTooltip(),
              "Drop one WAV, AIFF or FLAC here, or click to choose a sample; current: MY KICK.WAV");

    // The first flag shows the two arrows and the second enables them. Showing them pushes the
    // source name right, from 50 to 105.
    row.setSourceFolderState(true, false);
    EXPECT_TRUE(f.child("sample-previous").isVisible());
    EXPECT_FALSE(f.child("sample-next").isEnabled());
    EXPECT_EQ(source.getX(), 105);
    row.setSourceFolderState(true, true);
    EXPECT_TRUE(f.child("sample-next").isEnabled());

    // Going back to an instrument track undoes the sample state in one call: the arrows are hidden
    // and disabled, the file name is dropped and the open button returns.
    row.setSampleTrack(false);
    EXPECT_FALSE(f.child("sample-previous").isVisible());
    EXPECT_FALSE(f.child("sample-next").isEnabled());
    EXPECT_EQ(source.getButtonText(), "NO INSTRUMENT");
    EXPECT_TRUE(f.child("open").isVisible());
}

TEST(DerevovadTrackComponent, HelpCardsKnowTheRowsTrackKind)
{
    RowFixture f;
    auto& step = f.child("step-03");
    // The question is put to a step button, not to the row, so the answer has to be found by way
    // of the button's parents.
    EXPECT_FALSE(isSampleTrackContext(&step));
    // Kept from before the change of kind, to show that the same button gets another card
    // afterwards.
    const auto instrumentCard = helpTextForComponent(&step);
    f.row->setSampleTrack(true);
    EXPECT_TRUE(isSampleTrackContext(&step));
    EXPECT_NE(helpTextForComponent(&step), instrumentCard);
    EXPECT_TRUE(helpTextForComponent(&f.child("plugin-name")).startsWith("SAMPLE"));
}
