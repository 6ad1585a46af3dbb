// The editor's file dialogs, shown for real, open over the editor and wholly on its screen. JUCE centres
// its dialog on the active top-level window, which may be another window of the process anywhere on the
// screen (a child's editor window, say), and the dialog is widened for its side panel afterwards. So each
// case makes a window at one edge of the screen active, puts the editor somewhere, and opens both dialogs
// from the source buttons.
#include "editor/harness/ChildEditorWindows.h"
#include "editor/harness/ComponentSearch.h"
#include "editor/harness/FileDialogs.h"
#include "editor/harness/ServerInput.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <support/FixtureSynthLoad.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>
#include <support/ScopedHostingClock.h>
#include <support/ScopedQuarantineDirectory.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
using Point = juce::Point<int>;
using Area = juce::Rectangle<int>;

// Where a window goes: its top left for the user area and its size.
struct Place
{
    const char* name;
    Point (*topLeft)(Area area, Point size);
};

// The other window, against each edge of the screen at the middle of that edge.
const Place edges[] = {
    {"left edge",
     [](Area a, Point s) {
         return Point{a.getX(), a.getCentreY() - s.y / 2};
     }},
    {"right edge",
     [](Area a, Point s) {
         return Point{a.getRight() - s.x, a.getCentreY() - s.y / 2};
     }},
    {"top edge",
     [](Area a, Point s) {
         return Point{a.getCentreX() - s.x / 2, a.getY()};
     }},
    {"bottom edge",
     [](Area a, Point s) {
         return Point{a.getCentreX() - s.x / 2, a.getBottom() - s.y};
     }},
};

// The editor: a third off the screen still leaves room for a dialog's centre over what shows.
const Place editorPlaces[] = {
    {"centred", [](Area a, Point s) { return a.getCentre() - s / 2; }},
    {"in the bottom right corner", [](Area a, Point s) { return a.getBottomRight() - s; }},
    {"a third off the right",
     [](Area a, Point s) {
         return Point{a.getRight() - s.x * 2 / 3, a.getY() + 100};
     }},
    {"a third off the left and the bottom",
     [](Area a, Point s) {
         return Point{a.getX() - s.x / 3, a.getBottom() - s.y * 2 / 3};
     }},
};

struct Dialog
{
    int track;
    const char* title;
};
const Dialog dialogs[] = {{0, "Choose a sample"}, {1, "Choose a VST3 instrument"}};

Point sizeOf(const juce::Component& window)
{
    return {window.getWidth(), window.getHeight()};
}

// A sample track, an instrument track for the instrument dialog and one for Fixture Synth.
ProjectSpec dialogProject()
{
    ProjectSpec project;
    project.tracks = {TrackSpec{TrackSpec::Kind::sample, {}, writeTestSample("dialog-placement")},
                      TrackSpec{}, TrackSpec{}};
    return project;
}

Area userArea()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
}

class FileDialogPlacement : public testing::Test
{
protected:
    // The editor as large as its limits let it be, so that it covers much of the screen.
    void open()
    {
        window = std::make_unique<EditorWindow>(dialogProject());
        window->hostResize(PluginEditor::maximumWidth, PluginEditor::maximumHeight);
        runMessageLoopUntilPostedMarkerRuns();
        input = std::make_unique<SyntheticInput>(editor());
        ASSERT_EQ(juce::Desktop::getInstance().getDisplays().displays.size(), 1);
        area = userArea();
    }

    PluginEditor& editor() { return window->editor(); }

    // Fixture Synth's editor on the third track, in the window the editor opens for it.
    HostedEditorWindow* openChildWindow()
    {
        if (!loadFixtureSynthOnTrack(window->processor(), 2))
            return nullptr;
        runMessageLoopUntilPostedMarkerRuns(); // what the load posted
        clock = std::make_unique<ScopedHostingClock>(juce::Time::getMillisecondCounterHiRes());
        return openRevealedChildWindow(*window, *clock, 2);
    }

    // With the other window at each edge and the editor at each place, both dialogs open over what shows
    // of the editor and wholly within the screen's user area.
    void expectEveryDialogOverTheEditor(juce::TopLevelWindow& other)
    {
        for (const auto& edge : edges)
            for (const auto& place : editorPlaces)
                for (const auto& dialog : dialogs)
                {
                    SCOPED_TRACE(std::string(dialog.title) + ", the active window at the " + edge.name +
                                 ", the editor " + place.name);
                    other.setTopLeftPosition(edge.topLeft(area, sizeOf(other)));
                    editor().setTopLeftPosition(place.topLeft(area, sizeOf(editor())));
                    ASSERT_TRUE(makeActive(other));
                    const auto shown = openDialog(dialog);
                    ASSERT_TRUE(shown.has_value());
                    const auto visibleEditor = editor().getScreenBounds().getIntersection(area);
                    EXPECT_TRUE(area.contains(*shown))
                        << "dialog " << shown->toString() << ", user area " << area.toString();
                    EXPECT_TRUE(visibleEditor.contains(shown->getCentre()))
                        << "dialog " << shown->toString() << ", editor shown at " << visibleEditor.toString();
                }
    }

