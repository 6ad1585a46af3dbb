// Menus in call-outs bound to the plug-in's editor: how they open, keep the focus and stay open, deliver a
// choice once after closing, close with the editor delivering nothing, and show help cards exactly when the
// editor's help window would.
#include "editor/harness/ComponentSearch.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <editor/help/HelpTooltipWindow.h>
#include <editor/lookandfeel/LookAndFeel.h>
#include <editor/menus/MenuBuilders.h>
#include <editor/menus/MenuCallout.h>
#include <editor/menus/MenuModel.h>
#include <editor/menus/MenuPanel.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace velkora;
using namespace velkora::editortest;
using testing::ElementsAre;

namespace
{
// Held through a shared pointer that the menu callbacks copy, so an id delivered late still has
// somewhere to be written.
struct Results
{
    std::vector<int> ids;
    // Counts ids that arrive while findCallout() still finds a visible box. It must stay at zero,
    // as a choice is handed over after the box has gone.
    int arrivedWhileBoxOpen = 0;
};

// Walks JUCE's top-level desktop windows and returns the first visible call-out, or null. A box
// that is hidden but not yet deleted counts as closed.
juce::CallOutBox* findCallout()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::CallOutBox*>(desktop.getComponent(i));
            box != nullptr && box->isVisible())
            return box;
    return nullptr;
}

// The same walk by component ID. It looks at desktop windows and not at their children, so a help
// card is found here when it is a window of its own.
juce::Component* findShownById(const juce::String& id)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent(i); window->isVisible() && window->getComponentID() == id)
            return window;
    return nullptr;
}

// The plug-in's editor on the desktop with one button that opens a menu, and what the menus delivered.
class CalloutFixture : public testing::Test
{
protected:
    CalloutFixture() { openEditor(); }

    // The editor inside a window of the host's, as the plug-in client shows it.
    void openEditor()
    {
        // This can run more than once per fixture: the closing test calls it again after
        // destroying the editor. hostWindow and opener are members that outlive the editor and are
        // attached to the new one.
        editorWindow = std::make_unique<EditorWindow>();
        // The editor gives up its own desktop window to become a child of hostWindow. Adding a
        // child does not transfer ownership in JUCE, so editorWindow still decides when the editor
        // dies.
        editor().removeFromDesktop();
        hostWindow.setSize(editor().getWidth(), editor().getHeight());
        hostWindow.addAndMakeVisible(editor());
        showOnDesktop(hostWindow);
        opener.setComponentID("test-menu-opener");
        opener.setBounds(100, 100, 80, 30);
        editor().addAndMakeVisible(opener);
        // JUCE closes a call-out while none of the process's windows has the input focus.
        hostWindow.getPeer()->grabFocus();
        // Focus arrives through window messages, so the loop has to run here before a test opens a
        // call-out.
        runMessageLoopUntil([this] { return hostWindow.getPeer()->isFocused(); }, messageLoopEventTimeoutMs);
        input = std::make_unique<SyntheticInput>(hostWindow);
    }

    ~CalloutFixture() override
    {
        // Dismissing a call-out is posted, not done on the spot, so the loop must run before the
        // box is gone. This comes first because the box is bound to the editor destroyed below.
        if (auto* box = findCallout())
            box->dismiss();
        waitUntilClosed();
        runMessageLoopUntilPostedMarkerRuns();
        // The input goes before the window it was made for. The last marker run lets messages
        // posted during this teardown finish inside this test instead of the next one.
        input.reset();
        editorWindow.reset();
        hostWindow.removeFromDesktop();
        runMessageLoopUntilPostedMarkerRuns();
    }

    PluginEditor& editor() { return editorWindow->editor(); }

    // The menu opens on a click of the button, as a control of the editor opens its menus.
    juce::CallOutBox* openByClick(std::function<juce::PopupMenu()> menu, bool showSearch, bool atMouse)
    {
        // The delivery callback captures this copy and not the fixture, so the Results live as
        // long as a callback that may write to them.
        auto record = results;
        opener.onClick = [this, menu, showSearch, atMouse, record]
        {
            showMenuPanel(
                lookAndFeel, opener, menu(), "Test",
                [record](int id)
                {
                    record->ids.push_back(id);
                    if (findCallout() != nullptr)
                        ++record->arrivedWhileBoxOpen;
                },
                showSearch, atMouse, 420, 10);
        };
        clickAt(centreInWindow(opener));
        // The opening is not finished when the click returns. The first wait is for a visible box,
        // the second for its focus; callers check the result for null before using the box.
        runMessageLoopUntil([] { return findCallout() != nullptr; }, messageLoopEventTimeoutMs);
        return waitForFocusedCallout(); // the focusing message
    }

