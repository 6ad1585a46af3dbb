// The plug-in replacer's requests on a processor track, with children from the test format: which
// choices it ignores without touching anything, when a waiting request is dropped, and how a finished
// load ends the request (a reopen armed for the new child, or a spent request). The test plays the
// editor's part for the replacer: it owns one session and one request per track and continues every
// request at each update. The reopen itself, which opens windows, is the controller's and is driven by
// the host tests on a display. The test thread is the message thread.
#include "processor/childeditor/HostedPluginReplacer.h"
#include "hosting/seams/HostingClock.h"
#include "processor/frame/PluginProcessor.h"
#include "support/MessageLoop.h"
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

    // The replacer's part of one asynchronous update of the editor, the message loop turned before it.
    void update()
    {
        runMessageLoopUntil([] { return false; }, 5);
        for (int track = 0; track < (int)requests.size(); ++track)
            replacer.continueReplacement(track, requests[(std::size_t)track], sessions[(std::size_t)track]);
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

    // Loads a child straight through the processor, as a restore or an earlier choice left it.
    bool loadDirectly(int track, const juce::File& file)
    {
        const auto stamp = processor.getTopologyStamp();
        return processor.loadTrackPluginFromFile(track, stamp, file) &&
               runMessageLoopUntil([&] { return !processor.getHostedEditorStatus(track, stamp).busy; },
                                   10000);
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
        {"a track inserted after it", [](PluginProcessor& p) { return p.insertInstrumentTrack(0); }},
        {"a track after it removed", [](PluginProcessor& p) { return p.removeTrack(p.getTrackCount() - 1); }},
    };
    ASSERT_TRUE(processor.insertInstrumentTrack(0));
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

TEST_F(HostedPluginReplacerTest, ARequestFollowedIntoANewLayoutGoesOnAndOneWithNothingLeftEnds)
{
    const auto first = bundle("First");
    const auto second = bundle("Second").getFullPathName();
    ASSERT_TRUE(processor.insertInstrumentTrack(0));
    refreshView();
    requests.resize((std::size_t)processor.getTrackCount());
    sessions.resize(requests.size());

    // Track 2 waits for a running load; track 1 holds a spent request, its window's reopening armed.
    processor.getTrackRuntime(1)->engine->loadPluginFromFile(first);
    choose(1, second);
    ASSERT_EQ(requests[1].path, second);
    requests[0].topologyStamp = viewStamp;
    sessions[0].reopenArmed = true;
    sessions[0].reopenDeadline = 99.0;

    // A track inserted between them: track 2 becomes track 3, and both follow, as the editor moves them.
    ASSERT_TRUE(processor.insertInstrumentTrack(0));
    refreshView();
    requests.insert(requests.begin() + 1, HostedPluginReplacer::Request{});
    sessions.insert(sessions.begin() + 1, HostedEditorController::Session{});
    replacer.followTrack(requests[0], sessions[0], viewStamp);
    replacer.followTrack(requests[2], sessions[2], viewStamp);

    EXPECT_EQ(requests[0].topologyStamp, 0u);
    EXPECT_FALSE(sessions[0].reopenArmed);
    EXPECT_EQ(requests[2].topologyStamp, viewStamp);
    EXPECT_EQ(requests[2].path, second);
    ASSERT_TRUE(updateUntilSettled(2));
    EXPECT_EQ(processor.getTrackChildName(2), "Second");
}

TEST_F(HostedPluginReplacerTest, AChoiceLeftToTheProcessorWaitsForTheTrackAndGivesWayToANewerChoice)
{
    const auto first = bundle("First");
    const auto second = bundle("Second");
    const auto third = bundle("Third");
    const auto key = processor.getTrackKey(0);

    // Left while the first loads: the second follows it.
    ASSERT_TRUE(processor.loadTrackPluginFromFile(0, processor.getTopologyStamp(), first));
    ASSERT_TRUE(processor.loadTrackPluginWhenFree(key, second));
    EXPECT_TRUE(processor.hasWaitingTrackPluginLoad(0));
    ASSERT_TRUE(
        runMessageLoopUntil([&] { return processor.getTrackStatusText(0) == "Loaded Second"; }, 10000))
        << processor.getTrackStatusText(0);
    EXPECT_FALSE(processor.hasWaitingTrackPluginLoad(0));

    // A choice made in an editor meanwhile takes its place.
    ASSERT_TRUE(processor.loadTrackPluginFromFile(0, processor.getTopologyStamp(), first));
    ASSERT_TRUE(processor.loadTrackPluginWhenFree(key, second));
    choose(0, third.getFullPathName());
    EXPECT_FALSE(processor.hasWaitingTrackPluginLoad(0));
    ASSERT_TRUE(updateUntilSettled(0));
    EXPECT_EQ(processor.getTrackChildName(0), "Third");

    // No track has the key of a removed one: nothing is kept for it.
    ASSERT_TRUE(processor.insertInstrumentTrack(0));
    const auto removed = processor.getTrackKey(1);
    ASSERT_TRUE(processor.removeTrack(1));
    EXPECT_FALSE(processor.loadTrackPluginWhenFree(removed, second));
    EXPECT_FALSE(processor.loadTrackPluginWhenFree(0, second));
    EXPECT_FALSE(processor.hasWaitingTrackPluginLoad(0));
}

TEST_F(HostedPluginReplacerTest, AFinishedLoadArmsTheReopenForTheNewChildOnlyWhenItLoaded)
{
    ASSERT_TRUE(loadDirectly(0, bundle("Old")));
    Options effect;
    effect.isInstrument = false;
    const auto effectFile = bundle("Effect", effect);
    const auto brokenFile = bundles.getChildFile("Broken.vst3");
    brokenFile.getChildFile("Contents").getChildFile("x86_64-linux").createDirectory();
    fake.registry().add(brokenFile.getFullPathName(), {{}, true, "The module is damaged."});

    struct Case
    {
        const char* what;
        juce::File file;
        bool loads;
        juce::String status;
    };
    const Case cases[] = {
        {"an effect", effectFile, false, "The selected plug-in does not expose an instrument class."},
        {"an instrument that cannot be created", brokenFile, false, "Load failed: The module is damaged."},
        {"an instrument", bundle("New"), true, "Loaded New"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto& request = requests[0];
        auto& session = sessions[0];
        session.pendingLockEditStep = 7;
        session.trackCommandPending = true;
        session.reopenArmed = true;
        session.reopenDeadline = 1.0;
        stripsRefreshed.clear();
        updatesRequested = 0;
        const auto before = childSerial(0);
        const auto previousName = processor.getTrackChildName(0);

        // With no window to close, the load starts with the choice.
        choose(0, c.file.getFullPathName());
        EXPECT_EQ(session.pendingLockEditStep, -1);
        EXPECT_FALSE(session.trackCommandPending);
        EXPECT_FALSE(session.reopenArmed);
        EXPECT_EQ(updatesRequested, 1);
        EXPECT_TRUE(request.loadStarted);
        EXPECT_FALSE(request.path.has_value());
        EXPECT_EQ(request.expectedChildSerial, before + 1);
        EXPECT_EQ(request.topologyStamp, viewStamp);

        // The update that sees the load finish is the one the reopen's 30 s count from.
        double finishedAfter = 0.0;
        for (int i = 0; i < 2000 && request.loadStarted; ++i)
        {
            runMessageLoopUntil([] { return false; }, 5);
            finishedAfter = HostingClock::millisecondCounterHiRes();
            replacer.continueReplacement(0, request, session);
        }
        const double finishedBefore = HostingClock::millisecondCounterHiRes();
        ASSERT_FALSE(request.loadStarted);
        EXPECT_EQ(request.expectedChildSerial, 0u);
        EXPECT_EQ(processor.getTrackStatusText(0), c.status);
        EXPECT_EQ(session.reopenArmed, c.loads);
        if (c.loads)
        {
            EXPECT_EQ(childSerial(0), before + 1);
            EXPECT_EQ(session.reopenChildSerial, before + 1);
            EXPECT_GE(session.reopenDeadline, finishedAfter + HostedPluginReplacer::reopenWaitMs);
            EXPECT_LE(session.reopenDeadline, finishedBefore + HostedPluginReplacer::reopenWaitMs);
            EXPECT_EQ(stripsRefreshed, std::vector<int>{0});
            // The stamp stays for the reopen to check the track against.
            EXPECT_EQ(request.topologyStamp, viewStamp);
        }
        else
        {
            // The request is spent; the track keeps the child it had.
            EXPECT_EQ(request.topologyStamp, 0u);
            EXPECT_EQ(session.reopenDeadline, 0.0);
            EXPECT_TRUE(stripsRefreshed.empty());
            EXPECT_EQ(childSerial(0), before);
            EXPECT_EQ(processor.getTrackChildName(0), previousName);
            EXPECT_TRUE(processor.hasTrackChild(0));
        }
    }
}

TEST_F(HostedPluginReplacerTest, ASecondChoiceDuringALoadIsLoadedNextAndOnlyItsChildIsReopened)
{
    const auto first = bundle("First").getFullPathName();
    const auto second = bundle("Second").getFullPathName();
    const auto before = childSerial(0);
    auto& request = requests[0];
    auto& session = sessions[0];

    choose(0, first);
    ASSERT_TRUE(request.loadStarted);
    choose(0, second);
    // The running load goes on; the newer choice waits for it.
    EXPECT_TRUE(request.loadStarted);
    EXPECT_EQ(request.path, second);
    EXPECT_EQ(request.expectedChildSerial, before + 1);

    std::vector<std::uint64_t> armedFor;
    for (int i = 0; i < 4000 && (request.loadStarted || request.path.has_value()); ++i)
    {
        update();
        if (session.reopenArmed && (armedFor.empty() || armedFor.back() != session.reopenChildSerial))
            armedFor.push_back(session.reopenChildSerial);
    }
    ASSERT_FALSE(request.loadStarted);
    EXPECT_FALSE(request.path.has_value());
    EXPECT_EQ(childSerial(0), before + 2);
    EXPECT_EQ(processor.getTrackChildName(0), "Second");
    EXPECT_EQ(armedFor, std::vector<std::uint64_t>{before + 2});
    EXPECT_EQ(stripsRefreshed, std::vector<int>{0});
}

} // namespace
} // namespace velkora
