// A track whose number changes keeps its row: what is typed into the row's VOLUME or PAN survives an edit of
// the track list above it, and goes to the track under its new number. A row that scrolls into view takes
// a click at once. A row whose value entry is still open, renumbered or not, in view or not, is taken apart
// cleanly by the editor's closing and by its REMOVE.
#include "editor/frame/TrackRowsEditorFixture.h"

#include <editor/frame/EditorLayout.h>
#include <editor/help/HelpText.h>
#include <editor/lookandfeel/LookAndFeel.h>

#include <support/AllocationCounter.h>
#include <support/MessageLoop.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
class TrackRowRenumberFixture : public TrackRowsEditorFixture
{
protected:
    // Ctrl + click opens the knob's value entry, which takes the text without a Return.
    void typeWithoutReturn(RotarySlider& knob, const juce::String& text)
    {
        input->holdKeys(juce::ModifierKeys::commandModifier);
        input->click(centreInWindow(knob));
        input->holdKeys({});
        ASSERT_TRUE(knob.isValueEntryOpen());
        type(text);
    }

    // The row's button, clicked; the edit it posts runs from the message loop.
    void clickMutation(int track, const juce::String& button, int tracksAfter)
    {
        input->click(centreOf(track, button));
        ASSERT_TRUE(runMessageLoopUntil(
            [this, tracksAfter] { return editor().getNumTrackSessions() == tracksAfter; }, 5000));
    }
};

// Every id and text of a row and its controls that names something, one line per component, depth first.
std::vector<juce::String> namingTexts(juce::Component& row)
{
    std::vector<juce::String> lines;
    std::function<void(juce::Component&)> visit = [&](juce::Component& c)
    {
        auto line = c.getComponentID() + " | " + c.getName() + " | " + c.getTitle() + " | " +
                    c.getDescription() + " | " + c.getHelpText() + " | " +
                    c.getProperties()[helpNoteProperty].toString();
        if (auto* tip = dynamic_cast<juce::TooltipClient*>(&c))
            line << " | " << tip->getTooltip();
        if (auto* button = dynamic_cast<juce::Button*>(&c))
            line << " | " << button->getButtonText();
        lines.push_back(line);
        for (auto* child : c.getChildren())
            visit(*child);
    };
    visit(row);
    return lines;
}
} // namespace

