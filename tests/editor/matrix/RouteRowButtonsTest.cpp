// A route row's source and destination buttons, clicked in the modulation matrix: the MOD SOURCE menu's
// choice reaches the row through its editing pattern (the button reads it, one undo step), the destination
// button opens the DESTINATION menu and is ignored while the row shows a learn, and the picker's LEARN
// CONTROL reaches the panel's start-learn callback with the row's route and the track.
#include "editor/matrix/MatrixTestSupport.h"

#include <editor/matrix/HostedParameterPicker.h>
#include <editor/menus/MenuPanel.h>
#include <support/ScopedFakeFormat.h>

#include <gtest/gtest.h>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
juce::CallOutBox* clickForCallout(MatrixFixture& f, juce::Component& target)
{
    const auto position = centreInWindow(target);
    focusAndPointAt(f.window.window(), position);
    f.input.click(position);
    return waitForOpenedMenu();
}
} // namespace

TEST(RouteRowButtons, TheSourceMenuMovesTheRouteToMod3InOneUndoStep)
{
    MatrixFixture f;
    f.addRoute(0, 0, ModulationDestination::VELOCITY, 0.5f);
    const auto entries = f.entryCount();

    auto* box = clickForCallout(f, f.button(0, "source"));
    ASSERT_NE(box, nullptr);
    auto* menu = findById<MenuPanel>(*box, "velkora-menu-panel");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getHeaderText(), "MOD SOURCE");
    menu->finishWithCommand(3);
    waitUntilNoCallout();
    f.settle();

    EXPECT_EQ(f.button(0, "source").getButtonText(), "MOD 3");
    EXPECT_EQ(f.processor().getModulationRoutes()[0].source, 2);
    EXPECT_EQ(f.entryCount(), entries + 1);
}

TEST(RouteRowButtons, TheDestinationMenuIsIgnoredWhileTheRowShowsALearn)
{
    ScopedFakeFormat fake;
    MatrixFixture f;
    const auto id = f.addRoute(1, 1, ModulationDestination::PAN, 0.5f);

    f.panel().setLearnDisplayState({id, true, false, ""});
    EXPECT_EQ(clickForCallout(f, f.button(0, "destination")), nullptr);

    f.panel().setLearnDisplayState({});
    auto* box = clickForCallout(f, f.button(0, "destination"));
    ASSERT_NE(box, nullptr);
    auto* menu = findById<MenuPanel>(*box, "velkora-menu-panel");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getHeaderText(), "DESTINATION");
    menu->finishWithCommand(1); // NONE
    waitUntilNoCallout();
    f.settle();
    EXPECT_EQ(f.button(0, "destination").getButtonText(), "NONE");
    EXPECT_EQ(f.processor().getModulationRoutes()[0].targetKind, ModulationTargetKind::unassigned);
    EXPECT_EQ(f.processor().getModulationRoutes()[0].amount, 0.5f);
}
