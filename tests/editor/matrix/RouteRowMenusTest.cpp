// A route row's MOD SOURCE and DESTINATION menus and its parameter picker, opened in their call-outs for a
// stand-in row that edits its route as a route row does, against a real processor and its history: the
// answers edit the route, and an answer that arrives after the route list, the track list or the child
// moved on, or after the row went, is dropped.
#include "editor/harness/ComponentSearch.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestProject.h"
#include "editor/harness/TestWindows.h"

#include <editor/lookandfeel/LookAndFeel.h>
#include <editor/matrix/HostedParameterPicker.h>
#include <editor/matrix/RouteMenus.h>
#include <editor/matrix/RouteRowMenus.h>
#include <editor/menus/MenuPanel.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>
#include <support/ScopedFakeFormat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
// What the menus need of a route row: its route, and the row's editing pattern (the processor first, the
// row's copy only on success).
class StandInRow : public juce::Component
{
public:
    StandInRow(PluginProcessor& processorToUse, ModulationRoute routeToShow)
        : processor(processorToUse), route(routeToShow)
    {
        source.setComponentID("route-source");
        destination.setComponentID("route-destination");
        addAndMakeVisible(source);
        addAndMakeVisible(destination);
        source.setBounds(10, 10, 80, 30);
        destination.setBounds(100, 10, 160, 30);
    }

    // Each callback holds a SafePointer to the row instead of a plain `this`, because a menu can
    // outlive the row that opened it. Once the row is destroyed the pointer reads null,
    // `currentRoute` answers nullopt and the other three callbacks do nothing; the "row gone" case
    // depends on this.
    RouteMenuRow menuRow()
    {
        RouteMenuRow row;
        const juce::Component::SafePointer<StandInRow> self(this);
        row.currentRoute = [self]() -> std::optional<ModulationRoute>
        {
            if (self == nullptr)
                return std::nullopt;
            return self->route;
        };
        row.applyEdit = [self](const ModulationRoute& edited)
        {
            // The order matters: `updateRoute` may refuse, and then the row's copy must stay as it
            // was. The destinations test compares `row->route` with the stored route after refused
            // commands too.
            if (self != nullptr && self->processor.updateRoute(edited))
                self->route = edited;
        };
        row.startLearn = [self](std::int32_t routeId, int track)
        {
            // A learn is only recorded here, as route id and track, so the test can check what the
            // picker asked for without a panel.
            if (self != nullptr)
                self->learns.push_back({routeId, track});
        };
        row.releaseSourceFocus = [self]
        {
            if (self != nullptr && self->source.hasKeyboardFocus(true))
                self->source.giveAwayKeyboardFocus();
        };
        return row;
    }

    // Held by reference, so the processor has to outlive the row; the fixture's destructor resets
    // the row first.
    PluginProcessor& processor;
    // A copy taken at construction and changed only by a successful `applyEdit`. An undo or any
    // other change in the processor does not reach it, which is why the tests read the processor
    // through `stored` as well.
    ModulationRoute route;
    juce::TextButton source, destination;
    std::vector<std::pair<std::int32_t, int>> learns;
};

// Builds a project with an instrument track at index 0 and a sample track at index 1, registers a
// fake plug-in for `loadChild`, and drives the menus for one shown row. A test adds a route, calls
// `showRow` with its id, opens a menu and answers it with `choose`.
class RouteMenusFixture : public testing::Test
{
public:
    RouteMenusFixture()
    {
        bundle.getChildFile("Contents").getChildFile("x86_64-linux").createDirectory();
        FakeFormat::Entry entry;
        // The order counts: the picker test expects "level" at row 0 and "tone" at row 1.
        entry.options.parameters = {{"level", "Level", 0.5f}, {"tone", "Tone", 0.5f}};
        fake.registry().add(bundle.getFullPathName(), entry);

        ProjectSpec project;
        project.tracks = {TrackSpec{}, TrackSpec{TrackSpec::Kind::sample, {}, writeTestSample("route.wav")}};
        processor = makeProcessor(project);
    }

