// The plug-in replacer's requests on a processor track, with children from the test format: which
// choices it ignores without touching anything, when a waiting request is dropped, and how a finished
// load ends the request (a reopen armed for the new child, or a spent request). The test plays the
// editor: it owns one session and one request per track and, at every update, continues the request
// before it updates the session. The test thread is the message thread.
#include "processor/childeditor/HostedPluginReplacer.h"
#include "processor/frame/PluginProcessor.h"
#include "support/MessageLoop.h"
#include "support/ProcessorTrackListSupport.h"
#include "support/ScopedFakeFormat.h"

#include <gtest/gtest.h>

#include <vector>

namespace velkora
{
namespace
{

using Options = FakeHostedInstance::Options;

class HostedPluginReplacerTest : public ::testing::Test
{
protected:
    HostedPluginReplacerTest()
    {
        refreshView();
        requests.resize(static_cast<std::size_t>(processor.getTrackCount()));
        sessions.resize(requests.size());
    }

    ~HostedPluginReplacerTest() override
    {
        for (auto& session : sessions)
            controller.close(session, true);
        // What the children posted to the message thread is delivered while they still exist.
        runMessageLoopUntil([] { return false; }, 50);
        bundles.deleteRecursively();
    }

    // A bundle-shaped folder the test format describes with these options.
    juce::File bundle(const juce::String& name, Options options = {})
    {
        const auto folder = bundles.getChildFile(name + ".vst3");
        folder.getChildFile("Contents").getChildFile("x86_64-linux").createDirectory();
        options.name = name;
        FakeFormat::Entry entry;
        entry.options = std::move(options);
        fake.registry().add(folder.getFullPathName(), entry);
        return folder;
    }

    // The editor takes the processor's track list as it is now.
    void refreshView()
    {
        viewStamp = processor.getTopologyStamp();
        viewTrackCount = processor.getTrackCount();
    }

    void choose(int track, const juce::String& path)
    {
        replacer.requestReplacement(track, path, requests[(std::size_t)track], sessions[(std::size_t)track]);
    }

    // One asynchronous update of the editor for every track, the message loop turned before it.
    void update()
    {
        runMessageLoopUntil([] { return false; }, 5);
        for (int track = 0; track < (int)requests.size(); ++track)
        {
            auto& request = requests[(std::size_t)track];
            auto& session = sessions[(std::size_t)track];
            replacer.continueReplacement(track, request, session);
            controller.updateSession(track, session, viewStamp, request.topologyStamp);
        }
    }

    // Updates until the track's engine is free and holds no waiting or running request.
    bool updateUntilSettled(int track)
    {
        for (int i = 0; i < 2000; ++i)
        {
            update();
            const auto& request = requests[(std::size_t)track];
            if (!request.path.has_value() && !request.loadStarted &&
                !processor.getHostedEditorStatus(track, processor.getTopologyStamp()).busy)
                return true;
        }
        return false;
    }

    std::uint64_t childSerial(int track) const
    {
        return processor.getHostedEditorStatus(track, processor.getTopologyStamp()).childSerial;
    }

    const juce::ScopedJuceInitialiser_GUI juceInit;
    ScopedFakeFormat fake;
    juce::File bundles = juce::File::createTempFile("bundles");
    PluginProcessor processor;

    std::uint64_t viewStamp = 0;
    int viewTrackCount = 0;
    int updatesRequested = 0;
    std::vector<int> stripsRefreshed;

    HostedEditorController controller{processor,
                                      {[this] {
                                           return viewStamp == processor.getTopologyStamp() &&
                                                  viewTrackCount == processor.getTrackCount();
                                       },
                                       [this] { return viewStamp; }, [this] { ++updatesRequested; },
                                       [](int, TrackContextMenuCommand) { return true; },
                                       [](HostedEditorWindow&) {}, [](HostedEditorWindow&) {}}};
    HostedPluginReplacer replacer{
        processor,
        controller,
        {[this]
         { return viewStamp == processor.getTopologyStamp() && viewTrackCount == processor.getTrackCount(); },
         [this] { return viewStamp; },
         [this](int track)
         { return track >= 0 && track < viewTrackCount && track < processor.getTrackCount(); },
         [this] { ++updatesRequested; }, [this](int track) { stripsRefreshed.push_back(track); }}};