    // JUCE centres a dialog on the window it found active the last time it checked.
    static bool makeActive(juce::TopLevelWindow& other)
    {
        other.toFront(true);
        deliverQueuedReports(other);
        return runMessageLoopUntil([&other]
                                   { return juce::TopLevelWindow::getActiveTopLevelWindow() == &other; },
                                   messageLoopEventTimeoutMs);
    }

    // Clicks the track's source button and returns the screen bounds of the dialog it opened, which it
    // then cancels; nothing when no dialog of that title showed or it did not close.
    std::optional<Area> openDialog(const Dialog& dialog)
    {
        const auto id = "track-" + juce::String(dialog.track + 1).paddedLeft('0', 2) + "-plugin-name";
        auto* source = findById<juce::Button>(editor(), id);
        if (source == nullptr)
            return std::nullopt;
        input->wait(600); // never a double click
        input->click(centreInWindow(*source));
        if (!runMessageLoopUntil([] { return findShownFileDialog() != nullptr; }, messageLoopEventTimeoutMs))
            return std::nullopt;
        auto* shown = findShownFileDialog();
        const auto bounds = shown->getScreenBounds();
        const bool titled = shown->getName() == dialog.title;
        shown->exitModalState(0);
        if (!runMessageLoopUntil([] { return findShownFileDialog() == nullptr; },
                                 messageLoopEventTimeoutMs) ||
            !titled)
            return std::nullopt;
        return bounds;
    }

    ScopedQuarantineDirectory quarantine;
    std::unique_ptr<ScopedHostingClock> clock;
    std::unique_ptr<EditorWindow> window; // goes first: the editor closes its windows on the test's clock
    std::unique_ptr<SyntheticInput> input;
    Area area;
};
} // namespace

TEST_F(FileDialogPlacement, OverTheEditorWhileAnotherWindowOfTheHostIsActive)
{
    ASSERT_NO_FATAL_FAILURE(open());
    juce::DocumentWindow other("Another window", juce::Colours::darkgrey, 0);
    other.setSize(400, 300);
    other.setVisible(true);
    expectEveryDialogOverTheEditor(other);
}

TEST_F(FileDialogPlacement, OverTheEditorWhileTheChildsEditorWindowIsActive)
{
    ASSERT_NO_FATAL_FAILURE(open());
    auto* child = openChildWindow();
    ASSERT_NE(child, nullptr);
    expectEveryDialogOverTheEditor(*child);
}

TEST_F(FileDialogPlacement, OverTheEditorAsAHostShowsIt)
{
    // In a host the editor lies in the host's window, and JUCE learns where that window is from the pointer
    // entering it and from the release of a click in it; the user's own click on the source button opens the
    // dialog, through the display server. Each place leaves the source buttons on the screen.
    area = userArea();
    juce::DocumentWindow other("Another window", juce::Colours::darkgrey, 0);
    other.setSize(400, 300);
    other.setVisible(true);
    const Place hostPlaces[] = {editorPlaces[0], editorPlaces[1], editorPlaces[2]};
    const Point editorSize{PluginEditor::openingWidth,
                           PluginEditor::heightAroundTracks + 3 * PluginEditor::trackPitch};
    for (const auto& edge : {edges[0], edges[1]})
        for (const auto& place : hostPlaces)
            for (const auto& dialog : dialogs)
            {
                SCOPED_TRACE(std::string(dialog.title) + ", the active window at the " + edge.name +
                             ", the editor " + place.name);
                const auto topLeft = place.topLeft(area, editorSize);
                window = std::make_unique<EditorWindow>(dialogProject(), WindowForm::inHostFrame, topLeft);
                ASSERT_EQ(sizeOf(editor()), editorSize);
                other.setTopLeftPosition(edge.topLeft(area, sizeOf(other)));
                ASSERT_TRUE(makeActive(other));

                const auto id = "track-" + juce::String(dialog.track + 1).paddedLeft('0', 2) + "-plugin-name";
                auto* source = findById<juce::Button>(editor(), id);
                ASSERT_NE(source, nullptr);
                ServerInput server;
                server.click(window->centreOnScreen(*source));
                ASSERT_TRUE(runMessageLoopUntil([] { return findShownFileDialog() != nullptr; },
                                                messageLoopEventTimeoutMs));
                auto* shown = findShownFileDialog();
                const auto bounds = shown->getScreenBounds();
                EXPECT_EQ(shown->getName(), dialog.title);
                shown->exitModalState(0);
                ASSERT_TRUE(runMessageLoopUntil([] { return findShownFileDialog() == nullptr; },
                                                messageLoopEventTimeoutMs));

                const auto visibleEditor =
                    Area(topLeft.x, topLeft.y, editorSize.x, editorSize.y).getIntersection(area);
                EXPECT_TRUE(area.contains(bounds))
                    << "dialog " << bounds.toString() << ", user area " << area.toString();
                EXPECT_TRUE(visibleEditor.contains(bounds.getCentre()))
                    << "dialog " << bounds.toString() << ", editor shown at " << visibleEditor.toString();
                window.reset();
                runMessageLoopUntilPostedMarkerRuns();
            }
}
