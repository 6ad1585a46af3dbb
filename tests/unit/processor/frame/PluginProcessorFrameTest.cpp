/*
 * Checks the processor as its host sees it: the starting state, the declared parameters, edits
 * that become undo entries, teardown, saving and track queries. An edit runs through
 * beginEditScope, markEdited and endEditScope; closing the outermost scope commits an entry at
 * once or leaves it to a later update on the message thread. The stateRevision parameter announces
 * each commit to the host inside a gesture. Deferred work needs the JUCE message loop, so tests
 * run it for a set time wherever they wait for a commit or prove that none comes.
 */
#include "engine/track/TrackEngine.h"
#include "processor/frame/PluginProcessor.h"
#include "processor/frame/RetiredThreadPools.h"
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/MessageLoop.h"
#include "support/TrackEngineRestoreTestAccess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace velkora
{
namespace
{

// What the processor tells its host: gestures and value changes of "stateRevision", and state changes.
struct HostSpy : juce::AudioProcessorListener
{
    // No parameter has index -1, so the spy counts no revision events until the fixture has set
    // the real index.
    int revisionIndex = -1;
    int gestureBegins = 0;
    int gestureEnds = 0;
    int stateChanges = 0;
    // Values arrive normalised to 0 to 1 and must be converted before they can be compared with a
    // revision number.
    std::vector<float> revisionValues;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        if (index == revisionIndex)
            revisionValues.push_back(value);
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // The same callback also reports other changes, such as a new latency, which must not
        // count as a change of state.
        if (details.nonParameterStateChanged)
            ++stateChanges;
    }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        if (index == revisionIndex)
            ++gestureBegins;
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        if (index == revisionIndex)
            ++gestureEnds;
    }
};

struct ProcessorFrame : ::testing::Test
{
    // Declared before the processor, so JUCE is up before the processor is built and is shut down
    // after it is gone.
    const juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<PluginProcessor> processor = std::make_unique<PluginProcessor>();
    HostSpy host;

    ProcessorFrame()
    {
        // The index must be known before the spy is added, or early revision events would be
        // missed.
        host.revisionIndex = processor->getHostParameters().stateRevision->getParameterIndex();
        processor->addListener(&host);
    }
    ~ProcessorFrame() override
    {
        // The spy is destroyed before the processor, being declared after it, so it has to be
        // removed here. Tests that reset the processor themselves remove the spy first and leave
        // null behind.
        if (processor != nullptr)
            processor->removeListener(&host);
    }

    std::size_t entryCount() const { return processor->getHistory().census().entryIds.size(); }
    int revisionParameter() const { return processor->getHostParameters().stateRevision->get(); }
    // Timers and asynchronous callbacks are delivered while this runs, on the test's own thread,
    // which is the message thread.
    void runMessageLoop(int milliseconds) const
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
    }
};

TEST_F(ProcessorFrame, StartsWithOneTrackOneHistoryEntryAndIdleTimers)
{
    ASSERT_EQ(processor->getTrackCount(), 1);
    const auto track = processor->getTrackRuntime(0);
    EXPECT_EQ(track->midiInputChannel, 1);
    EXPECT_EQ(track->audioOutput, 0);
    EXPECT_EQ(processor->getLatencySamples(), 0);
    EXPECT_FALSE(processor->isEngineServiceRunning());
    EXPECT_FALSE(processor->canRemoveTrack());
    EXPECT_TRUE(processor->canInsertTrack());

    const auto census = processor->getHistory().census();
    // The first entry has id 1 and is bound to revision 0, so the history has a state to return to
    // before the first edit.
    EXPECT_EQ(census.entryIds, std::vector<std::uint64_t>{1});
    EXPECT_EQ(census.cursor, 0);
    EXPECT_EQ(census.revisionOrder, std::vector<std::uint32_t>{0});
    EXPECT_EQ(processor->getHistory().boundEntry(0), std::optional<std::uint64_t>{1});
    EXPECT_EQ(processor->currentHostUndoRevision, 0);
    EXPECT_FALSE(processor->isRevisionGestureOpen());

    // The entry is the state in history form: the document without "play".
    const auto image = processor->getHistory().currentImage();
    ASSERT_NE(image, nullptr);
    const auto document = juce::AudioProcessor::getXmlFromBinary(image->state.getData(),
                                                                 static_cast<int>(image->state.getSize()));
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(document->hasTagName("VELKORA_DEREVOVAD_STATE"));
    EXPECT_EQ(document->getIntAttribute("trackCount"), 1);
    // The fallback of -1 tells a missing attribute from a stored revision of 0.
    EXPECT_EQ(document->getIntAttribute("hostUndoRevision", -1), 0);
    EXPECT_FALSE(document->hasAttribute("play"));
}

