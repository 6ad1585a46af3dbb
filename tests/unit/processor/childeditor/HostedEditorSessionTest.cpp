// What a hosted editor session asks of the track runtime it holds, and whether the processor still takes
// that runtime for the track: answered by the runtime's engine, or the fixed answer of a missing track when
// the session holds no runtime, or a runtime without an engine. The child is a test double loaded from a
// bundle-shaped folder on a processor's track.
#include "support/MessageLoop.h"
#include "support/ProcessorTrackListSupport.h"
#include "support/ScopedFakeFormat.h"

#include <processor/childeditor/HostedEditorSession.h>
#include <processor/frame/PluginProcessor.h>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <optional>

namespace velkora
{
namespace
{

class HostedEditorSessionTest : public ::testing::Test
{
protected:
    HostedEditorSessionTest()
    {
        const auto folder = bundles.getChildFile("Small.vst3");
        folder.getChildFile("Contents").getChildFile("x86_64-linux").createDirectory();
        FakeFormat::Entry entry;
        entry.options.hasEditor = true;
        fake.registry().add(folder.getFullPathName(), entry);

        processor = std::make_unique<PluginProcessor>();
        processor->prepareToPlay(48000.0, 256);
        const auto stamp = processor->getTopologyStamp();
        loaded =
            processor->loadTrackPluginFromFile(0, stamp, folder) &&
            runMessageLoopUntil([&] { return !processor->getHostedEditorStatus(0, stamp).busy; }, 10000) &&
            processor->getHostedEditorStatus(0, stamp).childLoaded;
        runMessageLoopUntil([] { return false; }, 50);
    }

    ~HostedEditorSessionTest() override
    {
        processor->releaseResources();
        processor.reset();
        bundles.deleteRecursively();
    }

