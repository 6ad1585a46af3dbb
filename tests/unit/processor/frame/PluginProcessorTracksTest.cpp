/*
 * Drives a PluginProcessor through changes to its track list, edit scopes, latency alignment,
 * output buses, host revisions and block processing. A list change starts from a copy of the
 * runtimes plus the topology stamp, state load counter and track count read with it; the processor
 * refuses the edited copy if those values have moved since. The fixture's helpers wrap that
 * sequence for adding and removing a track, and the tests then read the effect back from the
 * processor or from runtimes they still hold.
 */
#include "engine/track/TrackEngine.h"
#include "processor/frame/PluginProcessor.h"
#include "support/ProcessorTrackListSupport.h"

#include <gtest/gtest.h>

namespace velkora
{
namespace
{

struct ProcessorFixture : ::testing::Test
{
    // Declared before the processor because members are destroyed in reverse order: JUCE must be
    // up before the processor is built and stay up until it is gone.
    const juce::ScopedJuceInitialiser_GUI juceInit;
    // Held by pointer so that a test can destroy the processor early while JUCE stays initialised.
    std::unique_ptr<PluginProcessor> processor = std::make_unique<PluginProcessor>();

    // A new runtime listed after the existing ones through the replacement rules.
    std::shared_ptr<PluginProcessor::TrackRuntime> appendTrack()
    {
        const auto added = appendTracks(*processor, 1);
        EXPECT_EQ(added.size(), 1u);
        // EXPECT_EQ records a failure without leaving the function, so an empty result still has
        // to be caught before front() is called.
        return added.empty() ? nullptr : added.front();
    }

