/*
 * Edits the processor's modulation routes through its public calls and checks what each edit
 * leaves behind: the list, its revision, the serial of the published snapshot and the undo
 * entries. The fixture gives every test a fresh processor with one instrument track, so ids start
 * at 1 and track 1 is out of range until a test appends it. Most tests read these values before a
 * call and compare them afterwards. Others follow a route into the track's engine, through a saved
 * state, or into the modulated values shown for a destination.
 */
#include "engine/track/TrackEngine.h"
#include "processor/frame/PluginProcessor.h"
#include "support/ProcessorTrackListSupport.h"
#include "support/RouteFixtures.h"
#include "support/TrackEngineEditTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace velkora
{
namespace
{
using D = ModulationDestination;

struct RouteEditing : ::testing::Test
{
    // Declared before the processor, so JUCE is initialised before the processor is built and shut
    // down after it is destroyed.
    const juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<PluginProcessor> processor = std::make_unique<PluginProcessor>();

    std::size_t entryCount() const { return processor->getHistory().census().entryIds.size(); }

    // The serial is copied out while the slot is held, and the slot is given back before
    // returning, so calling this between edits leaves no snapshot acquired.
    std::uint64_t snapshotSerial() const
    {
        const int slot = processor->routeState.acquireRouteSnapshot();
        const auto serial = processor->routeState.readRouteSnapshot(slot).serial;
        processor->routeState.releaseRouteSnapshot(slot);
        return serial;
    }

    // Returns a copy, which tests change freely and hand back to updateRoute. It is empty for an
    // unknown id, so callers that dereference it directly must know the route exists.
    std::optional<ModulationRoute> route(std::int32_t id)
    {
        for (const auto& r : processor->getModulationRoutes())
            if (r.id == id)
                return r;
        return std::nullopt;
    }

    // Changes only where the route points; id, source, track, amount and bypass stay as passed in.
    // The stable id and the display name get the same text, so a test can later change the name
    // alone.
    static ModulationRoute hosted(ModulationRoute route, const juce::String& parameter)
    {
        route.targetKind = ModulationTargetKind::hostedParameter;
        route.identity.pluginFormat = "VST3";
        route.identity.pluginIdentifier = "/plugins/Child.vst3";
        route.identity.pluginUniqueId = 0x1234;
        route.identity.parameterStableId = parameter;
        route.identity.parameterName = parameter;
        return route;
    }
};

// What one call is expected to do: its result, and whether it became an undo step. An accepted change of
// the list also publishes once and raises the revision once; a refusal leaves all of it alone.
struct EditCase
{
    std::string name;
    std::function<bool(PluginProcessor&)> call;
    bool result;
    bool entry;
    // Kept apart from entry because adding or removing an unassigned row changes the list without
    // making an undo step.
    bool listChanges;
};

TEST_F(RouteEditing, EachCallChangesTheListPublishesAndRecordsExactlyAsItShould)
{
    using P = PluginProcessor;
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    // Track 0 stays an instrument track and the appended track 1 becomes a sample track, so START
    // can be refused on one and accepted on the other. Track 2 is then the first index past the
    // end.
    ASSERT_EQ(appendTracks(*processor, 1).size(), 1u);
    processor->getTrackRuntime(1)->engine->switchToSampleTrack();
    // The append was made outside any edit scope, so its capture waits for an update that no message loop
    // delivers here; the first edit would make it an entry of its own first. It becomes one now.
    processor->flushPendingHistoryCapture();
    // With an edit still waiting here, the first case would count two new entries instead of one.
    ASSERT_FALSE(processor->getEditScopeState().editedSinceCapture);

    // The front route is the MOD 1 route to VELOCITY when this runs. Bypassing does not free its
    // target: the next case adds the same source and destination and must be refused.
    const auto bypassed = [](P& p)
    {
        auto r = p.getModulationRoutes().front();
        r.bypassed = true;
        return p.updateRoute(r);
    };
    // Sources count from 0, so 0 is MOD 1 and 8 is the refused "source 9". The new id is reduced
    // to whether there was one, to fit the bool result of the table.
    const auto add = [](int source, int track, D destination, float amount)
    {
        return [=](P& p)
        { return p.addRoute(static_cast<std::uint8_t>(source), track, destination, amount).has_value(); };
    };
    // In order: each line sees what the lines before it did. Route ids run 1, 2, ... in the order of the
    // accepted adds.
    const std::vector<EditCase> cases = {
        {"MOD 1 to VELOCITY", add(0, 0, D::VELOCITY, 0.5f), true, true, true},
        {"bypass it", bypassed, true, true, true},
        {"the same again while bypassed", add(0, 0, D::VELOCITY, -0.25f), false, false, false},
        {"MOD 2 to VELOCITY", add(1, 0, D::VELOCITY, 1.0f), true, true, true},
        {"source 9", add(8, 0, D::VELOCITY, 0.5f), false, false, false},
        {"track past the end", add(0, 2, D::NOTE, 0.5f), false, false, false},
        {"negative track", add(0, -1, D::NOTE, 0.5f), false, false, false},
        {"destination 13", add(0, 0, static_cast<D>(13), 0.5f), false, false, false},
        {"amount 1.5", add(0, 0, D::NOTE, 1.5f), false, false, false},
        {"amount -1.0001", add(0, 0, D::NOTE, -1.0001f), false, false, false},
        {"amount NaN", add(0, 0, D::NOTE, nan), false, false, false},
        {"amount infinite", add(0, 0, D::NOTE, infinity), false, false, false},
        {"START on an instrument track", add(0, 0, D::START, 0.5f), false, false, false},
        {"FADEOUT on an instrument track", add(0, 0, D::FADEOUT, 0.5f), false, false, false},
        {"START on a sample track", add(0, 1, D::START, -1.0f), true, true, true},
        {"unassigned row", [](P& p) { return p.addUnassignedRoute().has_value(); }, true, false, true},
        {"remove the row", [](P& p) { return p.removeUnassignedRoute(4); }, true, false, true},
        {"remove an assigned route as a row", [](P& p) { return p.removeUnassignedRoute(3); }, false, false,
         false},
        {"another row", [](P& p) { return p.addUnassignedRoute().has_value(); }, true, false, true},
        {"remove the row as a route", [](P& p) { return p.removeRoute(5); }, true, false, true},
        {"remove an assigned route", [](P& p) { return p.removeRoute(2); }, true, true, true},
        {"remove it again", [](P& p) { return p.removeRoute(2); }, false, false, false},
        {"MOD 3 to VELOCITY", add(2, 0, D::VELOCITY, -1.0f), true, true, true},
        {"remove id 0", [](P& p) { return p.removeRoute(0); }, false, false, false},
        {"clear a destination without routes", [](P& p) { return p.clearDestinationRoutes(0, D::PAN); },
         false, false, false},
        {"clear a destination past the end", [](P& p) { return p.clearDestinationRoutes(2, D::VELOCITY); },
         false, false, false},
        {"clear VELOCITY of track 0", [](P& p) { return p.clearDestinationRoutes(0, D::VELOCITY); }, true,
         true, true},
    };
    // Refused adds use up no id and removed ids are not handed out again. The VELOCITY routes get
    // 1 and 2, START gets 3 after the refusals, the two rows get 4 and 5, and MOD 3 to VELOCITY
    // gets 6. Routes 2, 4 and 5 are removed one by one, and the final clear takes 1 and 6.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // These readings must come before the call, since the checks below are on the difference
        // it makes. An accepted edit that published twice would fail just like one that did not
        // publish.
        const auto entries = entryCount();
        const auto revision = processor->getRoutesRevision();
        const auto serial = snapshotSerial();
        const auto before = processor->getModulationRoutes();
        EXPECT_EQ(c.call(*processor), c.result);
        EXPECT_EQ(entryCount(), entries + (c.entry ? 1u : 0u));
        EXPECT_EQ(processor->getRoutesRevision(), revision + (c.listChanges ? 1u : 0u));
        EXPECT_EQ(snapshotSerial(), serial + (c.listChanges ? 1u : 0u));
        // The counters alone would not reveal a route altered without a new revision, so after a
        // refusal the whole list is compared.
        if (!c.listChanges)
            EXPECT_EQ(processor->getModulationRoutes(), before);
    }
    // Both VELOCITY routes left went with the clear; the START route is what is left.
    const auto routes = processor->getModulationRoutes();
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].id, 3);
    EXPECT_EQ(routes[0].track, 1);
    EXPECT_EQ(routes[0].destination, D::START);
    EXPECT_EQ(routes[0].targetKind, ModulationTargetKind::trackDestination);
    EXPECT_TRUE(routes[0].identity.pluginIsInstrument);
    EXPECT_FALSE(routes[0].bypassed);
}