    const juce::ScopedJuceInitialiser_GUI juceInit;
    ScopedFakeFormat fake;
    juce::File bundles = juce::File::createTempFile("bundles");
    std::unique_ptr<PluginProcessor> processor;
    bool loaded = false;
};

// The fixed answers: what a session without a runtime with an engine reports and does.
void expectFixedAnswers(const HostedEditorSession& session, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_TRUE(session.isAuthoringSettled());
    EXPECT_FALSE(session.hasEngine());
    EXPECT_FALSE(session.hasLoadedChild());
    EXPECT_EQ(session.getChildToken(), 0u);
    EXPECT_EQ(session.getAuthoringInstance(), nullptr);
    EXPECT_EQ(session.getParameterCaptureState(), 0xffffffffull);
    session.refreshChildState();
    EXPECT_EQ(session.mountEditorSession(false), 0u);
    EXPECT_EQ(session.mountEditorSession(true), 0u);
    const auto status = session.settleEditorMountBaseline(1);
    EXPECT_FALSE(status.sessionCurrent);
    EXPECT_FALSE(status.baselineSettled);
    EXPECT_EQ(status.editorRevision, 0u);
    EXPECT_EQ(status.authoringRevision, 0u);
    EXPECT_FALSE(session.markEditorEdited(1));
    EXPECT_FALSE(session.commitEditorSession(1, 0, 0));
    EXPECT_FALSE(session.finishEditorSession(1));
    EXPECT_EQ(session.createCurrentEditor(0), nullptr);
}

TEST_F(HostedEditorSessionTest, ASessionWithoutARuntimeWithAnEngineGetsTheFixedAnswers)
{
    const auto stamp = processor->getTopologyStamp();
    HostedEditorSession empty;
    expectFixedAnswers(empty, "no runtime");
    EXPECT_FALSE(processor->isSessionRuntimeCurrent(empty, 0, stamp));

    // The track's own runtime with its engine gone.
    HostedEditorSession engineless;
    engineless.runtime = std::make_shared<TrackRuntime>(99);
    expectFixedAnswers(engineless, "runtime without an engine");
    EXPECT_FALSE(processor->isSessionRuntimeCurrent(engineless, 0, stamp));
}

TEST_F(HostedEditorSessionTest, ASessionHoldingATrackRuntimeAsksItsEngine)
{
    ASSERT_TRUE(loaded);
    HostedEditorSession session;
    session.runtime = processor->getTrackRuntime(0);
    auto& engine = *session.runtime->engine;

    EXPECT_TRUE(session.hasEngine());
    EXPECT_TRUE(session.hasLoadedChild());
    EXPECT_EQ(session.isAuthoringSettled(), engine.getRuntime().isAuthoringSettled());
    EXPECT_NE(session.getChildToken(), 0u);
    EXPECT_EQ(session.getChildToken(), processor->getTrackChildToken(0));
    ASSERT_NE(session.getAuthoringInstance(), nullptr);
    EXPECT_EQ(session.getAuthoringInstance(), engine.getRuntime().getAuthoringInstance().get());
    EXPECT_EQ(session.getParameterCaptureState(), engine.getRuntime().getParameterCaptureState());

    // A whole editor session through the accessors: mounted, settled, edited, its editor made, finished.
    const auto token = session.mountEditorSession(false);
    ASSERT_NE(token, 0u);
    EXPECT_TRUE(engine.getRuntime().isEditorSessionMounted());
    EXPECT_EQ(session.mountEditorSession(false), 0u); // one session at a time
    EXPECT_TRUE(session.settleEditorMountBaseline(token).sessionCurrent);
    EXPECT_FALSE(session.settleEditorMountBaseline(token + 1).sessionCurrent);
    EXPECT_TRUE(session.markEditorEdited(token));
    EXPECT_FALSE(session.markEditorEdited(token + 1));
    EXPECT_NE(session.createCurrentEditor(token), nullptr);
    EXPECT_FALSE(session.finishEditorSession(token)); // the first call starts the grace period
    EXPECT_TRUE(runMessageLoopUntil([&] { return !engine.getRuntime().isEditorSessionMounted(); }, 5000));
    EXPECT_TRUE(session.finishEditorSession(token)); // unknown now: nothing left to finish
}

// A session the editor drops while its editor session is mounted (mid-opening) finishes it: the child is
// not left mounted, so a later file load is not refused as if its editor were open.
TEST_F(HostedEditorSessionTest, ASessionDroppedWhileMountedFinishesItsEditorSession)
{
    ASSERT_TRUE(loaded);
    auto& engine = *processor->getTrackRuntime(0)->engine;
    for (const bool overwrite : {false, true})
    {
        SCOPED_TRACE(overwrite ? "overwritten" : "destroyed");
        auto session = std::make_unique<HostedEditorSession>();
        session->runtime = processor->getTrackRuntime(0);
        session->sessionToken = session->mountEditorSession(false);
        ASSERT_NE(session->sessionToken, 0u);
        ASSERT_TRUE(engine.getRuntime().isEditorSessionMounted());

        // A move hands the session on and finishes nothing.
        std::optional<HostedEditorSession> moved;
        moved.emplace(std::move(*session));
        EXPECT_EQ(session->sessionToken, 0u);
        session.reset();
        EXPECT_TRUE(engine.getRuntime().isEditorSessionMounted());
        if (overwrite)
            *moved = HostedEditorSession();
        else
            moved.reset();
        EXPECT_TRUE(runMessageLoopUntil([&] { return !engine.getRuntime().isEditorSessionMounted(); }, 5000));
    }
    const auto stamp = processor->getTopologyStamp();
    ASSERT_TRUE(processor->loadTrackPluginFromFile(0, stamp, bundles.getChildFile("Small.vst3")));
    EXPECT_NE(processor->getTrackStatusText(0), "Close the child editor before replacing its plug-in.");
}

TEST_F(HostedEditorSessionTest, TheRuntimeIsCurrentOnlyAtItsIndexUnderTheCurrentStamp)
{
    HostedEditorSession session;
    session.runtime = processor->getTrackRuntime(0);
    const auto stamp = processor->getTopologyStamp();
    const auto count = processor->getTrackCount();

    struct Case
    {
        int index;
        std::uint64_t stamp;
        bool current;
    };
    const Case before[] = {{0, stamp, true},   {0, stamp + 1, false}, {0, stamp - 1, false},
                           {-1, stamp, false}, {count, stamp, false}, {count + 5, stamp, false}};
    for (const auto& c : before)
        EXPECT_EQ(processor->isSessionRuntimeCurrent(session, c.index, c.stamp), c.current)
            << c.index << " " << c.stamp;
    if (count > 1)
        EXPECT_FALSE(processor->isSessionRuntimeCurrent(session, 1, stamp)) << "another track's index";

    // The track list changed: the stamp the session saw is stale, though its runtime is still at index 0.
    ASSERT_EQ(appendTracks(*processor, 1).size(), 1u);
    const auto moved = processor->getTopologyStamp();
    ASSERT_NE(moved, stamp);
    EXPECT_FALSE(processor->isSessionRuntimeCurrent(session, 0, stamp));
    EXPECT_TRUE(processor->isSessionRuntimeCurrent(session, 0, moved));
    EXPECT_FALSE(processor->isSessionRuntimeCurrent(session, count, moved)) << "the appended track";
}

} // namespace
} // namespace velkora