    // Edits a copy of the list and returns whether the processor accepted it. The index is used
    // unchecked and must name a listed track.
    bool removeTrack(int index)
    {
        PluginProcessor::TrackListReplacement replacement;
        replacement.tracks = processor->snapshotTrackRuntimes();
        replacement.topologyStamp = processor->getTopologyStamp();
        replacement.stateLoadCounter = processor->stateLoadCounter;
        replacement.trackCount = processor->getTrackCount();
        // This extra owner keeps the runtime alive after the erase, since its gesture scopes still
        // have to be detached.
        const auto removed = replacement.tracks[static_cast<std::size_t>(index)];
        replacement.tracks.erase(replacement.tracks.begin() + index);
        // Handed over with the new list so that routes and track indexes change together; the
        // index is captured by value because the callback runs inside replaceTrackList.
        replacement.followRoutes = [index](ProcessorRoutes& routes) { routes.removeTrackRoutes(index); };
        // The track gives up its open scopes before it leaves the list, and the count is carried
        // across to the release below. That release also runs after a refusal, because by then the
        // track no longer accounts for those scopes.
        const int scopes = processor->detachGestureScopes(*removed);
        const bool replaced = processor->replaceTrackList(std::move(replacement));
        processor->releaseGestureScopes(scopes);
        return replaced;
    }
};

TEST_F(ProcessorFixture, FreshProcessorHasOneListedTrackOnTheMainBus)
{
    EXPECT_EQ(processor->getName(), "Velkora Derevovad");
    EXPECT_EQ(processor->getProgramName(0), "Default");
    // Index 3 is past the single program and still gets the same name.
    EXPECT_EQ(processor->getProgramName(3), "Default");
    EXPECT_EQ(processor->getNumPrograms(), 1);
    EXPECT_TRUE(processor->canAddBus(false));
    EXPECT_FALSE(processor->canAddBus(true));
    EXPECT_EQ(processor->getBusCount(true), 0);
    // Sixteen output buses exist but the total is two channels, so just the main stereo bus is
    // enabled at the start.
    EXPECT_EQ(processor->getBusCount(false), 16);
    EXPECT_EQ(processor->getBus(false, 0)->getName(), "MAIN");
    EXPECT_EQ(processor->getMainBusNumOutputChannels(), 2);
    EXPECT_EQ(processor->getTotalNumOutputChannels(), 2);
    EXPECT_EQ(processor->getRequestedOutputBusCount(), 1);
    EXPECT_TRUE(processor->acceptsMidi());
    EXPECT_FALSE(processor->producesMidi());
    EXPECT_EQ(processor->getLatencySamples(), 0);
    EXPECT_FALSE(processor->isEngineServiceRunning());

    EXPECT_EQ(processor->getTrackCount(), 1);
    const auto first = processor->getTrackRuntime(0);
    ASSERT_NE(first, nullptr);
    // Runtime ids count from 1, unlike track indexes, which count from 0.
    EXPECT_EQ(first->runtimeId, 1u);
    EXPECT_EQ(first->midiInputChannel, 1);
    EXPECT_EQ(first->audioOutput, 0);
    EXPECT_TRUE(first->reportsLatency);
    EXPECT_TRUE(first->mayOpenEditScopes);
    EXPECT_NE(first->engine, nullptr);
    // An index on either side of the list gives null rather than a neighbouring track.
    EXPECT_EQ(processor->getTrackRuntime(-1), nullptr);
    EXPECT_EQ(processor->getTrackRuntime(1), nullptr);
}

TEST_F(ProcessorFixture, NewRuntimesTakeFreshIdsAndStartUnlisted)
{
    // Creating a runtime uses up an id even if it is never listed: the first track has 1, this one
    // takes 2, and the appended one below gets 3.
    const auto created = processor->createTrackRuntime();
    EXPECT_EQ(created->runtimeId, 2u);
    EXPECT_EQ(created->midiInputChannel, 0);
    // Both flags stay off until a replacement lists the runtime, so an unlisted one can neither
    // report latency nor open edit scopes.
    EXPECT_FALSE(created->reportsLatency);
    EXPECT_FALSE(created->mayOpenEditScopes);
    EXPECT_EQ(processor->getTrackCount(), 1);

    const auto listed = appendTrack();
    EXPECT_EQ(listed->runtimeId, 3u);
    EXPECT_TRUE(listed->reportsLatency);
    EXPECT_TRUE(listed->mayOpenEditScopes);
    EXPECT_EQ(processor->getTrackCount(), 2);

    ASSERT_TRUE(removeTrack(1));
    EXPECT_EQ(appendTrack()->runtimeId, 4u); // ids are never reused
}

TEST_F(ProcessorFixture, RemovedTrackLivesWhileASnapshotHoldsIt)
{
    appendTrack();
    // A weak pointer observes the runtime without adding an owner, which would defeat the expiry
    // check at the end.
    const std::weak_ptr<PluginProcessor::TrackRuntime> watch = processor->getTrackRuntime(1);
    auto snapshot = processor->snapshotTrackRuntimes();
    const auto stamp = processor->getTopologyStamp();

    ASSERT_TRUE(removeTrack(1));
    EXPECT_EQ(processor->getTrackRuntime(1), nullptr);
    EXPECT_EQ(processor->getTrackCount(), 1);
    // One accepted replacement moves the stamp by exactly one.
    EXPECT_EQ(processor->getTopologyStamp(), stamp + 1);
    {
        // The inner block ends this temporary ownership before the snapshot is cleared; otherwise
        // the runtime would still have an owner and the watch could not expire.
        const auto removed = watch.lock();
        ASSERT_NE(removed, nullptr);
        EXPECT_FALSE(removed->mayOpenEditScopes.load());
        EXPECT_NE(removed->engine, nullptr);
    }

    // The snapshot was the last owner, so clearing it destroys the removed runtime at this point.
    snapshot.clear();
    EXPECT_TRUE(watch.expired());
}

TEST_F(ProcessorFixture, ReplacementRefusesWhenTheListMoved)
{
    // Everything here is read before another track is appended, so the stamp and count describe a
    // list of one when the processor already has two.
    PluginProcessor::TrackListReplacement stale;
    stale.tracks = processor->snapshotTrackRuntimes();
    stale.topologyStamp = processor->getTopologyStamp();
    stale.stateLoadCounter = processor->stateLoadCounter;
    stale.trackCount = processor->getTrackCount();
    stale.tracks.push_back(processor->createTrackRuntime());

    appendTrack(); // moves the stamp and the count
    EXPECT_FALSE(processor->replaceTrackList(stale));
    EXPECT_EQ(processor->getTrackCount(), 2);

    // Read afresh after the append, so the stamp and count match and the state load counter is the
    // one value that differs.
    PluginProcessor::TrackListReplacement afterRead;
    afterRead.tracks = processor->snapshotTrackRuntimes();
    afterRead.topologyStamp = processor->getTopologyStamp();
    afterRead.stateLoadCounter = processor->stateLoadCounter;
    afterRead.trackCount = processor->getTrackCount();
    ++processor->stateLoadCounter; // a state was read meanwhile
    afterRead.tracks.pop_back();
    EXPECT_FALSE(processor->replaceTrackList(afterRead));
    // A refused replacement must not leave the processor suspended, or it would stay silent.
    EXPECT_FALSE(processor->isSuspended());

    // A runtime prepared for an older configuration may not join a prepared processor.
    processor->prepareToPlay(48000.0, 256);
    PluginProcessor::TrackListReplacement unprepared;
    unprepared.tracks = processor->snapshotTrackRuntimes();
    unprepared.topologyStamp = processor->getTopologyStamp();
    unprepared.stateLoadCounter = processor->stateLoadCounter;
    unprepared.trackCount = processor->getTrackCount();
    // Records the configuration the new runtime has to be prepared with; newRuntimes names the
    // ones to which that applies.
    unprepared.preparedWith = processor->copyRenderConfig();
    const auto runtime = processor->createTrackRuntime();
    unprepared.tracks.push_back(runtime);
    unprepared.newRuntimes.push_back(runtime);
    // Stamp, counter and count are all current here, so the refusal comes from the unprepared
    // runtime alone.
    EXPECT_FALSE(processor->replaceTrackList(unprepared));
    processor->prepareTrackRuntime(*runtime, unprepared.preparedWith);
    // The same replacement succeeds once the runtime is prepared, because the refusal left the
    // list and its stamp untouched. Two listed tracks plus this one make three.
    EXPECT_TRUE(processor->replaceTrackList(unprepared));
    EXPECT_EQ(processor->getTrackCount(), 3);
    processor->releaseResources();
}

TEST_F(ProcessorFixture, RoutesFollowARemovedTrackInsideTheReplacement)
{
    ModulationRoute route;
    route.id = 1;
    route.track = 1;
    route.destination = ModulationDestination::PAN;
    auto onFirst = route;
    onFirst.id = 2;
    onFirst.track = 0;
    // Route 1 targets track 1 and route 2 targets track 0, so removing the first track exercises
    // both outcomes: a route that is dropped and one that is renumbered.
    processor->routeState.installRoutes({route, onFirst});
    appendTrack();
    appendTrack();

    // Of three tracks, index 0 goes. Route 2 goes with it, and route 1 moves from track 1 to track
    // 0, so it still follows the same runtime.
    ASSERT_TRUE(removeTrack(0));
    const auto routes = processor->routeState.copyRoutes();
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].id, 1);
    EXPECT_EQ(routes[0].track, 0);
}

