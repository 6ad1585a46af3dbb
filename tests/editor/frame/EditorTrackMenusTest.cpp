// The step, track and MIDI input menus as the user opens them with real right clicks and chooses in their
// call-outs: what each shows for the model, what a choice does, results that arrive after the track list
// moved, and a clear that waits for a busy engine without keeping the message thread spinning.
#include "editor/harness/ComponentSearch.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"
#include "editor/inspector/InspectorPanelTestSupport.h"

#include <editor/menus/MenuPanel.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>
#include <support/TrackEngineEditTestAccess.h>

#include <gtest/gtest.h>

#include <memory>

using namespace velkora;
using namespace velkora::editortest;

namespace
{

MenuPanel* shownPanel()
{
    auto* box = findShownCallout();
    return box != nullptr ? findById<MenuPanel>(*box, "velkora-menu-panel") : nullptr;
}

// What the rows read as (disabled and ticked rows say so), separators left out.
juce::StringArray rowNames(MenuPanel& panel)
{
    juce::StringArray names;
    for (int row = 0; row < panel.getNumRows(); ++row)
        if (const auto name = panel.getNameForRow(row); name != "Separator")
            names.add(name);
    return names;
}

class TrackMenusFixture : public testing::Test
{
protected:
    void open(int tracks)
    {
        window = std::make_unique<EditorWindow>(ProjectSpec::withInstrumentTracks(tracks));
        window->tick();
        input = std::make_unique<SyntheticInput>(editor());
    }

    ~TrackMenusFixture() override
    {
        if (auto* box = findShownCallout())
            box->dismiss();
        waitUntilNoCallout();
    }

    PluginEditor& editor() { return window->editor(); }
    PluginProcessor& processor() { return window->processor(); }
    // Undo steps made so far; a capture still waiting (for a calm spell or an idle child) counts.
    std::size_t entryCount()
    {
        runMessageLoopUntilPostedMarkerRuns();
        processor().flushPendingHistoryCapture();
        return processor().getHistory().census().entryIds.size();
    }

    static juce::String two(int number) { return juce::String(number).paddedLeft('0', 2); }

    // A right click on a control of a track row; the menu panel it opened, if any.
    MenuPanel* rightClick(int track, const juce::String& control)
    {
        auto* target = findById(editor(), "track-" + two(track + 1) + "-" + control);
        if (target == nullptr)
            return nullptr;
        const auto at = centreInWindow(*target);
        focusAndPointAt(editor(), at);
        input->click(at, rightButton);
        return waitForPanel({});
    }

    // The next shown panel, with this header when one is given.
    static MenuPanel* waitForPanel(const juce::String& header)
    {
        runMessageLoopUntil(
            [header]
            {
                auto* panel = shownPanel();
                return panel != nullptr && (header.isEmpty() || panel->getHeaderText() == header);
            },
            messageLoopEventTimeoutMs);
        waitForFocusedCallout(); // the focusing message
        auto* panel = shownPanel();
        return panel != nullptr && (header.isEmpty() || panel->getHeaderText() == header) ? panel : nullptr;
    }

    // Clicks the row that reads so, as the user does, and lets the choice arrive.
    static void choose(MenuPanel& panel, const juce::String& name)
    {
        int row = 0;
        while (row < panel.getNumRows() && panel.getNameForRow(row) != name)
            ++row;
        ASSERT_LT(row, panel.getNumRows()) << name;
        auto* box = findShownCallout();
        ASSERT_NE(box, nullptr);
        auto* list = findById<juce::ListBox>(panel, "velkora-menu-list");
        const auto at = box->getLocalPoint(list, list->getRowPosition(row, true).getCentre());
        focusAndPointAt(*box, at);
        SyntheticInput(*box).click(at);
        runMessageLoopUntilPostedMarkerRuns(); // the choice, and the closing of the menu
    }

    std::unique_ptr<EditorWindow> window;
    std::unique_ptr<SyntheticInput> input;
};
} // namespace

