// A route row over a real processor and its history: what it shows for each kind of target, and each
// edit (AMOUNT gestures, BYPASS, remove, learn buttons) as the undo steps it makes.
#include "editor/matrix/MatrixTestSupport.h"

#include <editor/matrix/RouteValueText.h>
#include <editor/values/ValueText.h>
#include <support/ScopedFakeFormat.h>
#include <support/ProcessorTrackListSupport.h>

#include <gtest/gtest.h>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
// The alpha a bypassed row gives its source, amount, destination and value; BYPASS and remove stay
// at 1.
constexpr float dimmed = 0.52f;

juce::Colour textColour(juce::TextButton& button)
{
    return button.findColour(juce::TextButton::textColourOffId);
}
} // namespace

TEST(RouteRowShow, AnUnassignedRouteReadsNoneAndItsAmountDragMakesNoUndoStep)
{
    MatrixFixture f;
    ASSERT_TRUE(f.processor().addUnassignedRoute().has_value());
    // The route was added on the processor directly, so the panel has no row for it until it
    // refreshes.
    f.panel().refresh();
    ASSERT_EQ(f.panel().getNumRows(), 1);

    EXPECT_EQ(f.button(0, "source").getButtonText(), "MOD 1");
    EXPECT_EQ(f.button(0, "destination").getButtonText(), "NONE");
    EXPECT_EQ(textColour(f.button(0, "destination")), LookAndFeel::dimTextColour());
    EXPECT_TRUE(f.value(0).getText().isEmpty());
    EXPECT_EQ(f.value(0).getTooltip(), "Choose a Destination to activate this modulation route");
    EXPECT_FALSE(f.button(0, "bypass").isEnabled());
    EXPECT_EQ(f.button(0, "bypass").getTitle(), "No modulation destination assigned");
    EXPECT_FLOAT_EQ(f.button(0, "source").getAlpha(), 1.0f);
    EXPECT_FALSE(f.button(0, "learn-apply").isVisible());
    EXPECT_FALSE(f.button(0, "learn-cancel").isVisible());

    const auto entries = f.entryCount();
    // The knob moves by 0.01 for each pixel, so 30 pixels up gives 0.3. The button is still down
    // on return and `from` is the point of the press, which is why the release is placed 30 pixels
    // above it.
    const auto from = f.pressAndDragAmount(0, 30);
    EXPECT_EQ(f.processor().getEditScopeState().depth, 0) << "an unassigned route opens no scope";
    f.input.release(from.translated(0, -30));
    f.settle();
    EXPECT_NEAR(f.processor().getModulationRoutes().at(0).amount, 0.3f, 1.0e-6f) << "the amount is kept";
    // The amount did change, yet the history has no new entry: dragging a route without a target
    // is not something to undo.
    EXPECT_EQ(f.entryCount(), entries);
}

TEST(RouteRowShow, TrackTargetsReadTheirValuesAndTheirTexts)
{
    MatrixFixture f;
    ASSERT_TRUE(f.processor().setTrackVelocity(1, 90));
    // Sources and tracks are stored from 0 and shown from 1, so source 2 reads MOD 3 and track 1
    // reads TR 02.
    f.addRoute(2, 1, ModulationDestination::VELOCITY, 0.25f);

    EXPECT_EQ(f.button(0, "source").getButtonText(), "MOD 3");
    EXPECT_EQ(f.button(0, "destination").getButtonText(), "TR 02 / VELOCITY");
    EXPECT_EQ(textColour(f.button(0, "destination")), LookAndFeel::textColour());
    EXPECT_EQ(f.value(0).getText(), "BASE 90  >  90") << "MOD 3 rests at 0";
    EXPECT_EQ(f.value(0).findColour(juce::Label::textColourId), LookAndFeel::accentColour());
    EXPECT_TRUE(f.value(0).getTooltip().startsWith("Inherited Track Base"));
    EXPECT_EQ(f.amount(0).getTextFromValue(f.amount(0).getValue()), "+25%");
    EXPECT_TRUE(f.button(0, "bypass").isEnabled());
    EXPECT_EQ(f.button(0, "bypass").getTitle(), "Active modulation route");
    EXPECT_FALSE(f.button(0, "bypass").getToggleState());
}

