// The track row under real JUCE input: clicks on its buttons and steps reach the right callbacks with the
// shown page's steps, knob gestures bracket one undo step each and survive the editor's refresh, the
// menus open in their call-outs and drop stale answers, only one sample file is taken on a sample track, and
// a row taken apart mid-drag or with a value entry open calls nothing.
#include "editor/trackrow/TrackRowTestSupport.h"

#include <editor/menus/MenuPanel.h>
#include <support/AllocationCounter.h>

#include <gtest/gtest.h>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
// Raw JUCE flags as plain int: holdKeys gets the alt flag wrapped in a ModifierKeys, while click
// takes the right-button flag directly as its second argument.
constexpr int alt = juce::ModifierKeys::altModifier;
constexpr int right = juce::ModifierKeys::rightButtonModifier;

using Calls = RowCalls;

// Passes a null box through as a null panel, so a menu that did not open shows up at the test's
// own ASSERT_NE or EXPECT_EQ and is never dereferenced here.
MenuPanel* panelIn(juce::CallOutBox* box)
{
    return box != nullptr ? findById<MenuPanel>(*box, "velkora-menu-panel") : nullptr;
}
} // namespace

// Clicks the header controls one after another, then compares what RowCalls recorded. The recorded
// lists are compared whole, so a callback that fires twice, or in the wrong order within its list,
// fails as well as one that is missing.
TEST(DerevovadTrackComponentInput, HeaderClicksReachTheirCallbacks)
{
    RowFixture f;
    auto& row = *f.row;
    auto& in = *f.input;
    // The sample arrows are hidden on an instrument track and need a source folder, so the row
    // becomes a sample track with both folder flags set before they are clicked.
    row.setSampleTrack(true);
    row.setSourceFolderState(true, true);

    // Three clicks on the number: a plain one selects, a right click asks for the track menu, and
    // a shift-click does neither. Both counters therefore stop at 1.
    in.click(f.centreOf("number"));
    in.rightClick(f.centreOf("number"));
    in.holdKeys(juce::ModifierKeys(juce::ModifierKeys::shiftModifier));
    in.click(f.centreOf("number"));
    // The shift key has to be let go here, or the clicks below would arrive as modified clicks
    // too.
    in.holdKeys({});
    EXPECT_EQ(f.calls.selects, 1);
    EXPECT_EQ(f.calls.trackMenus, 1) << "a modified click does nothing";

    in.click(f.centreOf("plugin-name"));
    in.click(f.centreOf("sample-previous"));
    in.click(f.centreOf("sample-next"));
    in.click(f.centreOf("remove"));
    in.click(f.centreOf("duplicate"));
    in.click(f.centreOf("solo"));
    in.click(f.centreOf("mute"));
    in.click(f.centreOf("pattern-shift-left"));
    in.click(f.centreOf("pattern-shift-right"));
    in.click(f.centreOf("playback-mode"));
    EXPECT_EQ(f.calls.trackActions, (std::vector<TrackAction>{TrackAction::chooseSource}));
    // One callback serves both arrows and carries the direction: -1 from the previous arrow, then
    // 1 from the next one.
    EXPECT_EQ(f.calls.folderSteps, (std::vector<int>{-1, 1}));
    EXPECT_EQ(f.calls.mutations, (std::vector<TrackMutationAction>{TrackMutationAction::removeTrack,
                                                                   TrackMutationAction::duplicateTrack}));
    EXPECT_EQ(f.calls.mixActions,
              (std::vector<TrackMixAction>{TrackMixAction::toggleSolo, TrackMixAction::toggleMute}));
    EXPECT_FALSE(f.child<juce::Button>("solo").getToggleState()) << "the row waits for the editor's state";
    EXPECT_EQ(f.calls.shifts, (std::vector<PatternShiftDirection>{PatternShiftDirection::left,
                                                                  PatternShiftDirection::right}));
    EXPECT_EQ(f.calls.playbackCycles, 1);

    // The open button is hidden on a sample track and disabled until an instrument is loaded, so
    // both states change before it is clicked.
    row.setSampleTrack(false);
    row.setInstrumentLoaded(true);
    in.click(f.centreOf("open"));
    EXPECT_EQ(f.calls.trackActions.back(), TrackAction::openEditor);

    // Without callbacks nothing happens.
    DerevovadTrackComponent bare(3, f.lookAndFeel);
    ComponentWindow window(bare, 1500, 122);
    SyntheticInput bareInput(window.window());
    // Child ids carry the row's own number in two digits, so row 3 is searched under "track-03-"
    // and not under the fixture's number. There is nothing to compare afterwards: the clicks only
    // have to pass through unset callbacks without a crash.
    for (const auto* suffix : {"number", "plugin-name", "remove", "solo", "playback-mode", "step-04"})
        bareInput.click(centreInWindow(*findById(bare, juce::String("track-03-") + suffix)));
}