    // Synthetic input does not move the display's pointer, which JUCE reads for the mouse position of
    // menus and call-outs: the pointer goes there first.
    void clickAt(juce::Point<int> position)
    {
        movePointer(hostWindow, position);
        input->click(position);
    }

    // Takes the window as an argument because a call-out is a desktop window of its own: hovering
    // over a menu has to be sent to the box, in the box's coordinates, and not to hostWindow.
    static void movePointer(juce::Component& window, juce::Point<int> position)
    {
        pointAt(window, position);
        SyntheticInput(window).moveTo(position);
    }

    // A null box gives a null panel, so a failed opening ends at the caller's null check. The
    // panel is looked up by ID because it sits inside a content component and not directly in the
    // box.
    MenuPanel* panelIn(juce::CallOutBox* box)
    {
        return box ? findById<MenuPanel>(*box, "velkora-menu-panel") : nullptr;
    }

    // True once no visible call-out is left, false if one is still there when the timeout ends.
    bool waitUntilClosed()
    {
        return runMessageLoopUntil([] { return findCallout() == nullptr; }, messageLoopEventTimeoutMs);
    }

    // Declared first and so destroyed last, after the members that menus are opened from.
    LookAndFeel lookAndFeel;
    juce::Component hostWindow;
    juce::TextButton opener;
    std::unique_ptr<EditorWindow> editorWindow;
    std::unique_ptr<SyntheticInput> input;
    std::shared_ptr<Results> results = std::make_shared<Results>();
};
} // namespace

TEST_F(CalloutFixture, AClickOpensAFocusedMenuThatStaysOpen)
{
    auto* box = openByClick([] { return makeScaleMenu(ScaleSelection{0, ScaleFamily::major}); }, true, false);
    ASSERT_NE(box, nullptr);
    auto* panel = panelIn(box);
    ASSERT_NE(panel, nullptr);

    EXPECT_TRUE(box->isCurrentlyModal(false));
    EXPECT_EQ(box->getParentComponent(), nullptr) << "a desktop window of its own";
    EXPECT_EQ(panel->getTitle(), "Test");
    EXPECT_EQ(panel->getParentComponent()->getComponentID(), "velkora-desktop-callout-content");

    // Pointing at the control: the box lies beside the opener, its arrow reaching it.
    const auto target = opener.getScreenBounds();
    EXPECT_FALSE(box->getScreenBounds().contains(target.getCentre())) << box->getScreenBounds().toString();
    // The opener is 80 by 30; grown by 20 on each side it is 120 by 70. The box may therefore
    // stand a little way off, but must not cover the opener's centre.
    EXPECT_TRUE(box->getScreenBounds().intersects(target.expanded(20))) << box->getScreenBounds().toString();

    // The box and its content each draw with a look-and-feel of their own, never the editor's.
    auto* boxLook = dynamic_cast<LookAndFeel*>(&box->getLookAndFeel());
    EXPECT_NE(boxLook, nullptr);
    EXPECT_NE(boxLook, &lookAndFeel);

    EXPECT_EQ(juce::Component::getCurrentlyFocusedComponent(), findById(*panel, "velkora-menu-search"));
    // -1 is the list box's answer when no row is selected.
    EXPECT_EQ(findById<juce::ListBox>(*panel, "velkora-menu-list")->getSelectedRow(), -1);

    // JUCE's foreground check runs every 200 ms; the menu outlives it (a dismissal would be posted).
    runMessageLoopUntilRunningTimersFired(200);
    runMessageLoopUntilPostedMarkerRuns();
    EXPECT_EQ(findCallout(), box);
}

TEST_F(CalloutFixture, ATickedEntryIsBroughtIntoViewButNotSelected)
{
    auto* box = openByClick([] { return makeMidiInputMenu(16); }, false, true);
    auto* panel = panelIn(box);
    ASSERT_NE(panel, nullptr);
    auto* list = findById<juce::ListBox>(*panel, "velkora-menu-list");
    EXPECT_EQ(list->getSelectedRow(), -1);
    // A panel shows at most sixteen rows, so row 16, the seventeenth, can be wholly in view only
    // if the list has scrolled. The row position is relative to the list, hence the comparison
    // with its local bounds.
    EXPECT_TRUE(list->getLocalBounds().contains(list->getRowPosition(16, true)));
    EXPECT_EQ(juce::Component::getCurrentlyFocusedComponent(), list) << "without a search field the list";
}