    // Teardown runs from the user inward. An open call-out is dismissed while the row and
    // processor still exist, the window goes before the row it shows, and the row before the
    // processor it refers to. The message loop then runs what is still queued before the bundle's
    // folder is deleted.
    ~RouteMenusFixture() override
    {
        if (auto* box = findShownCallout())
            box->dismiss();
        waitUntilNoCallout();
        window.reset();
        row.reset();
        processor.reset();
        runMessageLoopUntilPostedMarkerRuns();
        bundle.getParentDirectory().deleteRecursively();
    }

    // Loads the fake bundle and waits up to ten seconds until the track has a child and the load
    // is no longer busy. Both halves are needed when a child is replaced, since the old child can
    // already satisfy the first. A failed ASSERT returns from this helper only, so the calling
    // test carries on.
    void loadChild(int track)
    {
        const auto stamp = processor->getTopologyStamp();
        ASSERT_TRUE(processor->loadTrackPluginFromFile(track, stamp, bundle));
        ASSERT_TRUE(runMessageLoopUntil(
            [&] { return processor->hasTrackChild(track) && !processor->getHostedEditorStatus(track, stamp).busy; },
            10000));
    }

    // Copies the route with this id into a new row and shows it. The ASSERT catches an unknown id
    // only if no row existed before, so a test that shows several rows resets the window and then
    // the row between them.
    void showRow(std::int32_t routeId)
    {
        for (const auto& each : processor->getModulationRoutes())
            if (each.id == routeId)
                row = std::make_unique<StandInRow>(*processor, each);
        ASSERT_NE(row, nullptr);
        window = std::make_unique<ComponentWindow>(*row, 300, 50);
        focusAndPointAt(window->window(), {50, 25});
    }

    // Null means either that no call-out opened or that it holds no component with this id, so
    // callers check the result before using it.
    template <typename Content> Content* waitForCallout(const juce::String& id)
    {
        auto* box = waitForOpenedMenu();
        return box != nullptr ? findById<Content>(*box, id) : nullptr;
    }

    MenuPanel* openSourceMenu()
    {
        showRouteSourceMenu(*processor, lookAndFeel, row->source, row->menuRow());
        return waitForCallout<MenuPanel>("velkora-menu-panel");
    }
    MenuPanel* openDestinationMenu()
    {
        showRouteDestinationMenu(*processor, lookAndFeel, row->destination, row->menuRow());
        return waitForCallout<MenuPanel>("velkora-menu-panel");
    }
    // Waits for the call-out to close after the answer, so that a later `waitForCallout` finds the
    // next one and not this one.
    void choose(MenuPanel& menu, int command)
    {
        menu.finishWithCommand(command);
        waitUntilNoCallout();
    }
    // Falls back to a default route when the id is gone, so a missing route shows up as a failed
    // comparison on its fields.
    ModulationRoute stored(std::int32_t id)
    {
        for (const auto& each : processor->getModulationRoutes())
            if (each.id == id)
                return each;
        return {};
    }

    ScopedFakeFormat fake;
    juce::File bundle = juce::File::createTempFile("menus").getChildFile("Menus.vst3");
    std::unique_ptr<PluginProcessor> processor;
    LookAndFeel lookAndFeel;
    std::unique_ptr<StandInRow> row;
    std::unique_ptr<ComponentWindow> window;
};
} // namespace

TEST_F(RouteMenusFixture, ChoosingMod3MovesTheSourceInOneUndoStep)
{
    const auto id = *processor->addRoute(0, 0, ModulationDestination::VELOCITY, 0.5f);
    showRow(id);
    auto* menu = openSourceMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getHeaderText(), "MOD SOURCE");
    // Commands in the source menu count from 1 while stored sources count from 0, so command 3 is
    // MOD 3 and gives source 2.
    choose(*menu, 3);
    EXPECT_EQ(row->route.source, 2);
    EXPECT_EQ(stored(id).source, 2);

    ASSERT_TRUE(processor->undo());
    // The restored route is polled for with the message loop running instead of being read
    // straight after `undo`.
    ASSERT_TRUE(runMessageLoopUntil([&] { return stored(id).source == 0; }, messageLoopEventTimeoutMs));
    EXPECT_EQ(stored(id).destination, ModulationDestination::VELOCITY);
}