// The buttons stand for slots, and the callback has to add the shown page's first step. A page has
// 32 steps, so page index 2 begins at step 64.
TEST(DerevovadTrackComponentInput, StepsReportTheStepOfTheShownPageWhenTheyCall)
{
    RowFixture f;
    auto& row = *f.row;
    // 96 steps make exactly three pages, so page index 2 exists. On a shorter pattern showPage
    // would clamp to an earlier page and the step numbers below would not hold.
    row.setPatternLength(96, 96);
    row.showPage(2, false);

    // Button step-05 is slot 4, so on this page both clicks report step 64 + 4 = 68: the left
    // click as a toggle, the right click as a request for the step menu.
    f.input->click(f.centreOf("step-05"));
    f.input->rightClick(f.centreOf("step-05"));
    EXPECT_EQ(f.calls.stepActions,
              (std::vector<std::pair<int, StepClickAction>>{{68, StepClickAction::toggleTrigger},
                                                            {68, StepClickAction::showStepMenu}}));
    EXPECT_GE(f.calls.pressChanges, 4) << "each press and release";

    // A paint drag across steps: begin on the pressed step, then moves, then the end.
    const auto from = f.centreOf("step-02"), to = f.centreOf("step-04");
    f.pointAt(from);
    f.input->press(from);
    // The move is cut into quarters. Multiplying before dividing makes the last point, at i = 4,
    // exactly the target, so the release happens where the final move ended.
    for (int i = 1; i <= 4; ++i)
    {
        const auto p = from + (to - from) * i / 4;
        f.pointAt(p);
        f.input->moveTo(p);
    }
    f.input->release(to);
    // Three is the least a drag can give: a begin, one move and an end. The exact count is left
    // open, and the check also guards front() and back() against an empty list.
    ASSERT_GE(f.calls.brushes.size(), 3u);
    // Button step-02 is slot 1, so the stroke begins on step 64 + 1 = 65.
    EXPECT_EQ(f.calls.brushes.front(), (std::pair<int, StepBrushPhase>{65, StepBrushPhase::begin}));
    EXPECT_EQ(f.calls.brushes.back().second, StepBrushPhase::end);

    // A press held on a step: the editor can claim it once for a MIDI key; the release then sends nothing.
    const auto held = f.centreOf("step-10");
    f.pointAt(held);
    f.input->press(held);
    EXPECT_TRUE(row.hasHeldStep());
    // Button step-10 is slot 9, so the held step is 64 + 9 = 73. Claiming it does not end the
    // hold, which is why a second claim gives the same answer.
    EXPECT_EQ(row.claimHeldStep(), 73);
    EXPECT_EQ(row.claimHeldStep(), 73) << "still held, claimed again";
    // Counted after the claims and before the release, so that the comparison below sees only what
    // the release adds. An unclaimed click would have added a toggle.
    const auto actionsBefore = f.calls.stepActions.size();
    f.input->release(held);
    EXPECT_FALSE(row.hasHeldStep());
    // With nothing held, -1 is the answer, a value that no step index can have.
    EXPECT_EQ(row.claimHeldStep(), -1);
    EXPECT_EQ(f.calls.stepActions.size(), actionsBefore);
}