TEST_F(TrackRowRenumberFixture, AValueTypedIntoARowSurvivesTheRenumberingOfItsTrack)
{
    struct Case
    {
        const char* name;
        const char* knob;
        const char* typed;
        const char* button; // on track 1
        int tracksAfter;
        int trackAfter; // where track 3 went
    };
    const Case cases[] = {
        {"VOLUME, remove", "volume", "6", "remove", 2, 1},
        {"VOLUME, duplicate", "volume", "6", "duplicate", 4, 3},
        {"PAN, remove", "pan", "R40", "remove", 2, 1},
        {"PAN, duplicate", "pan", "R40", "duplicate", 4, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        open(3);
        auto* const knob = &child<RotarySlider>(2, c.knob);
        const auto* const keptRow = &row(2);
        ASSERT_NO_FATAL_FAILURE(typeWithoutReturn(*knob, c.typed));

        clickMutation(0, c.button, c.tracksAfter);
        settle();

        const int moved = c.trackAfter;
        ASSERT_EQ(&row(moved), keptRow) << "the track keeps its row";
        EXPECT_EQ(row(moved).getTrackNumber(), moved + 1);
        EXPECT_EQ(&child<RotarySlider>(moved, c.knob), knob) << "the row's controls take the new number";
        ASSERT_TRUE(knob->isValueEntryOpen());
        EXPECT_TRUE(knob->getValueEntry()->hasKeyboardFocus(false));
        EXPECT_EQ(knob->getValueEntry()->getText(), c.typed);

        // The entry hears its Return from a message it posts itself.
        input->key(juce::KeyPress(juce::KeyPress::returnKey));
        ASSERT_TRUE(runMessageLoopUntil([knob] { return !knob->isValueEntryOpen(); }, 5000));
        for (int track = 0; track < c.tracksAfter; ++track)
        {
            SCOPED_TRACE(track);
            const bool typedHere = track == moved;
            if (juce::String(c.knob) == "volume")
                EXPECT_EQ(processor().getTrackVolumeDecibels(track), typedHere ? 6.0f : 0.0f);
            else
                EXPECT_EQ(processor().getTrackPan(track), typedHere ? 40 : 0);
        }
        input.reset();
        window.reset();
        settle();
    }
}

TEST_F(TrackRowRenumberFixture, ARowTheWheelBringsBackIntoViewTakesAClickAtOnce)
{
    struct Case
    {
        const char* name;
        bool widthChange; // the row left out of view waits for its new width
    };
    const Case cases[] = {{"after a duplicate", false}, {"after a duplicate and a width change", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        open(40);
        auto& viewport = editor().getTrackListViewport();
        viewport.setViewPosition(0, row(30).getY());
        settle();
        // The list scrolls itself to the new row, far from the first.
        clickMutation(30, "duplicate", 41);
        ASSERT_FALSE(viewport.getViewArea().intersects(row(0).getBounds()));
        if (c.widthChange)
            window->hostResize(editor().getWidth() + 100, editor().getHeight());
        settle();

        ASSERT_TRUE(wheelListUntil(1.0f, [&viewport] { return viewport.getViewPositionY() == 0; }));

        // No message loop between the wheel and the click.
        const auto before = processor().getEnabledSteps(0);
        ASSERT_FALSE(before.contains(0));
        input->click(centreOf(0, "step-01"));
        EXPECT_TRUE(runMessageLoopUntil([this] { return processor().getEnabledSteps(0).contains(0); }, 5000));
        EXPECT_EQ(row(0).getWidth(), editor().getTrackListContent().getWidth());
        input.reset();
        window.reset();
        settle();
    }
}

TEST_F(TrackRowRenumberFixture, ARenumberedRowNamesItsNewNumberAsARowMadeForItDoes)
{
    struct Case
    {
        const char* name;
        TrackMutationAction action;
        int tracksAfter;
    };
    const Case cases[] = {
        {"duplicate", TrackMutationAction::duplicateTrack, 41},
        {"insert", TrackMutationAction::addInstrumentTrackAfter, 41},
        {"remove", TrackMutationAction::removeTrack, 39},
    };
    LookAndFeel lookAndFeel;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        open(40);
        auto& viewport = editor().getTrackListViewport();
        const int last = c.tracksAfter - 1;
        const auto* const keptRow = &row(39);
        row(0).onTrackMutation(c.action);
        ASSERT_TRUE(
            runMessageLoopUntil([&] { return editor().getNumTrackSessions() == c.tracksAfter; }, 5000));
        settle();
        ASSERT_EQ(&row(last), keptRow) << "the last track keeps its row";

        // A row in view at once, one out of view when a control of it takes the keyboard focus, the last
        // when it scrolls into view.
        const int focused = 30;
        for (const int track : {2, focused, last})
        {
            SCOPED_TRACE(track);
            if (track != 2)
                ASSERT_FALSE(viewport.getViewArea().intersects(row(track).getBounds()));
            if (track == focused)
            {
                auto& number = child(focused, "number");
                number.grabKeyboardFocus();
                ASSERT_TRUE(number.hasKeyboardFocus(false));
                ASSERT_FALSE(viewport.getViewArea().intersects(row(focused).getBounds()));
            }
            if (track == last)
                viewport.setViewPosition(0, row(last).getY());
            DerevovadTrackComponent made(track + 1, lookAndFeel);
            const auto expected = namingTexts(made);
            const auto actual = namingTexts(row(track));
            ASSERT_EQ(actual.size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i)
                EXPECT_EQ(actual[i], expected[i]);
        }
        input.reset();
        window.reset();
        settle();
    }
}

TEST_F(TrackRowRenumberFixture, ARowWithItsValueEntryOpenIsTakenApartCleanly)
{
    // Where the row is when it goes. The entry holds the keyboard focus throughout: neither the wheel nor
    // the row buttons take it.
    enum class Place
    {
        inView,
        scrolledAway,        // the list wheeled to its top
        renumbered,          // DUPLICATE on track 1 while the row shows
        renumberedOutOfView, // the list wheeled to its top, then DUPLICATE on track 1
        scrolledBack,        // renumbered out of view, then wheeled back into view
    };
    struct Case
    {
        const char* name;
        Place place;
        bool remove; // the row's REMOVE before the editor closes
        EditorWindow::CloseOrder closeOrder = EditorWindow::CloseOrder::offScreenFirst;
    };
    const Case cases[] = {
        {"in view, editor closed", Place::inView, false},
        {"scrolled away, editor closed", Place::scrolledAway, false},
        {"renumbered, editor closed", Place::renumbered, false},
        {"renumbered out of view, editor closed", Place::renumberedOutOfView, false},
        {"renumbered and scrolled back, editor closed", Place::scrolledBack, false},
        {"in view, removed", Place::inView, true},
        {"renumbered, removed", Place::renumbered, true},
        {"renumbered and scrolled back, removed", Place::scrolledBack, true},
        {"in view, editor closed while showing", Place::inView, false,
         EditorWindow::CloseOrder::whileShowing},
        {"renumbered out of view, editor closed while showing", Place::renumberedOutOfView, false,
         EditorWindow::CloseOrder::whileShowing},
    };
    for (const auto& c : cases)
        for (const juce::String knobName : {"volume", "pan"})
        {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(knobName);
            open(40);
            auto& viewport = editor().getTrackListViewport();
            const bool farDown = c.place != Place::inView && c.place != Place::renumbered;
            const bool renumbered = c.place != Place::inView && c.place != Place::scrolledAway;
            int track = farDown ? 29 : 2;
            if (farDown)
            {
                viewport.setViewPosition(0, row(track).getY());
                settle();
            }
            auto* const knob = &child<RotarySlider>(track, knobName);
            auto* const entryRow = &row(track);
            ASSERT_NO_FATAL_FAILURE(typeWithoutReturn(*knob, knobName == "volume" ? "6" : "R40"));
            // The list follows the entry's focus once, at a refresh; the user scrolls away after it.
            settle();

            if (farDown)
                ASSERT_TRUE(wheelListUntil(1.0f, [&viewport] { return viewport.getViewPositionY() == 0; }));
            if (renumbered)
            {
                ASSERT_NO_FATAL_FAILURE(clickMutation(0, "duplicate", 41));
                ++track;
            }
            if (c.place == Place::scrolledBack)
                ASSERT_TRUE(wheelListUntil(
                    -1.0f, [&] { return viewport.getViewArea().contains(entryRow->getBounds()); }));
            settle();
            ASSERT_EQ(&row(track), entryRow);
            ASSERT_EQ(entryRow->getTrackNumber(), track + 1);
            ASSERT_EQ(viewport.getViewArea().intersects(entryRow->getBounds()),
                      c.place == Place::inView || c.place == Place::renumbered ||
                          c.place == Place::scrolledBack);
            ASSERT_TRUE(knob->isValueEntryOpen());
            ASSERT_TRUE(knob->getValueEntry()->hasKeyboardFocus(false));

            if (c.remove)
                ASSERT_NO_FATAL_FAILURE(clickMutation(track, "remove", editor().getNumTrackSessions() - 1));
            {
                // A control read after it was freed meets poisoned memory and faults.
                const FreedMemoryPoison poison;
                input.reset();
                window->closeEditor(c.closeOrder);
            }
            settle();

            // The typed value reached no track.
            for (int i = 0; i < processor().getTrackCount(); ++i)
            {
                SCOPED_TRACE(i);
                EXPECT_EQ(processor().getTrackVolumeDecibels(i), 0.0f);
                EXPECT_EQ(processor().getTrackPan(i), 0);
            }
            window.reset();
            settle();
        }
}
