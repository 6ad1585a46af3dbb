// The modulation matrix over a real processor: its refresh (a row kept and updated in place while its
// route lives, no repaint when nothing changed), the add button and its refusals, the layout, and AMOUNT
// drags and typed amounts while routes come and go.
#include "editor/matrix/MatrixTestSupport.h"

#include "editor/harness/RepaintCounter.h"

#include <editor/matrix/MatrixLayout.h>
#include <support/ProcessorTrackListSupport.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
// Returns row addresses rather than contents, so equal vectors mean the same row objects in the
// same order. After a refresh that may have destroyed a row, its old address may be compared but
// not dereferenced.
std::vector<const ModulationMatrixPanel::RouteRow*> rowsOf(ModulationMatrixPanel& panel)
{
    std::vector<const ModulationMatrixPanel::RouteRow*> rows;
    for (int i = 0; i < panel.getNumRows(); ++i)
        rows.push_back(&panel.getRow(i));
    return rows;
}
} // namespace

TEST(ModulationMatrixPanel, IdentityAndTheAddButton)
{
    MatrixFixture f;
    EXPECT_EQ(f.panel().getComponentID(), "modulation-matrix");
    EXPECT_EQ(f.panel().getTitle(), "Modulation Matrix");
    auto* add = findById<juce::TextButton>(f.panel(), "mod-matrix-add-route");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->getButtonText(), "+ ADD ROUTE");
    EXPECT_EQ(add->getTooltip(), "Add an unassigned modulation route");
    EXPECT_FALSE(add->getMouseClickGrabsKeyboardFocus());
    EXPECT_EQ(f.panel().getNumRows(), 0);

    // Counted before the click, so the comparison below measures what the click alone adds.
    const auto entries = f.entryCount();
    f.input.click(centreInWindow(*add));
    ASSERT_EQ(f.panel().getNumRows(), 1);
    EXPECT_EQ(f.processor().getModulationRoutes().at(0).targetKind, ModulationTargetKind::unassigned);
    EXPECT_EQ(f.entryCount(), entries) << "adding an unassigned route is no undo step";
}

// Covers two grounds for refusal with the same button: the authoring mutex is held elsewhere, then
// the route list is full. Neither click may leave a route or a row behind.
TEST(ModulationMatrixPanel, TheAddButtonDoesNothingWhenTheProcessorRefuses)
{
    MatrixFixture f;
    auto& add = *findById<juce::TextButton>(f.panel(), "mod-matrix-add-route");
    {
        // The braces end the life of held before the routes are read and added below; the click
        // has to happen inside them to meet the held mutex.
        const HeldAuthoringMutex held(f.processor());
        f.input.click(centreInWindow(add));
    }
    EXPECT_TRUE(f.processor().getModulationRoutes().empty());
    EXPECT_EQ(f.panel().getNumRows(), 0);

    // Fills the list through the processor, past the button. The assertion inside the loop
    // matters: if an add were refused early, the size would stop growing and the loop would not
    // end.
    while (f.processor().getModulationRoutes().size() < static_cast<std::size_t>(maxModulationRoutes))
        ASSERT_TRUE(f.processor().addUnassignedRoute().has_value());
    // Routes added straight to the processor get their rows at the next refresh, so the row count
    // is read after it.
    f.panel().refresh();
    ASSERT_EQ(f.panel().getNumRows(), maxModulationRoutes);
    // The revision says more than the row count: an add that was undone at once would leave the
    // count at the maximum but could still show here.
    const auto revision = f.processor().getRoutesRevision();
    f.input.wait(600);
    f.input.click(centreInWindow(add));
    EXPECT_EQ(f.processor().getRoutesRevision(), revision);
    EXPECT_EQ(f.panel().getNumRows(), maxModulationRoutes);
}

