// The inspector's OUTPUT menu on a real processor: what it lists of the requested buses and the host's
// activations, a choice routing the selected track in one undo step, NEW OUTPUT up to the fixed pool,
// and an answer that comes after another track was selected.
#include "editor/harness/ComponentSearch.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <editor/menus/MenuPanel.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>

#include <gtest/gtest.h>

#include <memory>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
class OutputMenuFixture : public testing::Test
{
protected:
    OutputMenuFixture()
    {
        window = std::make_unique<EditorWindow>(ProjectSpec::withInstrumentTracks(2));
        input = std::make_unique<SyntheticInput>(window->editor());
        editor().selectTrack(0);
        window->tick();
    }
    ~OutputMenuFixture() override
    {
        if (auto* box = findShownCallout())
            box->dismiss();
        waitUntilNoCallout();
        input.reset();
        window.reset();
        runMessageLoopUntilPostedMarkerRuns();
    }

    PluginEditor& editor() { return window->editor(); }
    PluginProcessor& processor() { return window->processor(); }
    std::size_t historyEntries()
    {
        processor().flushPendingHistoryCapture();
        return processor().getHistory().census().entryIds.size();
    }

    MenuPanel* openMenu()
    {
        auto* button = findById<juce::Component>(editor(), "inspector-audio-output");
        if (button == nullptr || !button->isShowing())
            return nullptr;
        const auto position = centreInWindow(*button);
        focusAndPointAt(editor(), position);
        input->wait(600);
        input->click(position);
        if (!runMessageLoopUntil([] { return findShownCallout() != nullptr; }, messageLoopEventTimeoutMs))
            return nullptr;
        return findById<MenuPanel>(*waitForFocusedCallout(), "velkora-menu-panel");
    }
    static juce::StringArray rowNames(MenuPanel& panel)
    {
        juce::StringArray names;
        for (int row = 0; row < panel.getNumRows(); ++row)
            names.add(panel.getNameForRow(row));
        return names;
    }
    // A mouse click on the row of this accessible name ("Disabled, " and "Checked, " lead the text where
    // they apply), as the user chooses; a disabled row takes none.
    static void clickRow(MenuPanel& panel, const juce::String& text)
    {
        auto* list = findById<juce::ListBox>(panel, "velkora-menu-list");
        auto* box = findShownCallout();
        ASSERT_NE(list, nullptr);
        ASSERT_NE(box, nullptr);
        const int row = rowNames(panel).indexOf(text);
        ASSERT_GE(row, 0) << text;
        list->scrollToEnsureRowIsOnscreen(row);
        SyntheticInput boxInput(*box);
        boxInput.click(box->getLocalPoint(list, list->getRowPosition(row, true).getCentre()));
        runMessageLoopUntilPostedMarkerRuns();
    }
    void finish(MenuPanel& panel, int id)
    {
        panel.finishWithCommand(id);
        ASSERT_TRUE(waitUntilNoCallout());
    }

    std::unique_ptr<EditorWindow> window;
    std::unique_ptr<SyntheticInput> input;
};
} // namespace

TEST_F(OutputMenuFixture, TwoRequestedBusesWithTheSecondInactiveListItUnavailableAndNewOutputNext)
{
    ASSERT_TRUE(processor().assignTrackToNewOutput(1)); // track 2 claims OUT 1; the host has not activated it
    ASSERT_EQ(processor().getRequestedOutputBusCount(), 2);
    ASSERT_FALSE(processor().isOutputBusActive(1));
    window->tick();

    auto* panel = openMenu();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getHeaderText(), "OUTPUT");
    EXPECT_EQ(rowNames(*panel).joinIntoString(" | "), "Checked, MAIN | Disabled, OUT 1 / UNAVAILABLE | NEW OUTPUT");

    clickRow(*panel, "Disabled, OUT 1 / UNAVAILABLE");
    EXPECT_FALSE(panel->isFinished()) << "an unavailable bus cannot be chosen";
    // Even when such an answer arrives, the bus is checked again.
    const auto entries = historyEntries();
    finish(*panel, 2);
    EXPECT_EQ(processor().getTrackAudioOutput(0), 0);
    EXPECT_EQ(historyEntries(), entries);

    // NEW OUTPUT is id 3: the next bus of the pool, as one undo step.
    panel = openMenu();
    ASSERT_NE(panel, nullptr);
    clickRow(*panel, "NEW OUTPUT");
    ASSERT_TRUE(waitUntilNoCallout());
    EXPECT_EQ(processor().getRequestedOutputBusCount(), 3);
    EXPECT_EQ(processor().getTrackAudioOutput(0), 2);
    EXPECT_EQ(historyEntries(), entries + 1);
}

TEST_F(OutputMenuFixture, AnActiveBusRoutesTheTrackInOneUndoStepWhileAnAnswerForAnotherSelectionIsDropped)
{
    ASSERT_TRUE(processor().assignTrackToNewOutput(1));
    // The host enables OUT 1 (outside VST 3 an enabled bus is an active one).
    ASSERT_TRUE(processor().getBus(false, 1)->enable(true));
    ASSERT_TRUE(processor().isOutputBusActive(1));
    window->tick();

    // The answer comes after the user selected the other track and came back.
    auto* panel = openMenu();
    ASSERT_NE(panel, nullptr);
    editor().selectTrack(1);
    editor().selectTrack(0);
    const auto entries = historyEntries();
    finish(*panel, 2);
    EXPECT_EQ(processor().getTrackAudioOutput(0), 0);
    EXPECT_EQ(historyEntries(), entries);

    panel = openMenu();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(rowNames(*panel).joinIntoString(" | "), "Checked, MAIN | OUT 1 | NEW OUTPUT");
    clickRow(*panel, "OUT 1");
    ASSERT_TRUE(waitUntilNoCallout());
    EXPECT_EQ(processor().getTrackAudioOutput(0), 1);
    EXPECT_EQ(historyEntries(), entries + 1);
    ASSERT_TRUE(processor().undo());
    EXPECT_EQ(processor().getTrackAudioOutput(0), 0);
}

TEST_F(OutputMenuFixture, OnceEveryBusOfThePoolIsClaimedNewOutputIsDisabled)
{
    while (processor().getRequestedOutputBusCount() < processor().getBusCount(false))
        ASSERT_TRUE(processor().assignTrackToNewOutput(1));
    ASSERT_EQ(processor().getRequestedOutputBusCount(), 16);
    window->tick();

    auto* panel = openMenu();
    ASSERT_NE(panel, nullptr);
    const auto names = rowNames(*panel);
    EXPECT_EQ(names[15], "Disabled, OUT 15 / UNAVAILABLE");
    EXPECT_EQ(names[names.size() - 1], "Disabled, NEW OUTPUT");
    clickRow(*panel, "Disabled, NEW OUTPUT");
    EXPECT_FALSE(panel->isFinished());
    const auto entries = historyEntries();
    finish(*panel, 17);
    EXPECT_EQ(processor().getRequestedOutputBusCount(), 16);
    EXPECT_EQ(processor().getTrackAudioOutput(0), 0);
    EXPECT_EQ(historyEntries(), entries);
}