TEST_F(ProcessorFixture, GestureScopesOpenOnlyOnListedTracksAndCloseOnce)
{
    const auto listed = processor->getTrackRuntime(0);
    const auto callbacks = processor->makeEngineCallbacks(listed);

    callbacks.onChildStateChangeGesture(false, true); // an end without a begin
    EXPECT_EQ(processor->getEditScopeState().depth, 0);

    const auto unlisted = processor->createTrackRuntime();
    // The runtime is not listed and may not open scopes, so the begin changes neither the
    // processor's depth nor the runtime's own count.
    processor->makeEngineCallbacks(unlisted).onChildStateChangeGesture(true, true);
    EXPECT_EQ(processor->getEditScopeState().depth, 0);
    EXPECT_EQ(unlisted->gestureScopeCount, 0);

    // The first argument tells a begin from an end. A begin is counted twice, in the processor's
    // depth and on the runtime, so that removing a track can tell how many scopes it still holds.
    callbacks.onChildStateChangeGesture(true, true);
    EXPECT_EQ(processor->getEditScopeState().depth, 1);
    EXPECT_EQ(listed->gestureScopeCount, 1);
    callbacks.onChildStateChangeGesture(false, true);
    EXPECT_EQ(processor->getEditScopeState().depth, 0);
}