// Follows three rows by address through an amount change, the removal of the middle route and a
// new route at the end. Rebuilding the rows would lose whatever state a row holds, such as an open
// drag or text entry.
TEST(ModulationMatrixPanel, ARowLivesAsLongAsItsRoute)
{
    MatrixFixture f;
    f.addRoute(0, 0, ModulationDestination::VELOCITY);
    const auto middle = f.addRoute(1, 0, ModulationDestination::PAN);
    f.addRoute(2, 1, ModulationDestination::NOTE);
    const auto rows = rowsOf(f.panel());

    // A copy of the stored route is edited and handed back through updateRoute; the panel learns
    // of it at the refresh. The amount 0.75 then reads as "+75%" on the knob.
    auto changed = f.processor().getModulationRoutes().at(1);
    changed.amount = 0.75f;
    ASSERT_TRUE(f.processor().updateRoute(changed));
    f.panel().refresh();
    EXPECT_EQ(rowsOf(f.panel()), rows) << "an amount change keeps the rows";
    EXPECT_FLOAT_EQ(f.row(1).getRoute().amount, 0.75f);
    EXPECT_EQ(f.amount(1).getTextFromValue(f.amount(1).getValue()), "+75%");

    ASSERT_TRUE(f.processor().removeRoute(middle));
    f.panel().refresh();
    // rows[1] may point at a destroyed row by now, so just the addresses of the first and third
    // are used. The third row has moved up to index 1, which is why its NOTE destination and its
    // bounds are checked there.
    EXPECT_EQ(rowsOf(f.panel()), (std::vector{rows[0], rows[2]})) << "the other routes keep their rows";
    EXPECT_EQ(f.button(1, "destination").getButtonText(), "TR 02 / NOTE");
    // The kept row must also move into the freed slot. The expected bounds come from the
    // container's width, since that is the width the rows are laid out in.
    EXPECT_EQ(f.row(1).getBounds(), matrixLayout::rowBounds(1, f.row(1).getParentComponent()->getWidth()));

    f.addRoute(3, 1, ModulationDestination::PAN);
    ASSERT_EQ(f.panel().getNumRows(), 3);
    // The new route goes to the end, so the row that moved up to index 1 stays there and the new
    // one is read at index 2. Track index 1 shows as "TR 02".
    EXPECT_EQ(rowsOf(f.panel())[1], rows[2]);
    EXPECT_EQ(f.button(2, "destination").getButtonText(), "TR 02 / PAN");
}

// Ctrl + click opens a row's AMOUNT entry and types into it; the matrix buttons take no focus, so the
// entry keeps it through their clicks.
TEST(ModulationMatrixPanel, AnAmountBeingTypedIsAppliedAfterOtherRoutesComeAndGo)
{
    struct Case
    {
        const char* name;
        // Takes the fixture as an argument because each case builds a fresh one; a captured
        // fixture would carry routes over from one case to the next.
        std::function<void(MatrixFixture&)> elsewhere;
    };
    const Case cases[] = {
        {"X on the route before",
         [](MatrixFixture& f) { f.input.click(centreInWindow(f.button(0, "remove"))); }},
        {"+ ADD ROUTE", [](MatrixFixture& f)
         { f.input.click(centreInWindow(*findById<juce::TextButton>(f.panel(), "mod-matrix-add-route"))); }},
    };
    // Each case runs on its own, so a failed assertion ends only that case.
    const auto typeThenClickElsewhere = [](const Case& each)
    {
        MatrixFixture f;
        f.addRoute(0, 0, ModulationDestination::VELOCITY);
        const auto typedOn = f.addRoute(1, 0, ModulationDestination::PAN);
        // A SafePointer becomes null when its component is deleted, so a refresh that rebuilt the
        // row is caught by the check below instead of leaving a dangling reference. It also
        // follows the knob itself: once the route before is removed, this row is no longer at
        // index 1.
        const juce::Component::SafePointer<RotarySlider> knob(&f.amount(1));
        focusAndPointAt(f.window.window(), centreInWindow(*knob));
        f.input.holdKeys(juce::ModifierKeys::ctrlModifier);
        f.input.click(centreInWindow(*knob));
        // Ctrl is held for the click that opens the entry and let go before the digits, which are
        // typed as plain key presses.
        f.input.holdKeys({});
        ASSERT_TRUE(knob->isValueEntryOpen());
        for (const auto c : juce::String("50"))
            f.input.key(juce::KeyPress(static_cast<int>(c), juce::ModifierKeys(), c));

        f.input.wait(600);
        each.elsewhere(f);
        f.panel().refresh(); // the editor's timer
        ASSERT_NE(knob, nullptr) << "the typed row is still there";
        ASSERT_TRUE(knob->isValueEntryOpen());
        f.input.key(juce::KeyPress(juce::KeyPress::returnKey));

        // Looks the route up by id because its index depends on the case: removing the route
        // before moves it from 1 to 0, adding one leaves it at 1. If the id is gone the result is
        // -2, which cannot equal 0.5 and shows up in the failure message.
        const auto typedAmount = [&f, typedOn]
        {
            for (const auto& route : f.processor().getModulationRoutes())
                if (route.id == typedOn)
                    return route.amount;
            return -2.0f;
        };
        // The typed 50 is a percentage and arrives as 0.5. The message loop is run until then,
        // with a time limit, so the test does not rely on the amount being applied within the key
        // press.
        EXPECT_TRUE(runMessageLoopUntil([&] { return typedAmount() == 0.5f; }, 5000)) << typedAmount();
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        typeThenClickElsewhere(each);
    }
}