TEST_F(ProcessorFrame, DeclaresTheHostParametersInOrderWithTheirRangesAndDefaults)
{
    struct Expected
    {
        juce::String id;
        juce::String name;
        int version;
        float minimum, maximum, defaultValue;
    };
    // The order counts as much as the content, since the loop below matches by index: gain, eight
    // modulation sources, revision and play make 11.
    std::vector<Expected> expected{{"outputGain", "Output", 1, -60.0f, 0.0f, 0.0f}};
    for (int i = 1; i <= 8; ++i)
        expected.push_back(
            {"modulationSource" + juce::String(i), "MOD " + juce::String(i), 1, 0.0f, 1.0f, 0.0f});
    expected.push_back({"stateRevision", "State Revision", 1, 0.0f, 65535.0f, 0.0f});
    expected.push_back({"play", "Play", 2, 0.0f, 1.0f, 1.0f});

    const auto& parameters = processor->getParameters();
    ASSERT_EQ(parameters.size(), static_cast<int>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(expected[i].id);
        // JUCE lists parameters by their base class, which has no range, so the cast is needed to
        // read the limits.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(parameters[static_cast<int>(i)]);
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(parameter->getParameterID(), expected[i].id);
        EXPECT_EQ(parameter->getVersionHint(), expected[i].version);
        EXPECT_EQ(parameter->getName(64), expected[i].name);
        EXPECT_EQ(parameter->getNormalisableRange().start, expected[i].minimum);
        EXPECT_EQ(parameter->getNormalisableRange().end, expected[i].maximum);
        // Default and current value are normalised, so both are converted first: the gain's
        // default of 0 dB is the top of its range and reads 1.0 before conversion.
        EXPECT_FLOAT_EQ(parameter->convertFrom0to1(parameter->getDefaultValue()), expected[i].defaultValue);
        EXPECT_FLOAT_EQ(parameter->convertFrom0to1(parameter->getValue()), expected[i].defaultValue);
        EXPECT_TRUE(parameter->isAutomatable());
        EXPECT_FALSE(parameter->isMetaParameter());
    }

    const auto& host = processor->getHostParameters();
    EXPECT_EQ(host.outputGain->getLabel(), "dB");
    EXPECT_EQ(host.outputGain->getNormalisableRange().interval, 0.01f);
    // The skew puts -12 dB at half travel.
    EXPECT_NEAR(host.outputGain->convertFrom0to1(0.5f), -12.0f, 0.01f);
    for (auto* source : host.modulationSources)
    {
        EXPECT_EQ(source->getLabel(), "%");
        EXPECT_EQ(source->getNormalisableRange().interval, 0.0001f);
    }
}

TEST_F(ProcessorFrame, ParameterTextsAndThePlaySwitch)
{
    const auto& host = processor->getHostParameters();
    juce::AudioProcessorParameter& source = *host.modulationSources[2];
    juce::AudioProcessorParameter& revision = *host.stateRevision;
    struct Case
    {
        const char* text;
        float value;
    };
    // Text is read as a percentage and clamped: 37.5 gives 0.375, -20 gives 0 and 250 gives 1.
    // Text without a number counts as 0.
    for (const auto& c :
         {Case{"37.5 %", 0.375f}, Case{"no digits", 0.0f}, Case{"-20", 0.0f}, Case{"250", 1.0f}})
        EXPECT_NEAR(source.getValueForText(c.text), c.value, 1.0e-6f) << c.text;
    EXPECT_EQ(source.getText(1.0f, 3), "100.0%");
    EXPECT_EQ(source.getText(0.5f, 3), "50.0%");
    // The number is hidden from the host's display whatever the value is; the limit of 8
    // characters just fits the word.
    for (const float value : {0.0f, 0.25f, 1.0f})
        EXPECT_EQ(revision.getText(value, 8), "Internal");

    // Setting "play" to the value it has leaves the mark; toggling it sets the mark.
    host.play->setValueNotifyingHost(1.0f);
    EXPECT_FALSE(processor->playTouched);
    host.play->setValueNotifyingHost(0.0f);
    EXPECT_TRUE(processor->playTouched);
}