TEST(RouteRowShow, ASampleTrackReadsPitchAndItsOwnUnits)
{
    const auto sample = writeTestSample("route-row");
    ProjectSpec project;
    project.tracks = {TrackSpec{}, TrackSpec{TrackSpec::Kind::sample, {}, sample}};
    MatrixFixture f(project);
    ASSERT_TRUE(f.processor().isSampleTrack(1));
    // The sign becomes a side in the text: -30 is shown as L 30.
    ASSERT_TRUE(f.processor().setTrackPan(1, -30));
    ASSERT_TRUE(f.processor().setTrackProbability(1, 100));

    f.addRoute(0, 1, ModulationDestination::NOTE, 12.0f / 24.0f);
    f.addRoute(0, 1, ModulationDestination::PAN, 0.3f);
    // The amount is negative because the base is already at 100%. A positive one would have no
    // room to move the value, and the check below that base and modulated differ would fail.
    f.addRoute(1, 1, ModulationDestination::PROBABILITY, -0.25f);
    // With amount 0 the destination stays at its base even with its source fully up, so both
    // halves of the text read 0.0%.
    f.addRoute(1, 1, ModulationDestination::FADEIN, 0.0f);
    f.processor().setModulationSourceValue(0, 1.0f);
    f.processor().setModulationSourceValue(1, 1.0f);
    // The source values were set on the processor after the rows were built, so the panel has to
    // refresh before the value texts are read.
    f.panel().refresh();

    EXPECT_EQ(f.button(0, "destination").getButtonText(), "TR 02 / PITCH");
    EXPECT_EQ(f.button(1, "destination").getButtonText(), "TR 02 / PAN");
    EXPECT_EQ(f.button(2, "destination").getButtonText(), "TR 02 / PROB");
    EXPECT_EQ(f.button(3, "destination").getButtonText(), "TR 02 / FADE IN");
    // Only the base half is spelled out here. The loop below compares the full text with the
    // formatter's output for the processor's own numbers.
    EXPECT_TRUE(f.value(0).getText().startsWith("BASE 0 ST  >  ")) << f.value(0).getText();
    EXPECT_TRUE(f.value(1).getText().startsWith("BASE L 30  >  ")) << f.value(1).getText();
    EXPECT_TRUE(f.value(2).getText().startsWith("BASE 100%  >  ")) << f.value(2).getText();
    EXPECT_EQ(f.value(3).getText(), "BASE 0.0%  >  0.0%");
    // What the processor computed, in the row's words.
    for (int i = 0; i < 3; ++i)
    {
        // Stops before the fourth route, whose amount of 0 would fail the check that the value
        // moved. The track is fixed at 1 because every route here targets it.
        const auto route = f.row(i).getRoute();
        const auto v = f.processor().getRouteDestinationValue(1, route.destination);
        EXPECT_EQ(f.value(i).getText(),
                  formatRouteDestinationValue(route.destination, v.base, v.modulated,
                                              {true, v.lengthIsPresetIndex, v.lengthIsLadderIndex,
                                               v.startIsSyncIndex}));
        EXPECT_NE(v.base, v.modulated) << "route " << i << " moves its destination";
    }
}

TEST(RouteRowAmount, ADragIsOneUndoEntryAndUndoesInOneStep)
{
    MatrixFixture f;
    const auto id = f.addRoute(0, 0, ModulationDestination::VELOCITY, 0.0f);
    const auto entries = f.entryCount();

    // Leaves the mouse button down, so the open gesture can be looked at before the release. The
    // edit scope stays open from press to release, and that is what gathers the drag into a single
    // undo entry.
    const auto from = f.pressAndDragAmount(0, 50);
    EXPECT_EQ(f.processor().getEditScopeState().depth, 1) << "the drag holds one scope";
    EXPECT_TRUE(f.row(0).isAmountGestureOpen());
    f.input.release(from.translated(0, -50));
    EXPECT_EQ(f.processor().getEditScopeState().depth, 0);
    // The scope has closed with the release, but the entry count and the stored amount are read
    // only after the fixture has settled.
    f.settle();

    EXPECT_FLOAT_EQ(f.processor().getModulationRoutes().at(0).amount, 0.5f);
    EXPECT_EQ(f.amount(0).getTextFromValue(f.amount(0).getValue()), "+50%");
    EXPECT_EQ(f.entryCount(), entries + 1);

    ASSERT_TRUE(f.processor().undo());
    // `undo` changes the processor; the row and its knob show the old amount once the panel
    // refreshes. The route keeps its id through the undo.
    f.panel().refresh();
    EXPECT_FLOAT_EQ(f.processor().getModulationRoutes().at(0).amount, 0.0f) << "one step undoes the drag";
    EXPECT_EQ(f.row(0).getRoute().id, id);
    EXPECT_DOUBLE_EQ(f.amount(0).getValue(), 0.0);
}