TEST(ModulationMatrixPanel, AnUnchangedRefreshAsksNoRepaintYetTheValuesFollowTheSources)
{
    MatrixFixture f;
    ASSERT_TRUE(f.processor().setTrackVelocity(0, 100));
    f.addRoute(0, 0, ModulationDestination::VELOCITY, -0.5f);
    f.addRoute(1, 1, ModulationDestination::PAN, 0.5f);
    const auto rows = rowsOf(f.panel());
    RepaintCounter repaints(f.panel());
    // Settles whatever the setup left to update; the counter is then reset so that it covers just
    // the two refreshes that follow.
    f.panel().refresh();
    repaints.reset();

    f.panel().refresh();
    f.panel().refresh();
    EXPECT_EQ(repaints.count(), 0);

    // Source 0 drives the first route, whose amount is -0.5, so the figure after the arrow has to
    // leave 100 while the base stays 100. The test pins the base and the fact of a change, not the
    // resulting figure.
    f.processor().setModulationSourceValue(0, 1.0f);
    f.panel().refresh();
    EXPECT_EQ(rowsOf(f.panel()), rows);
    EXPECT_NE(f.value(0).getText(), "BASE 100  >  100");
    EXPECT_TRUE(f.value(0).getText().startsWith("BASE 100  >  ")) << f.value(0).getText();
    EXPECT_GT(repaints.count(), 0) << "the changed VALUE repaints";
}

// Rows fill two columns: indexes 0 and 1 share the top line and index 2 starts the second. Three
// routes are the fewest that show both the step across and the step down.
TEST(ModulationMatrixPanel, RowsReadLeftToRightThenTopToBottom)
{
    MatrixFixture f;
    for (int source = 0; source < 3; ++source)
        f.addRoute(source, 0, ModulationDestination::VELOCITY);

    const auto& r0 = f.row(0);
    const auto& r1 = f.row(1);
    const auto& r2 = f.row(2);
    EXPECT_EQ(r0.getY(), 0);
    EXPECT_EQ(r1.getY(), 0);
    EXPECT_EQ(r2.getY(), matrixLayout::rowHeight);
    EXPECT_EQ(r0.getX(), 0);
    EXPECT_EQ(r2.getX(), 0);
    EXPECT_EQ(r1.getX(), r0.getRight() + matrixLayout::columnGap);
    // Written as a number, so changing the row height has to be a deliberate change here too. Two
    // lines of 64 give the 128 used for the container below.
    EXPECT_EQ(r0.getHeight(), 64);
    const auto* container = r0.getParentComponent();
    const auto* viewport = container->findParentComponentOfClass<juce::Viewport>();
    ASSERT_NE(viewport, nullptr);
    // The container takes the larger of the viewport's height and the rows' height, so a few rows
    // still leave it filling the view.
    EXPECT_EQ(container->getHeight(), std::max(viewport->getHeight(), 128));

    // A short panel scrolls the rows; the container keeps their full height.
    f.panel().setSize(900, 120);
    EXPECT_LT(viewport->getHeight(), 128);
    EXPECT_EQ(container->getHeight(), 128);
    EXPECT_TRUE(viewport->isVerticalScrollBarShown());
    EXPECT_FALSE(viewport->isHorizontalScrollBarShown());
}

TEST(ModulationMatrixPanel, ATrackListOrStateChangeUpdatesTheRowsInPlace)
{
    MatrixFixture f;
    // The route points at track index 1, which exists before the append below, so its button must
    // go on reading "TR 02" afterwards.
    f.addRoute(0, 1, ModulationDestination::VELOCITY);
    const auto rows = rowsOf(f.panel());
    ASSERT_FALSE(appendTracks(f.processor(), 1).empty()); // moves the topology stamp
    f.panel().refresh();
    EXPECT_EQ(rowsOf(f.panel()), rows);
    EXPECT_EQ(f.button(0, "destination").getButtonText(), "TR 02 / VELOCITY");
}