TEST_F(ProcessorFixture, RemovingATrackClosesItsChildsGestureScopeOnce)
{
    // The track goes while its child holds a continuous gesture: the scope closes exactly once and
    // leaves a deferred capture rather than an immediate one.
    appendTrack();
    const auto second = processor->getTrackRuntime(1);
    const auto secondCallbacks = processor->makeEngineCallbacks(second);
    secondCallbacks.onChildStateChangeGesture(true, true);
    const auto before = processor->getEditScopeState();
    ASSERT_EQ(before.depth, 1);
    // Checked before the removal so that the deferred capture seen afterwards can be put down to
    // the removal.
    ASSERT_FALSE(before.captureDeferred);
    ASSERT_TRUE(removeTrack(1));
    const auto state = processor->getEditScopeState();
    EXPECT_EQ(state.depth, 0);
    EXPECT_TRUE(state.captureDeferred);
    EXPECT_EQ(state.captureDueNow, before.captureDueNow);

    // The child's own end arrives after the removal has closed its scope and must not close
    // another. The begin after it must not open one, since the track is no longer listed; a scope
    // opened there might never be closed.
    secondCallbacks.onChildStateChangeGesture(false, true);
    secondCallbacks.onChildStateChangeGesture(true, true);
    EXPECT_EQ(processor->getEditScopeState().depth, 0);
}

TEST_F(ProcessorFixture, LatencyReportsRaiseTheEngineGenerationAndCallbacksOutliveTheirOwners)
{
    const auto unlisted = processor->createTrackRuntime();
    auto callbacks = processor->makeEngineCallbacks(unlisted);
    // Each report adds one to the runtime's own counter, listed or not, so two reports give 2.
    callbacks.onLatencyChanged();
    callbacks.onLatencyChanged();
    EXPECT_EQ(unlisted->engineGeneration, 2u);

    auto listedCallbacks = processor->makeEngineCallbacks(processor->getTrackRuntime(0));
    processor.reset();
    // The processor is gone: every callback does nothing.
    listedCallbacks.onLatencyChanged();
    listedCallbacks.onChildStateChangeGesture(true, false);
    listedCallbacks.onChildStateChanged(false, 5);
    // The test still owns this runtime, so its generation rises from 2 to 3 although the processor
    // is gone.
    callbacks.onLatencyChanged();
    EXPECT_EQ(unlisted->engineGeneration, 3u);
}

TEST_F(ProcessorFixture, PreparationSetsRampsConfigurationAndServiceTimer)
{
    // A host may pass zeros; the rate then falls back to 44100 and the block size to 1, and the
    // processor still counts as prepared.
    processor->prepareToPlay(0.0, 0);
    auto configuration = processor->copyRenderConfig();
    EXPECT_EQ(configuration.sampleRate, 44100.0);
    EXPECT_EQ(configuration.blockSize, 1);
    EXPECT_TRUE(configuration.prepared);
    // A snapshot is read through a slot, which has to be released after the last read.
    const int slot = processor->acquireRenderConfigSnapshot();
    EXPECT_EQ(processor->readRenderConfigSnapshot(slot).blockSize, 1);
    processor->releaseRenderConfigSnapshot(slot);

    const auto track = processor->getTrackRuntime(0);
    // The ramp length follows the sample rate and fits five milliseconds: 44100 x 0.005 = 220.5,
    // cut to 220, and 48000 x 0.005 = 240 after the second preparation.
    EXPECT_EQ(track->outputMixer.getLeftRamp().getLength(), 220);
    // A track is current when its serial equals the configuration's. Each preparation here raises
    // that serial, and releasing resets the track's to 0, which matches no prepared configuration.
    EXPECT_EQ(track->preparedConfigSerial, configuration.serial);
    EXPECT_TRUE(processor->isEngineServiceRunning());

    processor->prepareToPlay(48000.0, 512);
    EXPECT_EQ(track->outputMixer.getRightRamp().getLength(), 240);
    EXPECT_GT(processor->copyRenderConfig().serial, configuration.serial);

    processor->releaseResources();
    EXPECT_FALSE(processor->isEngineServiceRunning());
    EXPECT_FALSE(processor->copyRenderConfig().prepared);
    EXPECT_EQ(track->preparedConfigSerial, 0u);

    // A preparation that comes while another thread applies a state starts the service all the same.
    processor->restoringState = true;
    processor->prepareToPlay(48000.0, 512);
    EXPECT_TRUE(processor->isEngineServiceRunning());
    processor->restoringState = false;
}