TEST_F(ProcessorFrame, NestedScopesWithAChangeCommitOneEntryUnderAFreshRevision)
{
    processor->beginEditScope();
    EXPECT_TRUE(processor->isRevisionGestureOpen());
    processor->markEdited(false);
    processor->beginEditScope();
    processor->endEditScope(false);
    // The inner scope has closed, but the change waits for the outer one, so nested edits end up
    // in a single entry.
    EXPECT_EQ(entryCount(), 1u);
    processor->endEditScope(false);

    EXPECT_EQ(entryCount(), 2u);
    const int revision = processor->currentHostUndoRevision;
    // Revision 0 belongs to the first entry, so a new one starts at 1 or above.
    EXPECT_GE(revision, 1);
    EXPECT_EQ(revisionParameter(), revision);
    EXPECT_EQ(processor->getHistory().boundEntry(static_cast<std::uint32_t>(revision)),
              std::optional<std::uint64_t>{2});
    // The host saw one gesture around the new value, and a change of non-parameter state.
    EXPECT_EQ(host.gestureBegins, 1);
    EXPECT_EQ(host.gestureEnds, 1);
    ASSERT_EQ(host.revisionValues.size(), 1u);
    EXPECT_FLOAT_EQ(processor->getHostParameters().stateRevision->convertFrom0to1(host.revisionValues[0]),
                    static_cast<float>(revision));
    EXPECT_EQ(host.stateChanges, 1);
    EXPECT_FALSE(processor->isRevisionGestureOpen());
    // The parameter's own write was not taken for a host request.
    EXPECT_EQ(processor->getRequestedHostRevision(), -1);

    // The entry carries its revision.
    const auto image = processor->getHistory().currentImage();
    const auto document = juce::AudioProcessor::getXmlFromBinary(image->state.getData(),
                                                                 static_cast<int>(image->state.getSize()));
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->getIntAttribute("hostUndoRevision"), revision);

    // A further edit gets another revision.
    processor->beginEditScope();
    processor->markEdited(false);
    processor->endEditScope(false);
    EXPECT_EQ(entryCount(), 3u);
    EXPECT_NE(processor->currentHostUndoRevision, revision);
}

TEST_F(ProcessorFrame, AScopeWithoutAChangeCommitsNothingAndEndsTheGesture)
{
    // The gesture opens with the scope, before it is known whether anything will change, so it
    // must end even when no new value was written.
    processor->beginEditScope();
    processor->endEditScope(false);
    // Lets deferred work run, so that a commit that was merely postponed would show up in the
    // count.
    runMessageLoop(20);
    EXPECT_EQ(entryCount(), 1u);
    EXPECT_EQ(host.gestureBegins, 1);
    EXPECT_EQ(host.gestureEnds, 1);
    EXPECT_EQ(processor->currentHostUndoRevision, 0);
    EXPECT_TRUE(host.revisionValues.empty());
}

TEST_F(ProcessorFrame, AStreamOfContinuousChangesBecomesOneEntryAfterACalmSpell)
{
    // Five changes 60 ms apart keep the history at one entry for about 300 ms, so the stream is
    // not split while it goes on.
    for (int i = 0; i < 5; ++i)
    {
        processor->markEdited(true);
        runMessageLoop(60);
        EXPECT_EQ(entryCount(), 1u) << i;
    }
    // The last change is now about 510 ms old, long enough for the stream to be taken as finished
    // and committed as one entry.
    runMessageLoop(450);
    EXPECT_EQ(entryCount(), 2u);

    // Scopes closed as continuous behave the same.
    processor->beginEditScope();
    processor->markEdited(false);
    // The argument given at the close decides: the scope counts as continuous although the change
    // inside was marked as a single one. No entry exists after 100 ms, and one does after 500 ms.
    processor->endEditScope(true);
    runMessageLoop(100);
    EXPECT_EQ(entryCount(), 2u);
    runMessageLoop(400);
    EXPECT_EQ(entryCount(), 3u);
}