TEST_F(RouteMenusFixture, DestinationsAndNoneEditTheRouteAndDuplicatesAreRefused)
{
    const auto id = *processor->addRoute(1, 0, ModulationDestination::VELOCITY, -0.5f);
    // Shares source 1 with the route under test and already holds PAN on track index 1, which is
    // what makes the third case a duplicate.
    processor->addRoute(1, 1, ModulationDestination::PAN, 0.5f);
    showRow(id);

    struct Case
    {
        const char* what;
        int command;
        ModulationTargetKind kind;
        int track;
        ModulationDestination destination;
    };
    // A destination command is 2 + 13 * track index + destination index. With START at 9 and PAN
    // at 4, track 2 START is 2 + 13 + 9 = 24 and track 1 START is 2 + 9 = 11. 2 + 26 = 28 would be
    // the first entry of a third track, which the project lacks.
    const Case cases[] = {
        {"track 2 START", 2 + 13 + 9, ModulationTargetKind::trackDestination, 1, ModulationDestination::START},
        {"track 1 START: refused on an instrument track", 2 + 9, ModulationTargetKind::trackDestination, 1,
         ModulationDestination::START},
        {"track 2 PAN: another route of MOD 2 has it", 2 + 13 + 4, ModulationTargetKind::trackDestination, 1,
         ModulationDestination::START},
        {"past the last track", 2 + 26, ModulationTargetKind::trackDestination, 1, ModulationDestination::START},
        {"NONE", 1, ModulationTargetKind::unassigned, 0, ModulationDestination::START},
    };
    // The cases share one route and build on each other, so their order matters. The first moves
    // it to track 2 START, the next three are refused and must leave exactly that, and NONE clears
    // the kind and track but keeps the START destination and the amount.
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.what);
        auto* menu = openDestinationMenu();
        ASSERT_NE(menu, nullptr);
        choose(*menu, each.command);
        EXPECT_EQ(stored(id).targetKind, each.kind);
        EXPECT_EQ(stored(id).track, each.track);
        EXPECT_EQ(stored(id).destination, each.destination);
        EXPECT_EQ(stored(id).amount, -0.5f);
        EXPECT_EQ(row->route, stored(id));
    }
}

TEST_F(RouteMenusFixture, AnswersAfterTheRoutesOrTracksMovedOrTheRowWentAreDropped)
{
    struct Case
    {
        const char* what;
        // Runs between opening the menu and answering it; `other` is the id of a second route that
        // the row does not show.
        std::function<void(RouteMenusFixture&, std::int32_t other)> change;
    };
    const Case cases[] = {
        {"another route added", [](RouteMenusFixture& f, std::int32_t) { f.processor->addUnassignedRoute(); }},
        {"another route removed", [](RouteMenusFixture& f, std::int32_t other) { f.processor->removeRoute(other); }},
        {"another route changed",
         [](RouteMenusFixture& f, std::int32_t other)
         {
             auto changed = f.stored(other);
             changed.amount = 0.75f;
             f.processor->updateRoute(changed);
         }},
        {"a track inserted", [](RouteMenusFixture& f, std::int32_t) { f.processor->insertInstrumentTrack(1); }},
        {"the row gone", [](RouteMenusFixture& f, std::int32_t) { f.row.reset(); }},
    };
    for (const auto& each : cases)
        for (const bool sourceMenu : {true, false})
        {
            SCOPED_TRACE(juce::String(each.what) + (sourceMenu ? ", source menu" : ", destination menu"));
            // Each of the ten rounds makes its own pair of routes and removes it at the end, so
            // the next round can add the same source and target again. Unassigned routes and
            // tracks added by earlier rounds stay in the project.
            const auto id = *processor->addRoute(4, 0, ModulationDestination::VELOCITY, 0.5f);
            const auto other = *processor->addRoute(5, 0, ModulationDestination::PAN, 0.5f);
            showRow(id);

            auto* menu = sourceMenu ? openSourceMenu() : openDestinationMenu();
            ASSERT_NE(menu, nullptr);
            each.change(*this, other);
            // Either answer would be visible if it got through: MOD 8 would change source 4 to 7,
            // and NONE would clear the target kind.
            choose(*menu, sourceMenu ? 8 : 1); // MOD 8, or NONE
            EXPECT_EQ(stored(id).source, 4);
            EXPECT_EQ(stored(id).targetKind, ModulationTargetKind::trackDestination);

            window.reset();
            row.reset();
            processor->removeRoute(id);
            // In the "another route removed" rounds this id is already gone, so the result of the
            // removal is not checked.
            processor->removeRoute(other);
        }
}