TEST(RouteRowAmount, ADoubleClickResetAWheelStepAndATypedValueAreOneEntryEach)
{
    // The parts run on one route and build on each other: 0.6 is reset to 0, the wheel raises it,
    // and the typed text sets -0.25. `entries` is read afresh before each edit so that each is
    // counted alone.
    MatrixFixture f;
    f.addRoute(0, 0, ModulationDestination::VELOCITY, 0.6f);
    auto& knob = f.amount(0);
    const auto centre = centreInWindow(knob);

    auto entries = f.entryCount();
    f.input.doubleClick(centre);
    f.settle();
    EXPECT_FLOAT_EQ(f.processor().getModulationRoutes().at(0).amount, 0.0f);
    EXPECT_EQ(f.entryCount(), entries + 1) << "the two presses before the reset make no entry";

    // Long enough that the next input is not joined to the double-click before it.
    f.input.wait(600);
    entries = f.entryCount();
    f.input.wheel(centre, 0.195f);
    f.settle();
    // Only the direction is checked, since the size of a wheel step is not this test's concern.
    EXPECT_GT(f.processor().getModulationRoutes().at(0).amount, 0.0f);
    EXPECT_EQ(f.entryCount(), entries + 1);

    entries = f.entryCount();
    // The percent sign is optional and the number is a percentage either way: "50%" gives 0.5 and
    // "-25" gives -0.25.
    EXPECT_DOUBLE_EQ(knob.getValueFromText("50%"), 0.5);
    EXPECT_DOUBLE_EQ(knob.getValueFromText("-25"), -0.25);
    ASSERT_TRUE(knob.applySteppedValue(knob.getValueFromText("-25")));
    f.settle();
    EXPECT_FLOAT_EQ(f.processor().getModulationRoutes().at(0).amount, -0.25f);
    EXPECT_EQ(f.entryCount(), entries + 1);

    // An Alt-click is a plain press: only a double-click resets.
    f.input.wait(600);
    // The modifier is cleared again right after the click, so it cannot leak into later input. A
    // reset would show as 0 in place of -0.25.
    f.input.holdKeys(juce::ModifierKeys::altModifier);
    f.input.click(centre);
    f.input.holdKeys({});
    EXPECT_FLOAT_EQ(f.processor().getModulationRoutes().at(0).amount, -0.25f);
}

TEST(RouteRowAmount, ARightClickIsAPressAndOpensNoMenu)
{
    MatrixFixture f;
    f.addRoute(0, 0, ModulationDestination::VELOCITY, 0.2f);
    focusAndPointAt(f.window.window(), centreInWindow(f.amount(0)));
    f.input.rightClick(centreInWindow(f.amount(0)));
    // Null is the expected answer here, so the test passes only once the wait for a menu has ended
    // without one.
    EXPECT_EQ(waitForOpenedMenu(), nullptr);
    EXPECT_FLOAT_EQ(f.processor().getModulationRoutes().at(0).amount, 0.2f);
}

TEST(RouteRowBypass, BypassDimsTheRowAndIsOneEntry)
{
    MatrixFixture f;
    f.addRoute(0, 0, ModulationDestination::VELOCITY, 0.5f);
    const auto entries = f.entryCount();

    f.input.click(centreInWindow(f.button(0, "bypass")));
    EXPECT_TRUE(f.processor().getModulationRoutes().at(0).bypassed);
    EXPECT_EQ(f.entryCount(), entries + 1);
    EXPECT_TRUE(f.button(0, "bypass").getToggleState());
    EXPECT_EQ(f.button(0, "bypass").getTitle(), "Bypassed modulation route");
    // Alpha is stored in 255 steps, and 0.52 * 255 = 132.6 falls between two of them, so the value
    // read back can be off by less than one step. That is the tolerance allowed.
    for (const auto* id : {"mod-route-source", "mod-route-amount", "mod-route-destination", "mod-route-value"})
        EXPECT_NEAR(f.child(0, id).getAlpha(), dimmed, 1.0f / 255.0f) << id; // kept in eight bits
    for (const auto* id : {"mod-route-bypass", "mod-route-remove"})
        EXPECT_FLOAT_EQ(f.child(0, id).getAlpha(), 1.0f) << id;

    // While a learn runs for the route the row is at full alpha.
    f.panel().setLearnDisplayState({f.row(0).getRoute().id, true, false, {}});
    // The route is still bypassed at this point, so the learn display overrides the dimming
    // without changing the bypass itself.
    EXPECT_FLOAT_EQ(f.button(0, "source").getAlpha(), 1.0f);
    f.panel().setLearnDisplayState({});

    // Keeps the second click from being taken as a double-click with the first.
    f.input.wait(600);
    f.input.click(centreInWindow(f.button(0, "bypass")));
    EXPECT_FALSE(f.processor().getModulationRoutes().at(0).bypassed);
    EXPECT_FLOAT_EQ(f.button(0, "source").getAlpha(), 1.0f);
}