TEST_F(RouteEditing, AFullListTakesNoFurtherRoute)
{
    // Unassigned rows count towards the limit like any other route, so rows alone can fill the
    // list and keep out an assigned route.
    for (int i = 0; i < maxModulationRoutes; ++i)
        ASSERT_TRUE(processor->addUnassignedRoute().has_value());
    const auto revision = processor->getRoutesRevision();
    EXPECT_FALSE(processor->addRoute(0, 0, D::NOTE, 0.5f).has_value());
    EXPECT_FALSE(processor->addUnassignedRoute().has_value());
    EXPECT_EQ(processor->getModulationRoutes().size(), static_cast<std::size_t>(maxModulationRoutes));
    EXPECT_EQ(processor->getRoutesRevision(), revision);
}

TEST_F(RouteEditing, NothingChangesWhileAnotherThreadAuthorsOrAStateIsRead)
{
    // One assigned route and one row give each call below valid arguments, so a refusal can only
    // come from the held mutex or the restoring flag.
    const auto id = processor->addRoute(0, 0, D::NOTE, 0.5f);
    const auto row = processor->addUnassignedRoute();
    ASSERT_TRUE(id && row);
    auto changed = *route(*id);
    // The changed amount is in range and differs from the stored one; an equal value would be
    // accepted without changing anything and prove nothing here.
    changed.amount = -0.5f;

    const std::vector<std::function<bool(PluginProcessor&)>> calls = {
        [](PluginProcessor& p) { return p.addRoute(1, 0, D::NOTE, 0.5f).has_value(); },
        [](PluginProcessor& p) { return p.addUnassignedRoute().has_value(); },
        [&](PluginProcessor& p) { return p.updateRoute(changed); },
        [&](PluginProcessor& p) { return p.removeRoute(*id); },
        [&](PluginProcessor& p) { return p.removeUnassignedRoute(*row); },
        [](PluginProcessor& p) { return p.clearDestinationRoutes(0, D::NOTE); },
    };
    const auto before = processor->getModulationRoutes();
    const auto revision = processor->getRoutesRevision();
    {
        // The inner block releases the mutex before the restoring flag is set, so each of the two
        // conditions has to refuse the calls without the other.
        const HeldAuthoringMutex held(*processor);
        for (const auto& call : calls)
            EXPECT_FALSE(call(*processor));
    }
    processor->restoringState = true;
    for (const auto& call : calls)
        EXPECT_FALSE(call(*processor));
    processor->restoringState = false;
    EXPECT_EQ(processor->getModulationRoutes(), before);
    EXPECT_EQ(processor->getRoutesRevision(), revision);
}