TEST_F(CalloutFixture, AChoiceArrivesOnceAfterTheBoxBeganToClose)
{
    auto* box = openByClick([] { return makeScaleMenu(std::nullopt); }, true, true);
    ASSERT_NE(box, nullptr);
    // The keys go to the box, which is a separate desktop window; input belongs to hostWindow.
    SyntheticInput keys(*box);
    for (const auto c : juce::String("MAJOR C"))
        keys.key(juce::KeyPress(static_cast<int>(c), {}, c));
    // The typed text reaches the filter through the message queue. Without this run, Down would
    // move over the unfiltered list.
    runMessageLoopUntilPostedMarkerRuns();
    // The query leaves C-MAJ and C#-MAJ with the first selected. Down moves to C#-MAJ, whose id is
    // the 2 expected below.
    keys.key(juce::KeyPress(juce::KeyPress::downKey));
    keys.key(juce::KeyPress(juce::KeyPress::returnKey));
    // Return has already chosen, but the id is still waiting in the message queue.
    EXPECT_TRUE(results->ids.empty());
    EXPECT_TRUE(waitUntilClosed());
    // Runs the queue once more after closing, so that a second delivery would show up as an extra
    // id.
    runMessageLoopUntilPostedMarkerRuns();
    EXPECT_THAT(results->ids, ElementsAre(2));
    EXPECT_EQ(results->arrivedWhileBoxOpen, 0);
}