TEST_F(ProcessorFrame, ANewEditFirstCommitsTheContinuousChangeThatIsStillWaiting)
{
    processor->beginEditScope();
    processor->markEdited(false);
    processor->endEditScope(true);
    // Far shorter than the calm spell, so the first change is still waiting when the next scope
    // opens.
    runMessageLoop(20);
    EXPECT_EQ(entryCount(), 1u);

    processor->beginEditScope();
    // Opening the scope has committed the waiting change already. Otherwise both edits would merge
    // into one entry and could not be undone separately.
    EXPECT_EQ(entryCount(), 2u);
    processor->markEdited(false);
    processor->endEditScope(false);
    EXPECT_EQ(entryCount(), 3u);
}

TEST_F(ProcessorFrame, AScopeClosedOffTheMessageThreadIsCapturedByTheNextUpdate)
{
    processor->beginEditScope();
    // The scope is opened on the message thread and closed on another. The worker can do no more
    // than mark the capture as due, because the commit belongs to the message thread.
    std::thread worker(
        [this]
        {
            processor->markEdited(false);
            processor->endEditScope(false);
        });
    worker.join();
    // No message loop has run since the join, so the mark is still set and the history unchanged.
    EXPECT_TRUE(processor->getEditScopeState().captureDueNow);
    EXPECT_EQ(entryCount(), 1u);
    runMessageLoop(50);
    EXPECT_EQ(entryCount(), 2u);
    EXPECT_FALSE(processor->getEditScopeState().captureDueNow);
    EXPECT_FALSE(processor->isRevisionGestureOpen());
}

TEST_F(ProcessorFrame, ChildStateReportsCountOnlyWhenNewer)
{
    auto& runtime = *processor->getTrackRuntime(0);
    runtime.committedChildStateRevision = 5;
    // The report equals the committed count of 5, so it describes a state the history already has.
    processor->markChildStateEdited(runtime, false, 5);
    EXPECT_FALSE(processor->getEditScopeState().editedSinceCapture);

    // During a restore the highest newer count waits for the restore's end.
    processor->restoringState = true;
    processor->markChildStateEdited(runtime, true, 9);
    // A lower count arriving later must not replace the held 9.
    processor->markChildStateEdited(runtime, true, 7);
    EXPECT_EQ(runtime.heldChildStateRevision, 9u);
    EXPECT_FALSE(runtime.heldChildStateOneShot);
    // The count 8 is below 9 and leaves it alone, but a report that is not continuous still sets
    // the one-shot mark, so the two fields are updated independently.
    processor->markChildStateEdited(runtime, false, 8);
    EXPECT_EQ(runtime.heldChildStateRevision, 9u);
    EXPECT_TRUE(runtime.heldChildStateOneShot);
    EXPECT_FALSE(processor->getEditScopeState().editedSinceCapture);
    processor->restoringState = false;

    // 6 is newer than the committed 5, and with the restore flag cleared it counts as an edit at
    // once. Being a single change, it is committed within the 50 ms below without the calm spell.
    processor->markChildStateEdited(runtime, false, 6);
    EXPECT_TRUE(processor->getEditScopeState().editedSinceCapture);
    runMessageLoop(50);
    EXPECT_EQ(entryCount(), 2u);

    // Nor is a count that the engine's restore in place already took in an edit.
    TrackEngineRestoreTestAccess(*runtime.engine).setAbsorbedChangeCount(20);
    processor->markChildStateEdited(runtime, false, 20);
    EXPECT_FALSE(processor->getEditScopeState().editedSinceCapture);
    // One above the absorbed count of 20 is a real change again.
    processor->markChildStateEdited(runtime, false, 21);
    EXPECT_TRUE(processor->getEditScopeState().editedSinceCapture);
}

