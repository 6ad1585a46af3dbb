// The modulation learn session's whole path with a real child: Fixture Synth loaded on a processor's
// track from its bundle, its "level" control moved by its own command hook as its user would move it,
// learned as the candidate and applied to an unassigned route in one undo step. The editor's answers are
// the test's. The test thread is the message thread.
#include "fixtures/FixturePlugins/FixtureCommands.h"
#include "support/FixtureSynthLoad.h"
#include "support/MessageLoop.h"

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
} // namespace

TEST(ModulationLearnFixtureSynth, AControlMovedInTheChildIsLearnedAndAppliedAsOneUndoStep)
{
    PluginProcessor processor;
    processor.prepareToPlay(48000.0, 256);
    ASSERT_TRUE(loadFixtureSynthOnTrack(processor, 0));
    runMessageLoopUntil([] { return false; }, 100);

    auto& runtime = processor.getTrackRuntime(0)->engine->getRuntime();
    int commandIndex = -1;
    for (const auto& parameter : runtime.getAuthoringParameters())
        if (parameter.name == "Command")
            commandIndex = parameter.index;
    ASSERT_GE(commandIndex, 0);

    EditorAnswers answers;
    ModulationLearnSession session(processor, answersFor(processor, answers));
    const auto id = *processor.addUnassignedRoute();
    session.start(id, 0);
    const auto tick = [&session] {
        session.poll();
        runMessageLoopUntil([] { return false; }, 33);
    };
    for (int i = 0; i < 100 && session.getState().phase == ModulationLearnSession::Phase::arming; ++i)
        tick();
    ASSERT_EQ(session.getState().phase, ModulationLearnSession::Phase::listening);
    EXPECT_EQ(answers.opens, 1);

    // The fixture's user drags "Level": gesture, value, end, on the fixture's own message thread.
    auto* hook = runtime.getAuthoringInstance()->getParameters()[commandIndex];
    hook->setValue(fixtureCommandValue(FixtureCommand::levelGestureWithValue));
    for (int i = 0; i < 100 && !session.getDisplayState().hasCandidate; ++i)
        tick();
    ASSERT_FALSE(answers.shown.empty());
    EXPECT_EQ(answers.shown.back(), (ModulationLearnDisplayState{id, true, true, "TR 1 / SYNTH / Level"}));

    session.apply(id);
    EXPECT_FALSE(session.isActive());
    EXPECT_EQ(answers.learned, 1);
    const auto routes = processor.getModulationRoutes();
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].id, id);
    EXPECT_EQ(routes[0].targetKind, ModulationTargetKind::hostedParameter);
    EXPECT_EQ(routes[0].identity.parameterName, "Level");
    EXPECT_EQ(routes[0].identity.pluginName, runtime.getChildDescription()->name);

    // Learned onto a route that had no target: one undo takes it away again.
    ASSERT_TRUE(processor.undo());
    EXPECT_TRUE(runMessageLoopUntil([&processor] { return processor.getModulationRoutes().empty(); }, 2000));
    processor.releaseResources();
}