// Removing one route while another's knob is held must not end the gesture, split its undo entry
// or lose the distance already dragged.
TEST(ModulationMatrixPanel, AnAmountDragOutlivesTheRemovalOfAnotherRoute)
{
    MatrixFixture f;
    f.addRoute(0, 0, ModulationDestination::VELOCITY);
    const auto other = f.addRoute(1, 0, ModulationDestination::PAN);
    const auto entries = f.entryCount();

    // Presses the knob of row 0, drags it by 20 and leaves the button down. The returned press
    // point is the origin for the later moves.
    const auto centre = f.pressAndDragAmount(0, 20);
    ASSERT_EQ(f.processor().getEditScopeState().depth, 1);

    ASSERT_TRUE(f.processor().removeRoute(other)); // elsewhere: the ids change under the drag
    f.panel().refresh();
    ASSERT_EQ(f.panel().getNumRows(), 1);
    EXPECT_TRUE(f.row(0).isAmountGestureOpen());
    EXPECT_EQ(f.processor().getEditScopeState().depth, 1);

    // Distance counts from the press point, not from the last position: 30 up gives 0.3, whereas
    // adding to the earlier 20 would give 0.5.
    f.input.moveTo(centre.translated(0, -30));
    f.input.release(centre.translated(0, -30));
    f.settle();
    EXPECT_EQ(f.processor().getEditScopeState().depth, 0);
    EXPECT_FLOAT_EQ(f.processor().getModulationRoutes().at(0).amount, 0.3f) << "the whole drag applies";
    // The removal came inside the drag's scope, so it shares the drag's one entry.
    EXPECT_EQ(f.entryCount(), entries + 1);
}

// The opposite case to the test above: here the dragged route itself goes. Its row is destroyed in
// mid-gesture and has to close the edit scope, or the depth would stay at 1 with nobody left to
// end it.
TEST(ModulationMatrixPanel, ARowRemovedDuringItsAmountDragClosesItsScope)
{
    MatrixFixture f;
    const auto dragged = f.addRoute(0, 0, ModulationDestination::VELOCITY);
    f.addRoute(1, 0, ModulationDestination::PAN);

    const auto centre = f.pressAndDragAmount(0, 20);
    ASSERT_EQ(f.processor().getEditScopeState().depth, 1);
    ASSERT_TRUE(f.processor().removeRoute(dragged)); // elsewhere, an undo say
    f.panel().refresh();
    ASSERT_EQ(f.panel().getNumRows(), 1);
    EXPECT_EQ(f.processor().getEditScopeState().depth, 0) << "the destroyed row closed its scope";

    // The release comes when the dragged knob is gone. The surviving route now sits at index 0,
    // where the dragged one was, so its amount must still be 0 to show that nothing was written by
    // position.
    f.input.release(centre.translated(0, -20));
    f.settle();
    EXPECT_EQ(f.processor().getEditScopeState().depth, 0);
    EXPECT_FLOAT_EQ(f.processor().getModulationRoutes().at(0).amount, 0.0f) << "the other route is untouched";
}

TEST(ModulationMatrixPanel, TheRefreshAfterADragsReleaseRunsAfterTheKnobIsDone)
{
    MatrixFixture f;
    f.addRoute(0, 0, ModulationDestination::VELOCITY);
    const auto other = f.addRoute(1, 0, ModulationDestination::PAN);
    const auto centre = f.pressAndDragAmount(0, 50);
    // The ids change during the drag (a host state load, say) and nothing refreshes before the release.
    ASSERT_TRUE(f.processor().removeRoute(other));
    // Taken after the removal but before any refresh, so the panel still has both rows and this
    // address can show that the release did not replace the dragged one.
    const auto* draggedRow = &f.row(0);

    f.input.release(centre.translated(0, -50));
    EXPECT_EQ(f.panel().getNumRows(), 2) << "the release's refresh is posted, not run inside the knob";
    EXPECT_EQ(&f.row(0), draggedRow);
    // Lets the posted refresh run, which drops the removed route's row. The drag of 50 still lands
    // as 0.5 on its own route although the ids changed under it.
    f.settle();
    ASSERT_EQ(f.panel().getNumRows(), 1);
    EXPECT_FLOAT_EQ(f.row(0).getRoute().amount, 0.5f);
}

TEST(ModulationMatrixPanel, TheLearnStateReachesRowsMadeLater)
{
    MatrixFixture f;
    f.addRoute(0, 0, ModulationDestination::VELOCITY);
    const auto id = f.processor().addUnassignedRoute();
    ASSERT_TRUE(id.has_value());
    // The state names a route that has no row yet. The panel has to keep it and hand it to the row
    // the next refresh makes, while row 0, belonging to another route, stays inactive.
    f.panel().setLearnDisplayState({*id, true, false, {}});
    EXPECT_EQ(f.panel().getNumRows(), 1);
    f.panel().refresh();
    ASSERT_EQ(f.panel().getNumRows(), 2);
    EXPECT_TRUE(f.row(1).getLearnDisplay().active);
    EXPECT_FALSE(f.row(0).getLearnDisplay().active);
    EXPECT_EQ(f.button(1, "destination").getButtonText(), "MOVE A SYNTH CONTROL...");
}