TEST_F(ProcessorFrame, AHostWriteOfTheCurrentRevisionIsNoRequest)
{
    auto* revision = processor->getHostParameters().stateRevision;
    // The parameter takes normalised values, hence the conversion. Revision 0 is the current one,
    // so the write asks for nothing, and -1 stands for no request.
    revision->setValueNotifyingHost(revision->convertTo0to1(0.0f));
    EXPECT_EQ(processor->getRequestedHostRevision(), -1);
    revision->setValueNotifyingHost(revision->convertTo0to1(12.0f));
    EXPECT_EQ(processor->getRequestedHostRevision(), 12);

    // While the request waits, the outermost scope leaves the capture to the update that applies it.
    processor->beginEditScope();
    processor->markEdited(false);
    processor->endEditScope(false);
    // Committing now would add an entry while the host is waiting to move to revision 12.
    EXPECT_EQ(entryCount(), 1u);
}

TEST_F(ProcessorFrame, TeardownEndsAnOpenRevisionGestureOnceAndWaitsForSampleJobs)
{
    // Refers to flags on the test's stack, which is sound because the teardown waits for the job
    // and the flags outlive the processor.
    struct SlowJob : juce::ThreadPoolJob
    {
        std::atomic<bool>& started;
        std::atomic<bool>& finished;
        SlowJob(std::atomic<bool>& s, std::atomic<bool>& f)
            : juce::ThreadPoolJob("slow"), started(s), finished(f)
        {
        }
        JobStatus runJob() override
        {
            started = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            finished = true;
            return jobHasFinished;
        }
    };
    std::atomic<bool> started{false}, finished{false};
    // With true the pool deletes the job once it has finished, so the test must not delete it.
    processor->getSampleWorkerPool().addJob(new SlowJob(started, finished), true);
    // The job must be running and not just queued, since a queued job could be dropped without any
    // wait.
    while (!started)
        std::this_thread::yield();

    // Two open scopes share one gesture, so the teardown has to end it once and not once per
    // scope.
    processor->beginEditScope();
    processor->beginEditScope();
    ASSERT_TRUE(processor->isRevisionGestureOpen());
    // The fixture cannot remove the spy after the processor is gone, so the counter below takes
    // over, attached to the parameter itself.
    processor->removeListener(&host);
    int gestureEnds = 0;
    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        int& ends;
        explicit GestureCounter(int& count) : ends(count) {}
        void parameterValueChanged(int, float) override {}
        // Starts add 0 and ends add 1. The counter is attached after the gesture began, so the
        // single event it expects is the end.
        void parameterGestureChanged(int, bool starting) override { ends += starting ? 0 : 1; }
    } counter(gestureEnds);
    processor->getHostParameters().stateRevision->addListener(&counter);

    processor.reset();
    // The job sleeps for 100 ms after it has started, so the flag is set here because the
    // destructor waited for it.
    EXPECT_TRUE(finished);
    EXPECT_EQ(gestureEnds, 1);
}

TEST_F(ProcessorFrame, ASampleJobThatOverrunsTheTeardownsWaitFinishesOnItsOwn)
{
    // Holds only what it was given, as the sample jobs do.
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // The shared pointers are captured by value, so the flags stay alive for as long as the job
    // runs, even after the processor has gone.
    processor->getSampleWorkerPool().addJob(
        [started, release, finished]
        {
            *started = true;
            while (!*release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            *finished = true;
        });
    while (!*started)
        std::this_thread::yield();

    // Pools kept from earlier tests may still be counted, so the checks below compare with this
    // number and not with zero.
    const auto keptBefore = retiredThreadPools::count();
    const auto start = std::chrono::steady_clock::now();
    processor->removeListener(&host);
    processor.reset();
    const auto waited = std::chrono::steady_clock::now() - start;
    // The job is still held, so the teardown must give up waiting after a limited time. It hands
    // the running pool to the retired ones, which raises their count by one.
    EXPECT_LT(waited, std::chrono::milliseconds(2000));
    EXPECT_FALSE(*finished);
    EXPECT_EQ(retiredThreadPools::count(), keptBefore + 1);

    // Let go, the job ends, and its pool goes at the next tidy-up.
    *release = true;
    // The deadline turns a pool that stays behind into a failed check instead of an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (retiredThreadPools::count() > keptBefore && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Repeated on each turn, because a pool can go only after its job has returned, which may
        // take a few turns.
        retiredThreadPools::destroyIdle();
    }
    EXPECT_TRUE(*finished);
    EXPECT_EQ(retiredThreadPools::count(), keptBefore);
}