TEST(RouteRowEdits, RefusalsLeaveTheRowAndTheRouteAsTheyWere)
{
    MatrixFixture f;
    // Both routes use source 0 and track index 1 and differ only in destination, so giving row 1
    // the destination VELOCITY makes it a duplicate of row 0.
    f.addRoute(0, 1, ModulationDestination::VELOCITY);
    f.addRoute(0, 1, ModulationDestination::PAN);
    const auto before = f.row(1).getRoute();

    struct Case
    {
        const char* what;
        std::function<void(ModulationRoute&)> change;
    };
    const Case cases[]{
        {"a duplicate of another route's source and target",
         [](ModulationRoute& r) { r.destination = ModulationDestination::VELOCITY; }},
        {"START on an instrument track", [](ModulationRoute& r) { r.destination = ModulationDestination::START; }},
        {"a track that does not exist", [](ModulationRoute& r) { r.track = 7; }},
    };
    for (const auto& c : cases)
    {
        // Each case starts from the row's current route and changes one field. Because every
        // refusal must leave the row untouched, each case begins from the same state as the one
        // before.
        auto edited = f.row(1).getRoute();
        c.change(edited);
        // Calls the row's edit path directly, so the refusal is tested without going through a
        // menu.
        EXPECT_FALSE(RouteRowTestAccess::applyEdit(f.row(1), edited)) << c.what;
        EXPECT_EQ(f.row(1).getRoute(), before) << c.what;
        EXPECT_EQ(f.processor().getModulationRoutes().at(1), before) << c.what;
        EXPECT_EQ(f.button(1, "destination").getButtonText(), "TR 02 / PAN") << c.what;
    }

    // Authoring busy: a BYPASS click changes nothing.
    {
        // The mutex is held only for the click. The block ends before the checks, so they read the
        // processor with authoring free again.
        const HeldAuthoringMutex held(f.processor());
        f.input.click(centreInWindow(f.button(1, "bypass")));
    }
    EXPECT_FALSE(f.processor().getModulationRoutes().at(1).bypassed);
    EXPECT_FALSE(f.button(1, "bypass").getToggleState());

    // Accepted: the row shows the copy at once.
    auto edited = f.row(1).getRoute();
    edited.destination = ModulationDestination::PROBABILITY;
    EXPECT_TRUE(RouteRowTestAccess::applyEdit(f.row(1), edited));
    // No refresh comes before this check; the row updates its own button when the processor
    // accepts the edit.
    EXPECT_EQ(f.button(1, "destination").getButtonText(), "TR 02 / PROB");
}

TEST(RouteRowRemove, RemoveDropsTheRouteAndTheNextRefreshTheRow)
{
    MatrixFixture f;
    f.addRoute(0, 0, ModulationDestination::VELOCITY);
    f.input.click(centreInWindow(f.button(0, "remove")));
    EXPECT_TRUE(f.processor().getModulationRoutes().empty());
    EXPECT_EQ(f.panel().getNumRows(), 1) << "the row waits for the panel's refresh";
    f.panel().refresh();
    EXPECT_EQ(f.panel().getNumRows(), 0);
}