TEST_F(TrackMenusFixture, TheStepMenuShowsTheStepAndItsChoicesEditIt)
{
    open(2);

    auto* panel = rightClick(0, "step-05");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getHeaderText(), "TRACK 01  /  STEP 5");
    EXPECT_EQ(findById(*findShownCallout(), "velkora-menu-search"), nullptr);
    EXPECT_EQ(rowNames(*panel),
              juce::StringArray({"ENABLE", "SELECT", "Disabled, EDIT SYNTH", "Disabled, CLEAR ALL",
                                 "Disabled, CLEAR INTERNAL PARAMS", "Disabled, CLEAR SYNTH PARAMS", "COPY ALL",
                                 "COPY INTERNAL PARAMS", "COPY SYNTH PARAMS", "Disabled, PASTE"}));
    choose(*panel, "COPY INTERNAL PARAMS");
    ASSERT_TRUE(waitUntilNoCallout());

    panel = rightClick(0, "step-07");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getHeaderText(), "TRACK 01  /  STEP 7");
    EXPECT_TRUE(rowNames(*panel).contains("PASTE INTERNAL PARAMS")) << rowNames(*panel).joinIntoString("|");
    const auto entries = entryCount();
    choose(*panel, "ENABLE");
    EXPECT_TRUE(processor().isStepEnabled(0, 6));
    EXPECT_EQ(entryCount(), entries + 1);
    ASSERT_TRUE(waitUntilNoCallout());

    panel = rightClick(0, "step-07");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(rowNames(*panel)[0], "DISABLE");
    EXPECT_EQ(rowNames(*panel)[3], "CLEAR ALL") << "an enabled step can be cleared";
    choose(*panel, "CLEAR ALL");
    EXPECT_FALSE(processor().isStepEnabled(0, 6));
    EXPECT_EQ(entryCount(), entries + 2);
    ASSERT_TRUE(waitUntilNoCallout());

    // No menu for a step that is not on the shown page, nor for a step or track out of range.
    editor().showStepContextMenu(0, 40);
    editor().showStepContextMenu(0, 256);
    editor().showStepContextMenu(2, 4);
    runMessageLoopUntilPostedMarkerRuns();
    EXPECT_EQ(findShownCallout(), nullptr);

    // A result for a view that moved since the menu opened does nothing.
    const auto stamp = processor().getTopologyStamp();
    ASSERT_TRUE(processor().insertInstrumentTrack(1));
    window->tick();
    editor().applyStepMenuCommand(0, 9, 1, stamp);
    EXPECT_FALSE(processor().isStepEnabled(0, 9));
}

TEST_F(TrackMenusFixture, TheTrackMenuShowsTheMidiInputAndItsMenuSetsTheChannel)
{
    open(2);
    ASSERT_TRUE(processor().setTrackMidiInputChannel(1, 3));
    processor().setStepEnabled(1, 2, true);

    auto* panel = rightClick(1, "number");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getHeaderText(), "TRACK 02");
    EXPECT_EQ(rowNames(*panel),
              juce::StringArray({"CLEAR ALL", "Disabled, CLEAR INTERNAL PARAMS", "Disabled, CLEAR SYNTH PARAMS",
                                 "COPY TRACK PARAMS", "COPY STEPS", "Disabled, PASTE", "MIDI IN: 3"}));
    choose(*panel, "MIDI IN: 3");

    panel = waitForPanel("MIDI INPUT");
    ASSERT_NE(panel, nullptr);
    const auto names = rowNames(*panel);
    ASSERT_EQ(names.size(), 17);
    EXPECT_EQ(names[0], "OFF");
    EXPECT_EQ(names[3], "Checked, 3") << "id 4";
    EXPECT_EQ(names.joinIntoString("|").indexOf("Checked"), names.joinIntoString("|").indexOf("Checked, 3"));
    choose(*panel, "5");
    EXPECT_EQ(processor().getTrackMidiInputChannel(1), 5);
    ASSERT_TRUE(waitUntilNoCallout());

    // Track 1 has no MIDI input: its item reads OFF, and OFF is the ticked entry of its MIDI menu.
    panel = rightClick(0, "number");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(rowNames(*panel)[6], "MIDI IN: OFF");
    EXPECT_EQ(rowNames(*panel)[0], "Disabled, CLEAR ALL") << "nothing to clear";
}