TEST_F(ProcessorFrame, AHostSaveWhileAnotherThreadAuthorsGetsTheChunkWrittenLast)
{
    juce::MemoryBlock before;
    // The first save also leaves the chunk that later saves fall back on.
    processor->getStateInformation(before);
    ASSERT_GT(before.getSize(), 0u);

    std::atomic<bool> held{false}, release{false};
    // The lock must be held by another thread: the mutex is recursive, so this thread could simply
    // lock it again and the save would not find it busy.
    std::thread author(
        [&]
        {
            const std::lock_guard<std::recursive_mutex> lock(processor->authoringMutex);
            held = true;
            while (!release)
                std::this_thread::yield();
        });
    while (!held)
        std::this_thread::yield();
    processor->getTrackRuntime(0)->midiInputChannel = 5; // a change the kept chunk does not have yet

    juce::MemoryBlock during;
    processor->getStateInformation(during);
    // Filled beforehand to show that writeState leaves its target alone when it cannot get the
    // mutex, whereas getStateInformation hands out the kept chunk.
    juce::MemoryBlock snapshot("untouched", 9);
    processor->writeState(snapshot, nullptr, false);
    // The author spins until this is set, so joining first would hang.
    release = true;
    author.join();

    EXPECT_EQ(during, before);
    EXPECT_EQ(snapshot, juce::MemoryBlock("untouched", 9));
    juce::MemoryBlock after;
    // With the mutex free the save writes a new chunk, which now includes the changed MIDI
    // channel.
    processor->getStateInformation(after);
    EXPECT_NE(after, before);
}

TEST_F(ProcessorFrame, TrackQueriesGiveFixedAnswersForMissingOrStaleTracks)
{
    const auto stamp = processor->getTopologyStamp();
    EXPECT_EQ(processor->getTrackRuntimeIfCurrent(0, stamp), processor->getTrackRuntime(0));
    // Index and stamp must both match: a valid index under another stamp may mean a different
    // track, so it gives null.
    EXPECT_EQ(processor->getTrackRuntimeIfCurrent(0, stamp + 1), nullptr);
    EXPECT_EQ(processor->getTrackRuntimeIfCurrent(1, stamp), nullptr);
    EXPECT_EQ(processor->getTrackRuntimeIfCurrent(-1, stamp), nullptr);

    EXPECT_FALSE(processor->hasTrackChild(0));
    EXPECT_FALSE(processor->hasTrackChild(3));
    EXPECT_EQ(processor->getTrackChildName(3), juce::String());
    EXPECT_EQ(processor->getTrackStatusText(-1), juce::String());
    // Shows that the text of an existing track comes from its engine, while a missing track gives
    // an empty string.
    processor->getTrackRuntime(0)->engine->setStatusText("Loading");
    EXPECT_EQ(processor->getTrackStatusText(0), "Loading");
}

} // namespace
} // namespace velkora

namespace velkora
{
namespace
{

// The engine service takes over a latency a child reported on its own, without any block or edit.
TEST_F(ProcessorFrame, TheEngineServiceHandsAChildsNewLatencyToTheHost)
{
    // The engine service is idle in a fresh processor, so the processor is prepared for playing
    // before the service is expected to do any work.
    processor->prepareToPlay(48000.0, 256);
    auto& runtime = processor->getTrackRuntime(0)->engine->getRuntime();
    ASSERT_TRUE(HostedPluginRuntimeTestAccess::installFakes(runtime, {}));
    auto* render = HostedPluginRuntimeTestAccess::renderChild(runtime);
    ASSERT_NE(render, nullptr);
    // Set on the child directly, past the processor, so the service has to notice the new value by
    // itself.
    render->setLatencySamples(96);
    // The wait runs the message loop and ends as soon as the host value is 96; the 2000 ms are
    // just an upper limit.
    EXPECT_TRUE(runMessageLoopUntil([this] { return processor->getLatencySamples() == 96; }, 2000));
    processor->releaseResources();
}

} // namespace
} // namespace velkora