TEST(RouteRowLearn, TheLearnShowsOnItsRowAndItsButtonsCallThePanelsCallbacks)
{
    MatrixFixture f;
    // This first route is the bystander: the learn belongs to the second one, shown at row 1.
    f.addRoute(0, 1, ModulationDestination::VELOCITY);
    const auto id = f.addRoute(1, 1, ModulationDestination::PAN);
    // Records the callbacks in call order with the route id: 's' for start, 'a' for apply, 'c' for
    // cancel.
    std::vector<std::pair<char, std::int32_t>> calls;
    f.panel().setLearnCallbacks([&](std::int32_t route, int) { calls.emplace_back('s', route); },
                                [&](std::int32_t route) { calls.emplace_back('a', route); },
                                [&](std::int32_t route) { calls.emplace_back('c', route); });

    f.panel().setLearnDisplayState({id, true, false, {}});
    EXPECT_FALSE(f.row(0).getLearnDisplay().active) << "another route's learn leaves the row alone";
    EXPECT_TRUE(f.value(0).isVisible());
    EXPECT_EQ(f.button(1, "destination").getButtonText(), "MOVE A SYNTH CONTROL...");
    EXPECT_EQ(textColour(f.button(1, "destination")), LookAndFeel::accentColour());
    EXPECT_TRUE(f.button(1, "learn-apply").isVisible());
    // APPLY follows the third field of the display state: it is shown but disabled while that is
    // false, and enabled below once a candidate is set.
    EXPECT_FALSE(f.button(1, "learn-apply").isEnabled());
    EXPECT_TRUE(f.button(1, "learn-cancel").isVisible());
    EXPECT_FALSE(f.value(1).isVisible());
    EXPECT_EQ(f.button(1, "learn-apply").getBounds().getUnion(f.button(1, "learn-cancel").getBounds()),
              f.value(1).getBounds())
        << "APPLY and CANCEL share the VALUE's place";

    f.panel().setLearnDisplayState({id, true, true, "TR 2 / SYNTH / CUTOFF"});
    EXPECT_EQ(f.button(1, "destination").getButtonText(), "CANDIDATE // TR 2 / SYNTH / CUTOFF");
    EXPECT_TRUE(f.button(1, "learn-apply").isEnabled());
    f.panel().refresh();
    EXPECT_EQ(f.button(1, "destination").getButtonText(), "CANDIDATE // TR 2 / SYNTH / CUTOFF")
        << "a refresh keeps the learn shown";

    // Neither click ends the learn display by itself. CANCEL can still be clicked after APPLY
    // because the state stays until the panel is given a new one.
    f.input.click(centreInWindow(f.button(1, "learn-apply")));
    f.input.wait(600);
    f.input.click(centreInWindow(f.button(1, "learn-cancel")));
    EXPECT_EQ(calls, (std::vector<std::pair<char, std::int32_t>>{{'a', id}, {'c', id}}));

    // When it ends, the row reads its destination again.
    f.panel().setLearnDisplayState({});
    EXPECT_EQ(f.button(1, "destination").getButtonText(), "TR 02 / PAN");
    EXPECT_EQ(textColour(f.button(1, "destination")), LookAndFeel::textColour());
    EXPECT_TRUE(f.value(1).isVisible());
    EXPECT_FALSE(f.button(1, "learn-apply").isVisible());

    // Removing a row while its learn runs cancels the learn first.
    calls.clear();
    f.panel().setLearnDisplayState({id, true, false, {}});
    // Replaces all three callbacks. Start and apply are left empty because only the cancel matters
    // for the removal.
    f.panel().setLearnCallbacks({}, {},
                                [&](std::int32_t route)
                                {
                                    calls.emplace_back('c', route);
                                    // Read from inside the cancel callback: two routes still
                                    // present means the removal has not happened yet. The count
                                    // falls to one only after the click is done.
                                    EXPECT_EQ(f.processor().getModulationRoutes().size(), 2u)
                                        << "cancelled before the removal";
                                });
    f.input.wait(600);
    f.input.click(centreInWindow(f.button(1, "remove")));
    EXPECT_EQ(calls, (std::vector<std::pair<char, std::int32_t>>{{'c', id}}));
    EXPECT_EQ(f.processor().getModulationRoutes().size(), 1u);
}