TEST_F(ProcessorFixture, TracksAlignToTheProcessorLatency)
{
    processor->prepareToPlay(48000.0, 64);
    const auto aligned = processor->getTrackRuntime(0);
    const auto delayed = appendTrack();
    for (const auto& runtime : {aligned, delayed})
    {
        // The delay line must be sized before mixing so that it can hold the 512 samples of delay
        // used below.
        processor->resizeOutputDelayLine(*runtime, 512);
        runtime->blockOutputChannel = 0;
    }
    // A track is delayed by the processor's latency less its own: 512 - 512 = 0 for this one and
    // 512 - 0 = 512 for the other.
    aligned->ownLatencySamples = 512;

    juce::AudioBuffer<float> input(2, 64);
    for (int i = 0; i < 64; ++i)
        input.setSample(0, i, 1.0f), input.setSample(1, i, 1.0f);

    juce::AudioBuffer<float> alignedOut(2, 64), delayedOut(2, 64);
    alignedOut.clear();
    delayedOut.clear();
    // With no delay, the first input sample comes straight out. The other track's 512 samples span
    // eight blocks of 64, so its first block is entirely silent.
    processor->mixTrackOutput(*aligned, input, alignedOut, 0, 64, 512, 1.0f, 1.0f, true);
    processor->mixTrackOutput(*delayed, input, delayedOut, 0, 64, 512, 1.0f, 1.0f, true);
    EXPECT_EQ(alignedOut.getSample(0, 0), 1.0f);
    EXPECT_EQ(delayedOut.getMagnitude(0, 64), 0.0f);
    EXPECT_EQ(delayed->outputMixer.getDelaySamples(), 512);
    processor->releaseResources();
}

TEST_F(ProcessorFixture, BusMappingReachesTheBlockAndAPairChangeRestartsTheDelayLine)
{
    // Enabling "OUT 1" changes the layout, which publishes the mapping: its pair follows "MAIN".
    ASSERT_TRUE(processor->getBus(false, 1)->enable(true));
    // The mapping is read through an acquired slot, as the audio block would do, and the slot is
    // released once the channel has been copied out.
    const int slot = processor->acquireBusMappingSnapshot();
    const int channel = processor->readBusMappingSnapshot(slot).outputChannelFor(1, 4);
    processor->releaseBusMappingSnapshot(slot);
    // Channels 0 and 1 belong to the main bus, so the next enabled pair starts at 2.
    EXPECT_EQ(channel, 2);

    auto& track = *processor->getTrackRuntime(0);
    const auto generation = track.outputMixer.getGeneration();
    // Moving to another pair starts a new mixer generation, so audio delayed for the old pair does
    // not come out on the new one.
    PluginProcessor::setBlockOutputChannel(track, channel);
    EXPECT_EQ(track.blockOutputChannel, 2);
    EXPECT_EQ(track.lastOutputChannel, 2);
    EXPECT_NE(track.outputMixer.getGeneration(), generation);

    const auto unchanged = track.outputMixer.getGeneration();
    // Setting the same channel again must leave the generation alone; otherwise the delay line
    // would restart on every block.
    PluginProcessor::setBlockOutputChannel(track, channel);
    EXPECT_EQ(track.outputMixer.getGeneration(), unchanged);
}

