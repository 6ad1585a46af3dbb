// The modulation learn session's whole path with a real child: Fixture Synth loaded on a processor's
// track from its bundle, its controls moved by its own command hook as its user would move them, a
// candidate shown, two controls moved together dropping it, and the next one applied to an unassigned
// route in one undo step. The editor's answers are the test's. The test owns the hosting clock: each
// editor tick moves it 33 ms, so the learn's settling time is counted in ticks, and it stands still while
// the child performs a command. The test thread is the message thread.
#include "fixtures/FixturePlugins/FixtureCommands.h"
#include "support/FixtureSynthLoad.h"
#include "support/MessageLoop.h"
#include "support/MessageLoopConditions.h"
#include "support/ScopedHostingClock.h"
#include "support/TrackEngineSyncTestAccess.h"

#include <editor/matrix/ModulationLearnSession.h>
#include <engine/track/TrackEngine.h>
#include <processor/frame/PluginProcessor.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace velkora;
using velkora::fixtures::FixtureCommand;
using velkora::fixtures::fixtureCommandValue;

namespace
{
struct EditorAnswers
{
    std::vector<ModulationLearnDisplayState> shown;
    int learned = 0;
    int opens = 0;
};

ModulationLearnSession::Callbacks answersFor(PluginProcessor& processor, EditorAnswers& answers)
{
    const auto stamp = processor.getTopologyStamp();
    ModulationLearnSession::Callbacks callbacks;
    callbacks.isTrackListCurrent = [&processor, stamp] { return processor.getTopologyStamp() == stamp; };
    callbacks.trackListStamp = [stamp] { return stamp; };
    callbacks.isTrackIndexValid = [&processor](int track) { return track >= 0 && track < processor.getTrackCount(); };
    callbacks.isMatrixShown = [] { return true; };
    callbacks.showLearnState = [&answers](ModulationLearnDisplayState state) { answers.shown.push_back(state); };
    callbacks.onRouteLearned = [&answers] { ++answers.learned; };
    callbacks.isChildEditorOpen = [](int) { return false; };
    callbacks.closeChildEditor = [](int) { return true; };
    callbacks.openChildEditor = [&answers](int)
    {
        ++answers.opens;
        return true;
    };
    return callbacks;
}

struct FixtureControls
{
    juce::AudioProcessorParameter* command = nullptr;
    juce::AudioProcessorParameter* tone = nullptr;
};

FixtureControls controlsOf(HostedPluginRuntime& runtime)
{
    FixtureControls controls;
    const auto authoring = runtime.getAuthoringInstance();
    if (authoring == nullptr)
        return controls;
    for (const auto& parameter : runtime.getAuthoringParameters())
    {
        if (parameter.name == "Command")
            controls.command = authoring->getParameters()[parameter.index];
        else if (parameter.name == "Tone")
            controls.tone = authoring->getParameters()[parameter.index];
    }
    return controls;
}
} // namespace

TEST(ModulationLearnFixtureSynth, AMovedControlIsShownTwoTogetherAreDroppedAndTheNextIsAppliedAsOneUndoStep)
{
    PluginProcessor processor;
    processor.prepareToPlay(48000.0, 256);
    ASSERT_TRUE(loadFixtureSynthOnTrack(processor, 0));
    // What the load left to settle settles on the real clock; then the test takes it over.
    TrackEngineSyncTestAccess settling(*processor.getTrackRuntime(0)->engine);
    ASSERT_TRUE(runMessageLoopUntilSettled([&] { return settling.childSettled(); }));
    ScopedHostingClock clock(juce::Time::getMillisecondCounterHiRes());

    auto& runtime = processor.getTrackRuntime(0)->engine->getRuntime();
    const auto controls = controlsOf(runtime);
    ASSERT_NE(controls.command, nullptr);
    ASSERT_NE(controls.tone, nullptr);

    processor.setLockEditStep(0, 2);
    EditorAnswers answers;
    ModulationLearnSession session(processor, answersFor(processor, answers));
    const auto id = processor.addUnassignedRoute();
    ASSERT_TRUE(id.has_value());
    session.start(*id, 0);
    ASSERT_TRUE(session.isActive());
    EXPECT_EQ(processor.getLockEditStep(0), -1);

    // One editor tick after another, as fast as the message loop turns, until `done` holds.
    const auto tickUntil = [&](auto done)
    {
        return runMessageLoopUntil(
            [&]
            {
                clock.advance(33.0);
                session.poll();
                return done();
            },
            10000);
    };
    const auto shown = [&answers] { return answers.shown.empty() ? ModulationLearnDisplayState{} : answers.shown.back(); };

    ASSERT_TRUE(tickUntil([&] { return session.getState().phase != ModulationLearnSession::Phase::arming; }));
    ASSERT_EQ(session.getState().phase, ModulationLearnSession::Phase::listening);
    EXPECT_EQ(answers.opens, 1);

    // The fixture's user drags "Level": gesture, value, end.
    controls.command->setValue(fixtureCommandValue(FixtureCommand::levelGestureWithValue));
    ASSERT_TRUE(tickUntil([&] { return shown().hasCandidate; }));
    EXPECT_EQ(shown(), (ModulationLearnDisplayState{*id, true, true, "TR 1 / SYNTH / Level"}));

    // "Level" and then "Tone" 10 ms later, with the clock held: one change too many, the candidate goes.
    const auto toneBefore = controls.tone->getValue();
    controls.command->setValue(fixtureCommandValue(FixtureCommand::levelThenTone));
    ASSERT_TRUE(runMessageLoopUntil([&] { return controls.tone->getValue() != toneBefore; }, 10000));
    ASSERT_TRUE(tickUntil([&] { return !shown().hasCandidate || !session.isActive(); }));
    EXPECT_EQ(shown(), (ModulationLearnDisplayState{*id, true, false, ""}));

    // "Tone" alone: a candidate once it stayed alone for the settling time, and applied.
    controls.command->setValue(fixtureCommandValue(FixtureCommand::toneWithoutGesture));
    ASSERT_TRUE(tickUntil([&] { return shown().hasCandidate || !session.isActive(); }));
    EXPECT_EQ(shown(), (ModulationLearnDisplayState{*id, true, true, "TR 1 / SYNTH / Tone"}));

    session.apply(*id);
    EXPECT_FALSE(session.isActive());
    EXPECT_EQ(answers.learned, 1);
    EXPECT_EQ(shown(), ModulationLearnDisplayState{});
    EXPECT_EQ(processor.getLockEditStep(0), 2);
    const auto routes = processor.getModulationRoutes();
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].id, *id);
    EXPECT_EQ(routes[0].track, 0);
    EXPECT_EQ(routes[0].targetKind, ModulationTargetKind::hostedParameter);
    EXPECT_EQ(routes[0].identity.parameterName, "Tone");
    EXPECT_EQ(routes[0].identity.pluginName, runtime.getChildDescription()->name);

    // Learned onto a route that had no target: one undo takes it away again.
    ASSERT_TRUE(processor.undo());
    EXPECT_TRUE(runMessageLoopUntil(
        [&]
        {
            clock.advance(33.0);
            return processor.getModulationRoutes().empty();
        },
        5000));
    processor.releaseResources();
}