// Six moves of 10 pixels upwards are each followed by a push of 0 dB. A push that took hold would
// throw the knob back in mid-drag, and the reported volumes would no longer rise from one to the
// next.
TEST(DerevovadTrackComponentInput, AKnobDragIsOneGestureThatKeepsTheUsersValueWhileTheEditorPushes)
{
    RowFixture f;
    auto& row = *f.row;
    auto& volume = f.child<RotarySlider>("volume");
    const auto start = f.centreOf("volume");

    f.pointAt(start);
    f.input->press(start);
    for (int dy = 10; dy <= 60; dy += 10)
    {
        f.input->moveTo(start.translated(0, -dy));
        // The editor's refresh pushes the model's older value and a modulation in the middle of the drag.
        row.setMixValues(0.0f, 5.0f, 0, 0,
                         []
                         {
                             // One bit set for VOLUME marks the knob as modulated, which is what
                             // turns its arc to the accent colour while its value is left alone.
                             ModulationAccumulator m;
                             m.sourceBits[static_cast<size_t>(ModulationDestination::VOLUME)] = 1;
                             return m;
                         }());
    }
    f.input->release(start.translated(0, -60));

    // An empty list would let the loop below pass without a comparison and make back() undefined,
    // so the test stops here in that case.
    ASSERT_FALSE(f.calls.volumes.empty());
    for (size_t i = 1; i < f.calls.volumes.size(); ++i)
        EXPECT_GT(f.calls.volumes[i], f.calls.volumes[i - 1]) << "the knob kept following the mouse";
    EXPECT_GT(volume.getValue(), 1.0);
    EXPECT_NEAR(volume.getValue(), f.calls.volumes.back(), 1.0e-4);
    EXPECT_EQ(volume.getArcColour(), LookAndFeel::accentColour()) << "colours still follow the pushes";
    // The caption shows the pushed volume of 0.0, not the modulated 5.0 and not the value the user
    // has dragged to.
    EXPECT_EQ(volume.getCaption(), "0.0");
    // One begin and one end frame the whole drag, however many values it reported in between.
    EXPECT_EQ(f.calls.gestures,
              (std::vector<std::pair<ModulationDestination, bool>>{{ModulationDestination::VOLUME, true},
                                                                   {ModulationDestination::VOLUME, false}}));

    // Released, the next push sets the knob again.
    row.setMixValues(-6.0f, -6.0f, 0, 0, {});
    // The value is refused only while the drag lasts. With the button up, the same call moves the
    // knob to the model's -6 dB.
    EXPECT_NEAR(volume.getValue(), -6.0, 1.0e-9);

    // A pan drag reports whole values.
    const auto panStart = f.centreOf("pan");
    f.input->drag(panStart, panStart.translated(0, -40), 8);
    ASSERT_FALSE(f.calls.pans.empty());
    // Dragging upwards raises the pan, and a positive value lies to the right.
    EXPECT_GT(f.calls.pans.back(), 0);
    EXPECT_EQ(f.calls.gestures.back(),
              (std::pair<ModulationDestination, bool>{ModulationDestination::PAN, false}));
}

// The row only reports the wish to reset. Its knobs keep their values until the editor answers
// with a new push through setMixValues.
TEST(DerevovadTrackComponentInput, ADoubleClickOrAltRightClickAsksTheEditorToResetAndLeavesTheKnob)
{
    RowFixture f;
    auto& row = *f.row;
    auto& pan = f.child<RotarySlider>("pan");
    // Starting from a pan of 30 makes a reset done by the knob itself visible, since it would
    // leave 0 there.
    row.setMixValues(2.0f, 2.0f, 30, 30, {});

    f.input->doubleClick(f.centreOf("pan"));
    f.input->wait(600);
    f.input->holdKeys(juce::ModifierKeys(alt));
    // The alt key is held through holdKeys and the right button comes as the click's flag. Only
    // the two together ask for a reset; a right click alone is the way to the knob's menu.
    f.input->click(f.centreOf("volume"), right);
    f.input->holdKeys({});
    EXPECT_EQ(f.calls.resets, (std::vector<ModulationDestination>{ModulationDestination::PAN,
                                                                  ModulationDestination::VOLUME}));
    EXPECT_EQ(pan.getValue(), 30.0) << "the editor's refresh sets the value";
    EXPECT_TRUE(f.calls.pans.empty());
}