TEST_F(ProcessorFixture, HostRevisionChangesBecomeRequestsOnlyWhenNew)
{
    processor->currentHostUndoRevision = 4;
    struct Case
    {
        int value;
        int suppression;
        bool restoring;
        int requested;
    };
    // The current revision is 4 and -1 means no request. An equal value, 70000 and -3 are ignored,
    // and 9 is dropped because callbacks are suppressed. During a restore even the equal 4 is
    // requested, while 7 goes through simply because it is new.
    const Case cases[] = {{4, 0, false, -1}, {70000, 0, false, -1}, {-3, 0, false, -1},
                          {9, 1, false, -1}, {4, 0, true, 4},       {7, 0, false, 7}};
    for (const auto& c : cases)
    {
        // A new processor per case keeps a request made by one case from showing up in the next.
        auto fresh = std::make_unique<PluginProcessor>();
        fresh->currentHostUndoRevision = 4;
        fresh->revisionCallbackSuppression = c.suppression;
        fresh->restoringState = c.restoring;
        fresh->onHostUndoRevisionChanged(c.value);
        EXPECT_EQ(fresh->getRequestedHostRevision(), c.requested) << c.value;
    }
}

TEST_F(ProcessorFixture, BlockClearsMidiAndRecordsNoteOns)
{
    processor->prepareToPlay(44100.0, 32);
    juce::AudioBuffer<float> buffer(2, 32);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 64, juce::uint8(100)), 3);
    processor->processBlock(buffer, midi);
    EXPECT_TRUE(midi.isEmpty());
    // The note number sits in the low byte with bit 8 set above it: 256 + 64 = 320.
    EXPECT_EQ(processor->getLastNoteOnWord(), (1u << 8) | 64u);
    EXPECT_EQ(buffer.getMagnitude(0, 32), 0.0f);
    processor->releaseResources();
}

TEST_F(ProcessorFixture, BypassedBlockIsSilentAndForgetsDelayedAudio)
{
    processor->prepareToPlay(44100.0, 32);
    auto& track = *processor->getTrackRuntime(0);
    // Set by hand to something other than -1 so that the reset made by the bypassed block can be
    // seen.
    track.audibleStep = 5;
    const auto generation = track.outputMixer.getGeneration();

    juce::AudioBuffer<float> buffer(2, 32);
    for (int i = 0; i < 32; ++i)
        buffer.setSample(0, i, 0.5f);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 64, juce::uint8(100)), 0);
    processor->processBlockBypassed(buffer, midi);
    EXPECT_EQ(buffer.getMagnitude(0, 32), 0.0f);
    // Unlike processBlock, the bypassed path leaves the incoming MIDI in the buffer.
    EXPECT_EQ(midi.getNumEvents(), 1);
    EXPECT_EQ(track.audibleStep, -1);
    // A new generation drops what the delay line held, so old audio does not return when bypass
    // ends.
    EXPECT_NE(track.outputMixer.getGeneration(), generation);
    processor->releaseResources();
}

TEST_F(ProcessorFixture, TailIsOpenEndedOnlyForVst3)
{
    EXPECT_EQ(processor->getTailLengthSeconds(), 0.0);
    // JUCE applies this type to plugins created afterwards on this thread, so it is set before the
    // factory call and put back right after it, or later tests would build VST3 instances too.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST3);
    const std::unique_ptr<juce::AudioProcessor> wrapped(createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    EXPECT_TRUE(std::isinf(wrapped->getTailLengthSeconds()));
}

TEST(PluginEntry, CreatesTheProcessor)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    const std::unique_ptr<juce::AudioProcessor> created(createPluginFilter());
    // The factory returns the base class, so the concrete type has to be checked with a cast.
    ASSERT_NE(dynamic_cast<PluginProcessor*>(created.get()), nullptr);
    EXPECT_EQ(created->getName(), "Velkora Derevovad");
}

} // namespace
} // namespace velkora