TEST_F(RouteMenusFixture, SynthParameterOpensThePickerWhoseAnswersAreGuardedToo)
{
    loadChild(0);
    const auto id = *processor->addUnassignedRoute();
    showRow(id);

    // The sample track has no child: its entry cannot be chosen, and its command does nothing.
    auto* menu = openDestinationMenu();
    ASSERT_NE(menu, nullptr);
    choose(*menu, routeSynthParameterCommand(1));
    EXPECT_EQ(findShownCallout(), nullptr);

    menu = openDestinationMenu();
    ASSERT_NE(menu, nullptr);
    choose(*menu, routeSynthParameterCommand(0));
    auto* picker = waitForCallout<HostedParameterPicker>("hosted-modulation-parameter-picker");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->getTitleText(), "TRACK 01  /  SYNTH PARAMETER");
    // The route has no parameter of its own yet, so the selection starts on the first row.
    EXPECT_EQ(picker->getSelectedRow(), 0);
    // Its search field has the focus once it shows.
    EXPECT_TRUE(findById<juce::TextEditor>(*picker, "hosted-modulation-parameter-search")->hasKeyboardFocus(true));
    // Stands for pressing Enter on row 1, which is "tone". It differs from the preselected row 0,
    // so the stored id shows that the row passed in was used.
    picker->returnKeyPressed(1);
    waitUntilNoCallout();
    EXPECT_EQ(stored(id).targetKind, ModulationTargetKind::hostedParameter);
    EXPECT_EQ(stored(id).identity.parameterStableId, "tone");
    EXPECT_EQ(stored(id).track, 0);

    // Opened again, the route's own parameter is selected; LEARN CONTROL asks the panel to learn.
    menu = openDestinationMenu();
    choose(*menu, routeSynthParameterCommand(0));
    picker = waitForCallout<HostedParameterPicker>("hosted-modulation-parameter-picker");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->getSelectedRow(), 1);
    findById<juce::Button>(*picker, "hosted-modulation-parameter-learn")->triggerClick();
    // `triggerClick` posts the click instead of running it at once, so the loop has to turn before
    // the learn is recorded. A timeout is reported by the comparison below, where the list would
    // still be empty.
    runMessageLoopUntil([this] { return !row->learns.empty(); }, messageLoopEventTimeoutMs);
    waitUntilNoCallout();
    EXPECT_THAT(row->learns, testing::ElementsAre(std::pair<std::int32_t, int>{id, 0}));

    // A child replaced while the picker is open: the choice is dropped.
    menu = openDestinationMenu();
    choose(*menu, routeSynthParameterCommand(0));
    picker = waitForCallout<HostedParameterPicker>("hosted-modulation-parameter-picker");
    ASSERT_NE(picker, nullptr);
    const auto before = stored(id);
    loadChild(0);
    // The old pointer is not used again, because the call-out may have closed during the reload.
    // The test accepts both outcomes, a closed picker or one whose answer is ignored. Row 0 is
    // "level" while the route holds "tone", so an accepted choice would change the route.
    picker = waitForCallout<HostedParameterPicker>("hosted-modulation-parameter-picker");
    if (picker != nullptr)
        picker->returnKeyPressed(0);
    waitUntilNoCallout();
    EXPECT_EQ(stored(id), before);
}