TEST(DerevovadTrackComponentInput, TheKnobMenuOffersModulationOnceTheEditorDoes)
{
    RowFixture f;
    auto& row = *f.row;
    // No mix values have been pushed to this row yet, so the knob's modulation context is not
    // offered and the right click opens no call-out.
    EXPECT_EQ(f.rightClickForMenu("pan"), nullptr) << "nothing to offer yet";
    f.input->wait(600);

    ModulationAccumulator modulation;
    // Bit 2 marks the third modulator as linked to the pan already. The command sent below picks
    // another one, so its index cannot be confused with this bit.
    modulation.sourceBits[static_cast<size_t>(ModulationDestination::PAN)] = 0b100;
    row.setMixValues(0.0f, 0.0f, 0, 0, modulation);
    auto* panel = panelIn(f.rightClickForMenu("pan"));
    ASSERT_NE(panel, nullptr);
    // Modulator commands count up from firstModulator, so + 1 means the modulator with index 1,
    // and the callback gets the index instead of the command id.
    panel->finishWithCommand(knobMenuCommands::firstModulator + 1);
    EXPECT_TRUE(RowFixture::waitUntilMenuClosed());
    f.input->wait(600);
    // The first panel went away with its call-out, so the pointer is fetched again from a newly
    // opened menu before the second command is sent.
    panel = panelIn(f.rightClickForMenu("pan"));
    ASSERT_NE(panel, nullptr);
    panel->finishWithCommand(knobMenuCommands::clearModulation);
    EXPECT_TRUE(RowFixture::waitUntilMenuClosed());

    EXPECT_EQ(f.calls.modulationsAdded,
              (std::vector<std::pair<ModulationDestination, int>>{{ModulationDestination::PAN, 1}}));
    EXPECT_EQ(f.calls.modulationsCleared, (std::vector<ModulationDestination>{ModulationDestination::PAN}));
    EXPECT_TRUE(f.calls.resets.empty());
}

TEST(DerevovadTrackComponentInput, DestroyingTheRowInTheMiddleOfAKnobDragCallsNothing)
{
    RowFixture f;
    const auto start = f.centreOf("volume");
    f.pointAt(start);
    f.input->press(start);
    f.input->moveTo(start.translated(0, -30));
    // Only the begin has been reported so far. This fixes the starting point: if the drag had not
    // begun, the checks after the destruction would prove nothing.
    ASSERT_EQ(f.calls.gestures.size(), 1u);
    const auto volumesBefore = f.calls.volumes.size();

    // The window goes before the row it was built on, so it never refers to a row that is already
    // gone.
    f.window.reset();
    f.row.reset();
    EXPECT_EQ(f.calls.gestures.size(), 1u) << "no gesture end from the knob's destructor";
    EXPECT_EQ(f.calls.volumes.size(), volumesBefore);
    // The row is assigned inside the argument, so the fixture owns it before the window is built
    // on it. The new row and window also give the pending release somewhere to go, as those that
    // took the press no longer exist.
    f.window = std::make_unique<ComponentWindow>(
        *(f.row = std::make_unique<DerevovadTrackComponent>(7, f.lookAndFeel)), 1500, 122);
    f.input = std::make_unique<SyntheticInput>(f.window->window());
    f.input->release(start);
}

TEST(DerevovadTrackComponentInput, DestroyingTheRowWithAValueEntryOpenCallsNothingAndTouchesNoControlOfIt)
{
    // The entry gives its focus away from its own destructor, after the step buttons are gone. A row
    // renumbered in place has texts still to bring up to its number, which a focus change would do.
    for (const bool renumbered : {false, true})
        for (const juce::String knobName : {"volume", "pan"})
        {
            SCOPED_TRACE(renumbered ? "renumbered" : "as made");
            SCOPED_TRACE(knobName);
            RowFixture f;
            if (renumbered)
                f.row->setTrackNumber(31);
            auto& knob = f.child<RotarySlider>(knobName);
            // A click with the command key held opens the knob's value entry in place of starting
            // a drag.
            f.input->holdKeys(juce::ModifierKeys::commandModifier);
            f.input->click(f.centreOf(knobName));
            f.input->holdKeys({});
            ASSERT_TRUE(knob.isValueEntryOpen());
            // Leaves typed but unconfirmed text in the entry. If taking the row apart confirmed
            // it, the value would turn up in volumes or pans below.
            f.input->key(juce::KeyPress('6', 0, '6'));
            // Without the focus the entry would have none to give away in its destructor, and the
            // case under test would not occur.
            ASSERT_TRUE(knob.getValueEntry()->hasKeyboardFocus(false));
            {
                // A control read after it was freed meets poisoned memory and faults.
                const FreedMemoryPoison poison;
                // Here the row goes while its window still stands, the reverse of the drag test
                // above. The poison covers just this destruction and ends with the block.
                f.row.reset();
            }
            RowFixture::settle();
            EXPECT_TRUE(f.calls.volumes.empty());
            EXPECT_TRUE(f.calls.pans.empty());
            EXPECT_TRUE(f.calls.gestures.empty());
        }
}