TEST_F(TrackMenusFixture, ATrackInsertedWhileTheTrackMenuIsOpenMakesItsResultDoNothing)
{
    open(2);
    processor().setStepEnabled(0, 4, true);

    auto* panel = rightClick(0, "number");
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(processor().insertInstrumentTrack(0));
    const auto entries = entryCount();
    choose(*panel, "CLEAR ALL");
    EXPECT_TRUE(processor().isStepEnabled(0, 4));
    EXPECT_EQ(entryCount(), entries);

    // Nor does one that arrives for the MIDI menu of a list that moved since.
    const auto stamp = processor().getTopologyStamp();
    window->tick();
    ASSERT_TRUE(processor().removeTrack(1));
    window->tick();
    editor().applyMidiInputMenuResult(0, 5, stamp);
    EXPECT_EQ(processor().getTrackMidiInputChannel(0), 0);
}

TEST_F(TrackMenusFixture, AClearThatTheBusyEngineRefusesWaitsAndRunsOncePerTickUntilTheEngineIsFree)
{
    open(1);
    auto& engine = *processor().getTrackRuntime(0)->engine;
    processor().setStepEnabled(0, 1, true);
    ASSERT_TRUE(processor().setStepParameter(0, StepParameterKind::velocity, [] {
        StepMask mask;
        mask.add(1);
        return mask;
    }(), 30));
    TrackEngineEditTestAccess(engine).setBusy(true);
    const auto entries = entryCount();
    auto& session = editor().sessionForTrack(0)->editorSession;

    auto* panel = rightClick(0, "number");
    ASSERT_NE(panel, nullptr);
    choose(*panel, "CLEAR INTERNAL PARAMS");
    EXPECT_TRUE(session.trackCommandPending);
    EXPECT_EQ(session.pendingTrackCommand, 2);
    EXPECT_FALSE(editor().isUpdatePending()) << "the refusal asks for no update of its own";

    for (int tick = 0; tick < 5; ++tick)
    {
        window->tick();
        EXPECT_TRUE(session.trackCommandPending);
        EXPECT_FALSE(editor().isUpdatePending()) << "tick " << tick << ": one update per tick, no more";
    }
    EXPECT_FALSE(processor().getStepsWithOverrides(0).isEmpty());
    EXPECT_EQ(entryCount(), entries);

    TrackEngineEditTestAccess(engine).setBusy(false);
    window->tick();
    EXPECT_FALSE(session.trackCommandPending);
    EXPECT_TRUE(processor().getStepsWithOverrides(0).isEmpty());
    EXPECT_TRUE(processor().isStepEnabled(0, 1)) << "internal values only";
    EXPECT_EQ(entryCount(), entries + 1);

    // A clear with nothing to clear is not kept.
    editor().applyTrackMenuResult(0, 2, processor().getTopologyStamp());
    EXPECT_FALSE(session.trackCommandPending);
}

TEST_F(TrackMenusFixture, MenuClearsOfTheSelectedStepShowInTheInspectorAtOnce)
{
    open(1);
    editor().selectSingleStep(0, 4);
    // Without its refresh timer the inspector shows a change only when the menu's result refreshes it.
    static_cast<juce::Timer&>(editor()).stopTimer();
    const auto& shown = InspectorDisplayPanelTestAccess::shownState(editor().getInspector());
    StepMask step;
    step.add(4);

    for (const char* control : {"step-05", "number"})
    {
        ASSERT_TRUE(processor().setStepParameter(0, StepParameterKind::note, step, 72));
        window->tick();
        ASSERT_TRUE(shown.noteOverridden) << control;

        auto* panel = rightClick(0, control);
        ASSERT_NE(panel, nullptr) << control;
        choose(*panel, "CLEAR INTERNAL PARAMS");
        ASSERT_TRUE(waitUntilNoCallout());
        EXPECT_TRUE(processor().getStepsWithOverrides(0).isEmpty()) << control;
        EXPECT_EQ(shown.step, 4) << control;
        EXPECT_FALSE(shown.noteOverridden) << control << "'s menu left the inspector behind";
    }
}