TEST(RouteRowShow, HostedTargetsReadTheChildsParameterOrUnavailable)
{
    // Declared before the fixture so that the fake format and its registered bundle are in place
    // when the processor loads the plug-in, and last until after the processor is gone.
    ScopedFakeFormat fake;
    const auto bundles = juce::File::createTempFile("matrix-bundles");
    const auto folder = bundles.getChildFile("Synth.vst3");
    ASSERT_TRUE(folder.getChildFile("Contents").getChildFile("x86_64-linux").createDirectory());
    FakeFormat::Entry entry;
    // The second parameter has an empty name on purpose, so that its row has to fall back to the
    // id "res".
    entry.options.parameters = {{"cutoff", "Cutoff", 0.5f}, {"res", "", 0.25f}};
    fake.registry().add(folder.getFullPathName(), entry);
    {
        MatrixFixture f;
        ASSERT_TRUE(f.processor().loadTrackPluginFromFile(1, f.processor().getTopologyStamp(), folder));
        ASSERT_TRUE(runMessageLoopUntil([&] { return f.processor().hasTrackChild(1); }, 10000));
        // The child can be present before its load operation has finished, so the test also waits
        // for the engine to be idle before it reads the catalogue.
        ASSERT_TRUE(runMessageLoopUntil(
            [&] { return !f.processor().getTrackRuntime(1)->engine->isChildOperationBusy(); }, 10000));
        const auto catalog = f.processor().getHostedModulationCatalog(1);
        ASSERT_TRUE(catalog.description.has_value());
        ASSERT_EQ(catalog.parameters.size(), 2u);

        // Three hosted routes: the named parameter, the unnamed one, one the child does not offer.
        std::vector<HostedParameterIdentity> targets;
        for (const auto& parameter : catalog.parameters)
            targets.push_back(makeHostedParameterTarget(*catalog.description, parameter));
        // A copy of the cutoff target with an id that the child does not have. The rest of the
        // identity still matches, so the missing parameter alone makes the route unavailable.
        targets.push_back(targets.front());
        targets.back().parameterStableId = "gone";
        targets.back().parameterName = "Gone";
        for (std::size_t i = 0; i < targets.size(); ++i)
        {
            const auto id = f.processor().addUnassignedRoute();
            ASSERT_TRUE(id.has_value());
            // The new route is the last in the list. The test edits a copy and hands it back
            // through `updateRoute`, giving each route its own source from 0 to 2.
            auto route = f.processor().getModulationRoutes().back();
            route.source = static_cast<std::uint8_t>(i);
            route.track = 1;
            route.amount = 0.25f;
            route.targetKind = ModulationTargetKind::hostedParameter;
            route.identity = targets[i];
            ASSERT_TRUE(f.processor().updateRoute(route)) << i;
        }
        f.panel().refresh();
        ASSERT_EQ(f.panel().getNumRows(), 3);

        EXPECT_EQ(f.button(0, "destination").getButtonText(), "TR 02 / SYNTH / Cutoff");
        // The sources rest at 0, so the effective value equals the base although the amount is
        // 0.25.
        EXPECT_EQ(f.value(0).getText(), "BASE 50.0%  >  50.0%");
        EXPECT_EQ(f.value(0).getTooltip(), "Hosted synth parameter Base and current effective modulation value");
        EXPECT_EQ(f.button(1, "destination").getButtonText(), "TR 02 / SYNTH / res") << "the stable id stands in";
        EXPECT_EQ(f.value(1).getText(), "BASE 25.0%  >  25.0%");
        EXPECT_EQ(f.button(2, "destination").getButtonText(), "TR 02 / SYNTH / Gone / UNAVAILABLE");
        EXPECT_EQ(textColour(f.button(2, "destination")), LookAndFeel::dimTextColour());
        EXPECT_EQ(f.value(2).getText(), "UNAVAILABLE");
        EXPECT_EQ(f.value(2).findColour(juce::Label::textColourId), LookAndFeel::dimTextColour());

        // MOD 1 fully up moves the cutoff a quarter of the way into the room above it.
        f.processor().setModulationSourceValue(0, 1.0f);
        f.panel().refresh();
        // The base is 0.5, which leaves 0.5 above it; a quarter of that is 0.125, and 0.5 + 0.125
        // = 0.625.
        EXPECT_EQ(f.value(0).getText(), "BASE 50.0%  >  62.5%");
        EXPECT_EQ(f.value(0).findColour(juce::Label::textColourId), LookAndFeel::accentColour());
    }
    // The inner block has already destroyed the fixture. Messages still queued run now, before the
    // bundle folder is deleted from disk.
    runMessageLoopUntilPostedMarkerRuns();
    bundles.deleteRecursively();
}