TEST(DerevovadTrackComponentInput, PageButtonsShowAndHoldPagesAndTheFollowButtonBringsFollowingBack)
{
    RowFixture f;
    auto& row = *f.row;
    row.setPatternLength(128, 128);
    // A playhead is needed for this test, because a page chosen while nothing plays is shown but
    // not held. Step 10 lies on page index 0.
    row.setPlayheadAndSynthFocus(10, -1, {});

    f.input->click(f.centreOf("page-3"));
    EXPECT_EQ(row.getShownPage(), 2);
    EXPECT_TRUE(row.isPageHeld());

    // The button has two meanings. On a held page it drops the hold and jumps to the playing page;
    // with no hold it switches following on or off, as the next click shows.
    f.input->click(f.centreOf("page-follow"));
    EXPECT_TRUE(row.isPageFollowEnabled()) << "a held page: following comes back, not off";
    EXPECT_FALSE(row.isPageHeld());
    EXPECT_EQ(row.getShownPage(), 0) << "and the playing page shows";
    EXPECT_TRUE(f.child<juce::Button>("page-follow").getToggleState());

    f.input->click(f.centreOf("page-follow"));
    EXPECT_FALSE(row.isPageFollowEnabled());
    EXPECT_EQ(f.child("page-follow").getDescription(), "Not following the playing page; press to follow it");
    // Step 70 lies on page index 2, which covers steps 64 to 95. The page stays at 0 now, and the
    // click below moves it there at once, without waiting for another playhead push.
    row.setPlayheadAndSynthFocus(70, -1, {});
    EXPECT_EQ(row.getShownPage(), 0) << "not following";
    f.input->click(f.centreOf("page-follow"));
    EXPECT_EQ(row.getShownPage(), 2);

    // A press held on the row keeps the page where it is.
    const auto step = f.centreOf("step-05");
    f.pointAt(step);
    f.input->press(step);
    // Step 100 belongs to page index 3, steps 96 to 127. Turning the page under the pressed button
    // would give that button another step before its release.
    row.setPlayheadAndSynthFocus(100, -1, {});
    EXPECT_EQ(row.getShownPage(), 2) << "the page never changes under a press";
    f.input->release(step);
    row.setPlayheadAndSynthFocus(101, -1, {});
    EXPECT_EQ(row.getShownPage(), 3);
}