TEST_F(RouteEditing, UpdatesReplaceTheRouteUnlessTheyChangeNothingOrTakeAnotherRoutesTarget)
{
    const auto velocity = processor->addRoute(0, 0, D::VELOCITY, 0.5f);
    const auto note = processor->addRoute(0, 0, D::NOTE, 0.5f);
    const auto row = processor->addUnassignedRoute();
    ASSERT_TRUE(velocity && note && row);

    struct Case
    {
        const char* name;
        std::function<ModulationRoute(ModulationRoute)> edit; // applied to the NOTE route
        bool result;
        bool entry;
    };
    // Each edit starts from what the accepted ones before it left. The route is on source 1 from
    // the third case on, has amount -1 from the fourth, and is hosted for the two name changes.
    const std::vector<Case> cases = {
        {"equal value", [](ModulationRoute r) { return r; }, true, false},
        {"the VELOCITY route's target",
         [](ModulationRoute r)
         {
             // Both routes have source 0, so this would give one source two routes to the same
             // target.
             r.destination = D::VELOCITY;
             return r;
         },
         false, false},
        {"another source to VELOCITY",
         [](ModulationRoute r)
         {
             // A different source makes the pair distinct, so two routes may share VELOCITY.
             r.source = 1;
             r.destination = D::VELOCITY;
             return r;
         },
         true, true},
        {"amount",
         [](ModulationRoute r)
         {
             r.amount = -1.0f;
             return r;
         },
         true, true},
        {"amount NaN",
         [](ModulationRoute r)
         {
             r.amount = std::numeric_limits<float>::quiet_NaN();
             return r;
         },
         false, false},
        {"track past the end",
         [](ModulationRoute r)
         {
             r.track = 1;
             return r;
         },
         false, false},
        {"START of an instrument track",
         [](ModulationRoute r)
         {
             r.destination = D::START;
             return r;
         },
         false, false},
        {"hosted without a plug-in",
         [](ModulationRoute r)
         {
             // Only the kind changes; the identity still names no plug-in or parameter, so there
             // is nothing to point at.
             r.targetKind = ModulationTargetKind::hostedParameter;
             return r;
         },
         false, false},
        {"hosted", [](ModulationRoute r) { return hosted(r, "cutoff"); }, true, true},
        {"only the parameter's display name",
         [](ModulationRoute r)
         {
             // The stable id stays "cutoff", so the target is the same, yet a new display name
             // alone is stored and makes an undo step.
             r.identity.parameterName = "Cutoff Hz";
             return r;
         },
         true, true},
        {"only the plug-in's name",
         [](ModulationRoute r)
         {
             r.identity.pluginName = "Child 2";
             return r;
         },
         true, true},
        {"an id nobody has",
         [](ModulationRoute r)
         {
             // Routes are looked up by id, so an unknown id must neither add a route nor touch the
             // NOTE route.
             r.id = 99;
             return r;
         },
         false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto current = *route(*note);
        const auto wanted = c.edit(current);
        const auto entries = entryCount();
        EXPECT_EQ(processor->updateRoute(wanted), c.result);
        EXPECT_EQ(entryCount(), entries + (c.entry ? 1u : 0u));
        // Checking the stored value as well as the result shows that a refused update applies none
        // of its fields, and that an accepted one replaces the route whole.
        EXPECT_EQ(*route(*note), c.result ? wanted : current);
    }

    // The track's engine holds the hosted route as it now stands, and lets go of it with the route.
    const TrackEngineEditTestAccess engine(*processor->getTrackRuntime(0)->engine);
    auto hostedRoutes = engine.hostedRoutes();
    // The VELOCITY route and the unassigned row are not hosted, so the engine lists just the
    // retargeted route.
    ASSERT_EQ(hostedRoutes.size(), 1u);
    EXPECT_EQ(hostedRoutes[0].target.parameterStableId, "cutoff");
    EXPECT_EQ(hostedRoutes[0].amount, -1.0f);
    ASSERT_TRUE(processor->removeRoute(*note));
    EXPECT_TRUE(engine.hostedRoutes().empty());

    // Rows change without an undo step until one is pointed somewhere; then it is one.
    auto unassigned = *route(*row);
    // Only the amount changes and the row still points nowhere, so the update is accepted but the
    // entry count stays the same.
    unassigned.amount = 0.25f;
    auto entries = entryCount();
    EXPECT_TRUE(processor->updateRoute(unassigned));
    EXPECT_EQ(entryCount(), entries);
    // The row turns into an assigned route in place: it keeps its id and the amount of 0.25 set
    // while it was unassigned.
    unassigned.targetKind = ModulationTargetKind::trackDestination;
    unassigned.destination = D::PAN;
    EXPECT_TRUE(processor->updateRoute(unassigned));
    EXPECT_EQ(entryCount(), entries + 1);
    EXPECT_EQ(*route(*row), unassigned);
}

TEST_F(RouteEditing, LearningRetargetsOnlyARouteThatStillPointsWhereItDidAndKeepsTheUsersChanges)
{
    // Both routes use source 2, because a clash of targets only counts between routes of the same
    // source.
    const auto learning = processor->addRoute(2, 0, D::NOTE, 0.5f);
    const auto other = processor->addRoute(2, 0, D::PAN, 0.5f);
    ASSERT_TRUE(learning && other);
    // This copy serves twice: the learned route is built from it, and it is later passed as the
    // expected value that tells updateRoute where the route pointed when learning began.
    const auto whenLearningBegan = *route(*learning);
    const auto learned = hosted(whenLearningBegan, "cutoff");

    // The user turns the amount and bypasses the route while the learn session waits for a parameter.
    auto turned = whenLearningBegan;
    turned.amount = -0.75f;
    turned.bypassed = true;
    ASSERT_TRUE(processor->updateRoute(turned));

    const auto entries = entryCount();
    // The learned route still carries the old amount of 0.5 and no bypass. With an expected value
    // given, updateRoute takes the new target from it but keeps the amount and bypass now in the
    // list, so the result has -0.75 and stays bypassed.
    EXPECT_TRUE(processor->updateRoute(learned, whenLearningBegan));
    EXPECT_EQ(entryCount(), entries + 1);
    auto expected = learned;
    expected.amount = -0.75f;
    expected.bypassed = true;
    EXPECT_EQ(*route(*learning), expected);

    // Learning the PAN route's parameter while the user pointed it at VELOCITY: refused.
    const auto panBefore = *route(*other);
    // After this move the stored target is VELOCITY while the expected copy still says PAN, and
    // that mismatch is what refuses the learned parameter.
    auto moved = panBefore;
    moved.destination = D::VELOCITY;
    ASSERT_TRUE(processor->updateRoute(moved));
    EXPECT_FALSE(processor->updateRoute(hosted(panBefore, "resonance"), panBefore));
    // Nor may a learned parameter take the target of another route from the same source.
    EXPECT_FALSE(processor->updateRoute(hosted(moved, "cutoff"), moved));
    // An expected value of another route refuses too.
    EXPECT_FALSE(processor->updateRoute(hosted(moved, "drive"), *route(*learning)));
    // None of the three refusals may leave a trace, so the route still equals the user's own last
    // edit.
    EXPECT_EQ(*route(*other), moved);
}

TEST_F(RouteEditing, RouteIdsContinueAboveTheLargestIdOfAReadState)
{
    // Ids 5 and 9 leave a gap and come in without addRoute, so the next id must be worked out from
    // the routes themselves and not from how many there are.
    processor->routeState.installRoutes(
        {fixtures::trackRoute(5, 0, 0, D::PAN), fixtures::trackRoute(9, 3, 0, D::PAN)});
    juce::MemoryBlock chunk;
    processor->getStateInformation(chunk);

    // A second processor reads the state because it has handed out no ids of its own. The largest
    // id read is 9, so the next ones are 10 and 11, and the gap below is not filled.
    PluginProcessor reader;
    ASSERT_TRUE(reader.readState(chunk.getData(), chunk.getSize()));
    EXPECT_EQ(reader.addRoute(0, 0, D::NOTE, 0.5f), 10);
    EXPECT_EQ(reader.addUnassignedRoute(), 11);
}

TEST_F(RouteEditing, TheDestinationValuesFollowTheRoutesAtTheCurrentModValues)
{
    const auto& sources = processor->getHostParameters().modulationSources;
    // MOD 1 is at full and MOD 3 at half, which are the two values the expected results below are
    // worked out from.
    sources[0]->setValueNotifyingHost(1.0f);
    sources[2]->setValueNotifyingHost(0.5f);
    ASSERT_TRUE(processor->setTrackVolumeDecibels(0, -6.0f));

    // Without routes the modulated value must equal the base and no source bit may be set.
    auto volume = processor->getRouteDestinationValue(0, D::VOLUME);
    EXPECT_TRUE(volume.valid);
    EXPECT_DOUBLE_EQ(volume.base, -6.0);
    EXPECT_DOUBLE_EQ(volume.modulated, -6.0);
    EXPECT_EQ(volume.sourceBits, 0);

    ASSERT_TRUE(processor->addRoute(0, 0, D::VOLUME, -1.0f));
    ASSERT_TRUE(processor->addRoute(2, 0, D::NOTE, 1.0f));
    const auto bypassedId = processor->addRoute(1, 0, D::NOTE, 1.0f);
    ASSERT_TRUE(bypassedId);
    // The bypassed MOD 2 route shares NOTE with MOD 3, so if it were counted it would show in the
    // source bits of that destination.
    auto bypassed = *route(*bypassedId);
    bypassed.bypassed = true;
    ASSERT_TRUE(processor->updateRoute(bypassed));
    ASSERT_TRUE(processor->addUnassignedRoute());

    volume = processor->getRouteDestinationValue(0, D::VOLUME);
    // MOD 1 at 1.0 with amount -1 takes the volume down by 18 dB, from -6 to -24.
    EXPECT_DOUBLE_EQ(volume.modulated, -24.0);
    EXPECT_EQ(volume.sourceBits, 1);
    const auto note = processor->getRouteDestinationValue(0, D::NOTE);
    EXPECT_DOUBLE_EQ(note.base, 60.0);
    // Half of the room above 60, rounded to a whole note.
    EXPECT_DOUBLE_EQ(note.modulated, 94.0);
    // Bits follow the source index: MOD 3 is bit 2, and the bypassed MOD 2 would have been bit 1.
    EXPECT_EQ(note.sourceBits, 0b100);

    // The editor's sums are the block loop's sums from the published view.
    const auto shown = processor->computeTrackModulation(0);
    ModulationAccumulator played;
    std::array<float, modulationSourceCount> values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = sources[i]->get();
    const int slot = processor->routeState.acquireRouteSnapshot();
    // The callback returns the same accumulator whatever track it is asked for, which works only
    // because each assigned route here is on track 0.
    processor->routeState.readRouteSnapshot(slot).accumulate(
        values, processor->getTrackCount(), [&](int) -> ModulationAccumulator& { return played; });
    // The slot is released only after accumulate has finished reading the snapshot.
    processor->routeState.releaseRouteSnapshot(slot);
    EXPECT_EQ(shown.amounts, played.amounts);
    EXPECT_EQ(shown.sourceBits, played.sourceBits);

    for (const auto& [track, destination] :
         {std::pair{1, D::VOLUME}, std::pair{-1, D::NOTE}, std::pair{0, static_cast<D>(13)}})
    {
        // A track or destination out of range gives an invalid result with base and source bits at
        // zero, not values from some other track.
        const auto none = processor->getRouteDestinationValue(track, destination);
        EXPECT_FALSE(none.valid);
        EXPECT_EQ(none.base, 0.0);
        EXPECT_EQ(none.sourceBits, 0);
    }
    // With no such track the sums equal those of a freshly made accumulator.
    EXPECT_EQ(processor->computeTrackModulation(1).amounts, ModulationAccumulator{}.amounts);
    // Without a child a track offers no parameters.
    EXPECT_TRUE(processor->getHostedModulationCatalog(0).parameters.empty());
    EXPECT_FALSE(processor->getHostedRouteValue(0, hosted({}, "cutoff").identity).valid);
}

} // namespace
} // namespace velkora