TEST_F(CalloutFixture, EscapeOrAClickOnTheEditorDeliversNothing)
{
    auto* box = openByClick([] { return makeRecorderMenu(0); }, false, true);
    ASSERT_NE(box, nullptr);
    SyntheticInput(*box).key(juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_TRUE(waitUntilClosed());

    // The opener is about to be clicked again at the same point, and JUCE joins clicks that are
    // close in time and place into a multiple click.
    input->wait(1000);
    box = openByClick([] { return makeRecorderMenu(0); }, false, true);
    ASSERT_NE(box, nullptr);
    input->wait(1000);
    clickAt({600, 300}); // the editor, blocked by the modal call-out
    EXPECT_TRUE(waitUntilClosed());
    runMessageLoopUntilPostedMarkerRuns();
    EXPECT_TRUE(results->ids.empty());
}

TEST_F(CalloutFixture, AClickOutsideDeliversThePanelsDismissalOnce)
{
    // openByClick() offers no hook for a dismissal, so this test launches a panel with both
    // callbacks. The counters are shared and captured by value, independent of the test's own
    // scope.
    auto commands = std::make_shared<int>(0);
    auto dismissals = std::make_shared<int>(0);
    MenuModel model;
    model.items = {makeMenuCommandItem(1, "ONE")};
    launchMenuCallout(
        std::make_unique<MenuPanel>(
            lookAndFeel, model, [commands](int) { ++*commands; }, [dismissals] { ++*dismissals; }),
        opener, opener.getScreenBounds());
    ASSERT_TRUE(runMessageLoopUntil([] { return findCallout() != nullptr; }, messageLoopEventTimeoutMs));

    clickAt({600, 300});
    EXPECT_TRUE(waitUntilClosed());
    // Gives a repeated dismissal the chance to arrive before the count is compared with one.
    runMessageLoopUntilPostedMarkerRuns();
    EXPECT_EQ(*dismissals, 1);
    EXPECT_EQ(*commands, 0);
}

TEST_F(CalloutFixture, TheCalloutClosesWithTheEditorAndDeliversNothing)
{
    struct Case
    {
        const char* name;
        std::function<void()> close;
    };
    // The closures look up the editor when they are called, not when the table is built, so they
    // act on the editor of the current round.
    const std::vector<Case> cases{
        {"hidden", [this] { editor().setVisible(false); }},
        {"out of its window", [this] { hostWindow.removeChildComponent(&editor()); }},
        {"deleted", [this] { editorWindow.reset(); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The first round uses the editor from the constructor; later rounds find it destroyed by
        // the round before and open a new one.
        if (editorWindow == nullptr)
            openEditor();
        auto* box = openByClick([] { return makeTrackMenu({}); }, false, true);
        ASSERT_NE(box, nullptr);
        // A SafePointer turns null when its component is deleted, so it can be asked after
        // closing, when a raw pointer would dangle.
        auto panel = juce::Component::SafePointer<MenuPanel>(panelIn(box));
        c.close();
        // No message has run since c.close(), so the panel must have been deleted within that
        // call. The box itself may take until the wait below.
        EXPECT_EQ(panel.getComponent(), nullptr) << "the content goes at once";
        EXPECT_TRUE(waitUntilClosed());
        runMessageLoopUntilPostedMarkerRuns();
        // results is shared by the three rounds, so an id from an earlier round would fail here
        // too.
        EXPECT_TRUE(results->ids.empty());
        // After the first two cases the editor still exists but is hidden or detached, so it is
        // dropped to make the next round start fresh.
        if (editorWindow != nullptr)
            editorWindow.reset();
    }
}

TEST_F(CalloutFixture, HelpShowsInTheCalloutExactlyWhenTheEditorsHelpWindowWould)
{
    HelpTooltipWindow editorHelp(&editor());
    editorHelp.displayTip(editor().getScreenBounds().getCentre(), "A CARD\n\nof the editor");
    ASSERT_TRUE(editorHelp.isVisible());

    MenuModel model;
    model.showSearch = true;
    model.items = {makeMenuCommandItem(1, "ONE"), makeMenuCommandItem(2, "TWO")};
    auto panel = std::make_unique<MenuPanel>(lookAndFeel, model, nullptr, nullptr);
    // Ownership moves to the call-out on the next line; this raw pointer is good for as long as
    // the box keeps its panel.
    auto* shown = panel.get();
    // Launched directly, because this test has to hand in a help window of its own that it can
    // switch on and off.
    launchBoundCallout(std::move(panel), editor(), &editorHelp, opener.getScreenBounds());
    EXPECT_FALSE(editorHelp.isVisible()) << "opening a call-out hides the editor's card";
    runMessageLoopUntil([] { return findCallout() != nullptr; }, messageLoopEventTimeoutMs);
    auto* box = findCallout();
    ASSERT_NE(box, nullptr);

    auto* search = findById(*shown, "velkora-menu-search");
    auto* list = findById(*shown, "velkora-menu-list");

    // Help off: hovering shows no card.
    movePointer(*box, centreInWindow(*search));
    letAHelpCardHaveItsChance();
    EXPECT_EQ(findShownById("callout-help-tooltip"), nullptr);

    // Help on: the call-out's own window shows the menu's cards.
    editorHelp.setHelpEnabled(true);
    // The pointer moves from the search field to the list, so it enters a different component now
    // that help is on.
    movePointer(*box, centreInWindow(*list));
    ASSERT_TRUE(runMessageLoopUntil([] { return findShownById("callout-help-tooltip") != nullptr; },
                                    messageLoopEventTimeoutMs));
    auto* calloutHelp = dynamic_cast<HelpTooltipWindow*>(findShownById("callout-help-tooltip"));
    ASSERT_NE(calloutHelp, nullptr);
    EXPECT_NE(calloutHelp, &editorHelp);
    EXPECT_TRUE(calloutHelp->getTipFor(*search).startsWith("SEARCH MENU"));
    EXPECT_TRUE(calloutHelp->getTipFor(*list).startsWith("MENU COMMANDS"));

    // The same open call-out must lose its tips at once: the switch is consulted for each query,
    // not stored when the box opens.
    editorHelp.setHelpEnabled(false);
    EXPECT_TRUE(calloutHelp->getTipFor(*search).isEmpty());
    EXPECT_TRUE(calloutHelp->getTipFor(*list).isEmpty());
}

TEST_F(CalloutFixture, WithTheEditorsHelpOffNoHelpShows)
{
    // These two are preconditions: without a help window, or with help already on, the missing
    // card below would prove nothing.
    ASSERT_NE(editor().getHelpWindow(), nullptr);
    ASSERT_FALSE(editor().getHelpWindow()->isHelpOn());
    auto* box = openByClick([] { return makeScaleMenu(std::nullopt); }, true, false);
    ASSERT_NE(box, nullptr);
    movePointer(*box, centreInWindow(*findById(*panelIn(box), "velkora-menu-list")));
    letAHelpCardHaveItsChance();
    EXPECT_EQ(findShownById("callout-help-tooltip"), nullptr);
}

TEST(MenuCallout, FindsTheEditorAboveAComponentElseItsTopLevel)
{
    EditorWindow window;
    juce::Component outer, inner, loose;
    // inner sits two levels below the editor, so the search has to climb past outer. An editor, or
    // a component without a parent, is its own answer.
    outer.addChildComponent(inner);
    window.editor().addChildComponent(outer);
    EXPECT_EQ(&findEditorOrTopLevel(inner), &window.editor());
    EXPECT_EQ(&findEditorOrTopLevel(window.editor()), &window.editor());

    juce::Component top;
    top.addChildComponent(loose);
    EXPECT_EQ(&findEditorOrTopLevel(loose), &top);
    EXPECT_EQ(&findEditorOrTopLevel(top), &top);
    window.editor().removeChildComponent(&outer);
}

TEST(MenuCallout, FocusingAPanelThatIsGoneOrHiddenDoesNothing)
{
    LookAndFeel lookAndFeel;
    auto panel = std::make_unique<MenuPanel>(lookAndFeel, MenuModel{}, nullptr, nullptr);
    focusMenuAsync(panel.get());
    // The request is already queued when the panel dies, so it must notice the deletion when it
    // runs.
    panel.reset();
    runMessageLoopUntilPostedMarkerRuns(); // a deleted panel is ignored

    MenuPanel hidden(lookAndFeel, MenuModel{}, nullptr, nullptr);
    focusMenuAsync(&hidden);
    runMessageLoopUntilPostedMarkerRuns();
    // Passing true also counts focus in child components, so neither the panel nor its list may
    // have taken it.
    EXPECT_FALSE(hidden.hasKeyboardFocus(true));
}