TEST(DerevovadTrackComponentInput, ThePageMenuOpensAtItsPageAndDropsChoicesForPagesThatChanged)
{
    RowFixture f;
    auto& row = *f.row;
    row.setPatternLength(128, 128);

    auto* panel = panelIn(f.rightClickForMenu("page-3"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getHeaderText(), "TRACK 07  /  PAGE 3");
    EXPECT_EQ(findById(*panel, "velkora-menu-search"), nullptr);
    // Nothing has been copied yet, so the paste item says why it cannot be used. The same item is
    // read again below, once the fixture reports a copied page.
    EXPECT_EQ(panel->getRightHandText(1), "No page copied yet");
    panel->finishWithCommand(1);
    EXPECT_TRUE(RowFixture::waitUntilMenuClosed());
    EXPECT_EQ(f.calls.pageActions,
              (std::vector<std::pair<int, TrackPageMenuAction>>{{2, TrackPageMenuAction::copyPage}}));
    EXPECT_EQ(row.getShownPage(), 0) << "a right click shows no page";

    // TR LENGTH shortened to two pages while the menu of page 3 is open: CLEAR PAGE clears nothing.
    f.calls.pageClipboard = true;
    f.input->wait(600);
    panel = panelIn(f.rightClickForMenu("page-3"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getRightHandText(1), "Paste the copied page here, replacing this page");
    // Going from four pages to two raises the layout revision and removes page index 2, the page
    // this menu was opened for. Its answer is therefore stale by the time it is given.
    row.setPatternLength(64, 64);
    panel->finishWithCommand(3);
    EXPECT_TRUE(RowFixture::waitUntilMenuClosed());
    EXPECT_EQ(f.calls.pageActions.size(), 1u);

    // Direct answers: the revision, the page range, the ids and the row's lifetime decide.
    const juce::Component::SafePointer<DerevovadTrackComponent> safe(&row);
    // Read after the shortening, so it is the current revision, and valid pages are now 0 and 1.
    const int revision = row.getLayoutRevision();
    // The arguments are page, revision and command. Only this first call passes: it pastes on page
    // 1. The next four fall to an old revision, a page past the end, an unknown command 4, and 0,
    // which names no command. One action is added, making two.
    DerevovadTrackComponent::applyPageMenuCommand(safe, 1, revision, 2);
    DerevovadTrackComponent::applyPageMenuCommand(safe, 1, revision - 1, 3);
    DerevovadTrackComponent::applyPageMenuCommand(safe, 2, revision, 3);
    DerevovadTrackComponent::applyPageMenuCommand(safe, 0, revision, 4);
    DerevovadTrackComponent::applyPageMenuCommand(safe, 0, revision, 0);
    EXPECT_EQ(f.calls.pageActions.back(),
              (std::pair<int, TrackPageMenuAction>{1, TrackPageMenuAction::pastePage}));
    EXPECT_EQ(f.calls.pageActions.size(), 2u);

    // A page that is not shown opens no menu.
    row.showPageMenu(5);
    row.showPageMenu(-1);
    RowFixture::settle();
    EXPECT_EQ(findShownCallout(), nullptr);

    // The SafePointer turns null when the row is destroyed. The commands below would be valid on a
    // living row, so only the null pointer can be what stops them.
    f.window.reset();
    f.row.reset();
    DerevovadTrackComponent::applyPageMenuCommand(safe, 0, revision, 1);
    DerevovadTrackComponent::applyPatternFillCommand(safe, 1);
    DerevovadTrackComponent::applyPlaybackModeCommand(safe, 1);
    DerevovadTrackComponent::applyAddTrackCommand(safe, 1);
    EXPECT_EQ(f.calls.pageActions.size(), 2u);
    EXPECT_TRUE(f.calls.fills.empty() && f.calls.playbackModes.empty() && f.calls.mutations.empty());
}

TEST(DerevovadTrackComponentInput, FillPlayModeAndAddTrackMenusSendTheirChoices)
{
    RowFixture f;
    auto& row = *f.row;
    row.setPlaybackMode(PlaybackMode::random);

    auto* panel = panelIn(f.clickForMenu("pattern-fill"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getHeaderText(), "FILL");
    panel->finishWithCommand(6);
    EXPECT_TRUE(RowFixture::waitUntilMenuClosed());
    EXPECT_EQ(f.calls.fills, (std::vector<PatternFillPreset>{PatternFillPreset::random}));

    f.input->wait(600);
    panel = panelIn(f.rightClickForMenu("playback-mode"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getHeaderText(), "PLAY MODE");
    panel->finishWithCommand(4);
    EXPECT_TRUE(RowFixture::waitUntilMenuClosed());
    EXPECT_EQ(f.calls.playbackModes, (std::vector<PlaybackMode>{PlaybackMode::randomFixed}));
    EXPECT_EQ(f.calls.playbackCycles, 0) << "a right click does not cycle";

    f.input->wait(600);
    panel = panelIn(f.clickForMenu("insert-after"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getHeaderText(), "ADD TRACK");
    panel->finishWithCommand(2);
    EXPECT_TRUE(RowFixture::waitUntilMenuClosed());
    EXPECT_EQ(f.calls.mutations,
              (std::vector<TrackMutationAction>{TrackMutationAction::addSampleTrackAfter}));

    const juce::Component::SafePointer<DerevovadTrackComponent> safe(&row);
    // Command 1 is the one valid id among these four and adds an instrument track. Add-track 3,
    // fill 7 and play mode 0 lie outside their menus and are dropped, so just the mutation count
    // grows, from one to two.
    DerevovadTrackComponent::applyAddTrackCommand(safe, 1);
    DerevovadTrackComponent::applyAddTrackCommand(safe, 3);
    DerevovadTrackComponent::applyPatternFillCommand(safe, 7);
    DerevovadTrackComponent::applyPlaybackModeCommand(safe, 0);
    EXPECT_EQ(f.calls.mutations.back(), TrackMutationAction::addInstrumentTrackAfter);
    EXPECT_EQ(f.calls.mutations.size(), 2u);
    EXPECT_EQ(f.calls.fills.size(), 1u);
    EXPECT_EQ(f.calls.playbackModes.size(), 1u);

    // Without a mutation callback the insert button opens nothing.
    row.onTrackMutation = nullptr;
    f.input->wait(600);
    EXPECT_EQ(f.clickForMenu("insert-after"), nullptr);
}

// Acceptance depends on the track kind, the number of files and the extension. The extension is
// matched without regard to case, as KICK.WAV shows.
TEST(DerevovadTrackComponentInput, OnlyOneSampleFileDroppedOnASampleTrackIsTaken)
{
    RowFixture f;
    auto& row = *f.row;
    const auto where = f.centreOf("step-10");
    const juce::String folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName();
    const auto kick = folder + "/KICK.WAV";

    EXPECT_FALSE(f.input->dropFiles(where, {kick})) << "an instrument track takes nothing";
    row.setSampleTrack(true);
    EXPECT_FALSE(f.input->dropFiles(where, {folder + "/a.wav", folder + "/b.wav"}));
    EXPECT_FALSE(f.input->dropFiles(where, {folder + "/song.mp3"}));
    EXPECT_TRUE(f.calls.dropped.empty());

    EXPECT_TRUE(f.input->dropFiles(where, {kick}));
    ASSERT_EQ(f.calls.dropped.size(), 1u);
    EXPECT_EQ(f.calls.dropped[0].getFullPathName(), kick);

    // A drop that slips past the drag test is still checked.
    row.filesDropped({folder + "/a.wav", folder + "/b.wav"}, 0, 0);
    // Calling filesDropped directly skips the question asked during the drag. Two files on a
    // sample track and then one file on an instrument track are both turned away, so the count
    // stays at 1.
    row.setSampleTrack(false);
    row.filesDropped({kick}, 0, 0);
    EXPECT_EQ(f.calls.dropped.size(), 1u);
}

// The dropped path reaches the processor with the bytes it came with, for the processor to keep or refuse
// whole: a name whose bytes are not well-formed UTF-8 is never cleaned up into another file's path (C0 AF
// decodes to "/", and after the folder's own separator a File would merge the two).
TEST(DerevovadTrackComponentInput, ADroppedPathKeepsItsBytes)
{
    RowFixture f;
    auto& row = *f.row;
    row.setSampleTrack(true);
    const auto where = f.centreOf("step-10");
    const std::string folder = "/tmp/drops";
    for (const std::string name : {"\xC0\xAF b.wav", "kick 90\xB0.wav", "\xED\xA0\x80.wav", "M\xFCller.wav",
                                   "caf\xC3\xA9.wav", "\xF0\x9F\xA5\x81 drum.wav"})
    {
        // The path is joined as a std::string and handed over with its length, so the expected
        // value keeps the raw bytes and can be compared with what comes back.
        const auto path = folder + "/" + name;
        // Cleared for each name, so that entry 0 below belongs to this drop and not to an earlier
        // one.
        f.calls.dropped.clear();
        EXPECT_TRUE(
            f.input->dropFiles(where, {juce::String::fromUTF8(path.data(), static_cast<int>(path.size()))}));
        ASSERT_EQ(f.calls.dropped.size(), 1u);
        EXPECT_EQ(f.calls.dropped[0].getFullPathName().toStdString(), path);
    }
}