    std::vector<HostedPluginReplacer::Request> requests;
    std::vector<HostedEditorController::Session> sessions;
};

TEST_F(HostedPluginReplacerTest, AChoiceItCannotTakeLeavesTheRequestAndTheSessionAsTheyWere)
{
    const auto synth = bundle("Synth").getFullPathName();
    const auto gone = bundle("Gone").getFullPathName();
    juce::File(gone).deleteRecursively();

    struct Case
    {
        const char* what;
        int track;
        juce::String path;
        bool staleView;
    };
    const Case cases[] = {
        {"an editor view of an older track list", 0, synth, true},
        {"a track before the first", -1, synth, false},
        {"a track past the last", 1, synth, false},
        {"an empty path", 0, {}, false},
        {"a file deleted before the choice arrives", 0, gone, false},
        {"a relative path", 0, "Synth.vst3", false},
    };
    ASSERT_EQ(processor.getTrackCount(), 1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        viewStamp = processor.getTopologyStamp() - (c.staleView ? 1 : 0);
        HostedPluginReplacer::Request request;
        request.topologyStamp = 77;
        HostedEditorController::Session session;
        session.pendingLockEditStep = 12;
        session.pendingTrackCommand = 3;
        session.trackCommandPending = true;
        session.reopenArmed = true;
        session.reopenChildSerial = 5;
        session.reopenDeadline = 4321.0;
        updatesRequested = 0;

        replacer.requestReplacement(c.track, c.path, request, session);

        EXPECT_FALSE(request.path.has_value());
        EXPECT_FALSE(request.loadStarted);
        EXPECT_EQ(request.topologyStamp, 77u);
        EXPECT_EQ(session.pendingLockEditStep, 12);
        EXPECT_TRUE(session.trackCommandPending);
        EXPECT_TRUE(session.reopenArmed);
        EXPECT_EQ(session.reopenDeadline, 4321.0);
        EXPECT_EQ(updatesRequested, 0);
        EXPECT_FALSE(processor.getHostedEditorStatus(0, processor.getTopologyStamp()).busy);
    }
    refreshView();
    EXPECT_EQ(childSerial(0), 0u);
    EXPECT_FALSE(processor.hasTrackChild(0));
}

TEST_F(HostedPluginReplacerTest, ARequestWaitingForABusyEngineIsDroppedWhenTheTrackListChanges)
{
    const auto first = bundle("First");
    const auto second = bundle("Second").getFullPathName();

    struct Case
    {
        const char* what;
        std::function<bool(PluginProcessor&)> change;
    };
    const Case cases[] = {
        {"a track inserted", [](PluginProcessor& p) { return appendTracks(p, 1).size() == 1; }},
        {"a track removed",
         [](PluginProcessor& p)
         {
             PluginProcessor::TrackListReplacement replacement;
             replacement.tracks = p.snapshotTrackRuntimes();
             replacement.tracks.pop_back();
             replacement.topologyStamp = p.getTopologyStamp();
             replacement.stateLoadCounter = p.stateLoadCounter;
             replacement.trackCount = p.getTrackCount();
             replacement.preparedWith = p.copyRenderConfig();
             return p.replaceTrackList(std::move(replacement));
         }},
    };
    ASSERT_EQ(appendTracks(processor, 1).size(), 1u);
    refreshView();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto& request = requests[0];
        auto& session = sessions[0];
        request = {};
        // A load the engine runs already (as a restore would) keeps the request waiting.
        processor.getTrackRuntime(0)->engine->loadPluginFromFile(first);
        const auto before = childSerial(0);
        choose(0, second);
        ASSERT_EQ(request.path, second);
        ASSERT_FALSE(request.loadStarted);
        session.reopenArmed = true;
        session.reopenDeadline = 99.0;

        ASSERT_TRUE(c.change(processor));
        refreshView();
        requests.resize((std::size_t)processor.getTrackCount());
        sessions.resize(requests.size());
        update();

        EXPECT_FALSE(requests[0].path.has_value());
        EXPECT_EQ(requests[0].topologyStamp, 0u);
        EXPECT_FALSE(sessions[0].reopenArmed);
        EXPECT_EQ(sessions[0].reopenDeadline, 0.0);
        // Only the load that ran already completes; the dropped choice never starts.
        ASSERT_TRUE(updateUntilSettled(0));
        EXPECT_EQ(childSerial(0), before + 1);
        EXPECT_EQ(processor.getTrackChildName(0), "First");
    }
}

} // namespace
} // namespace velkora
