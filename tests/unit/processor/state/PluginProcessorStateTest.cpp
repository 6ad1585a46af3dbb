/*
 * Exercises saving and loading through a whole PluginProcessor. A test typically builds a project
 * on the fixture's processor, takes its host chunk, and then parses that chunk, loads it into a
 * fresh processor, or feeds damaged variants back. Refused loads are judged by what stays the
 * same: the saved bytes and the history entries. Other tests drive single steps of a load
 * directly, namely adopting a revision and ending a restore. The last test also saves while
 * another thread holds the authoring mutex.
 */
#include "engine/track/TrackEngine.h"
#include "processor/frame/PluginProcessor.h"
#include "processor/samples/SampleHash.h"
#include "processor/state/StateContainer.h"
#include "processor/state/elements/EngineTrackStateWriter.h"
#include "processor/state/elements/ModulationMatrixElement.h"
#include "processor/state/elements/OutputsElement.h"
#include "processor/state/elements/SampleAssetsElement.h"
#include "support/HandWrittenSampleFiles.h"
#include "support/ProcessorTrackListSupport.h"
#include "support/SampleAssetFixtures.h"
#include "support/TrackEngineRestoreTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace velkora
{
namespace
{

// A host transport that is always playing at 120 BPM in 4/4. It does not advance by itself: the
// render loop sets samplePosition before each block.
struct PlayingHead : juce::AudioPlayHead
{
    juce::int64 samplePosition = 0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(true);
        info.setBpm(120.0);
        info.setTimeInSamples(samplePosition);
        // 120 BPM is two quarter notes a second, so sample 24000 at 48000 Hz gives position 1.0.
        info.setPpqPosition(static_cast<double>(samplePosition) / 48000.0 * 2.0);
        info.setTimeSignature(juce::AudioPlayHead::TimeSignature{4, 4});
        return info;
    }
};

// Two seconds of the processor's output while the host plays from the start.
juce::AudioBuffer<float> renderTwoSeconds(PluginProcessor& processor)
{
    // 96000 samples divide into exactly 200 blocks of 480, so the copy below never runs past the
    // end of the output.
    constexpr int block = 480;
    PlayingHead head;
    processor.setPlayHead(&head);
    processor.prepareToPlay(48000.0, block);
    juce::AudioBuffer<float> output(2, 96000);
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += block)
    {
        // The position has to be set before processBlock(), which would otherwise see the
        // transport standing still.
        head.samplePosition = start;
        processor.processBlock(buffer, midi);
        for (int channel = 0; channel < 2; ++channel)
            output.copyFrom(channel, start, buffer, channel, 0, block);
    }
    processor.releaseResources();
    // The play head is a local object, so the processor must let go of its address before this
    // function returns.
    processor.setPlayHead(nullptr);
    return output;
}

struct ProcessorState : ::testing::Test
{
    // Declared before the processor so that JUCE is initialised before it is built and shut down
    // only after it is destroyed.
    const juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<PluginProcessor> processor = std::make_unique<PluginProcessor>();

    // Goes through getStateInformation(), the call a host makes to save, so the tests compare what
    // a host would store.
    juce::MemoryBlock hostChunk()
    {
        juce::MemoryBlock chunk;
        processor->getStateInformation(chunk);
        return chunk;
    }
};

// Reads the saved chunk back piece by piece with the element readers instead of loading it into a
// processor, so a failure points at the part that was written wrongly.
TEST_F(ProcessorState, TheHostChunkCarriesTheSourcesRoutesOutputsAndEverySampleOnce)
{
    const auto& parameters = processor->getHostParameters();
    parameters.modulationSources[0]->setValueNotifyingHost(0.25f);
    parameters.modulationSources[7]->setValueNotifyingHost(1.0f);
    ModulationRoute route;
    route.id = 4;
    route.source = 7;
    route.destination = ModulationDestination::VOLUME;
    route.amount = -0.5f;
    processor->routeState.installRoutes({route});

    const auto sample = fixtures::decodedAsset(2, 128, 48000.0);
    ASSERT_NE(sample, nullptr);
    auto& engine = *processor->getTrackRuntime(0)->engine;
    engine.switchToSampleTrack();
    ASSERT_TRUE(engine.setSampleAsset(sample, "kick", "/samples/kick.wav"));

    const auto chunk = hostChunk();
    const auto parsed = StateContainer::read(chunk.getData(), chunk.getSize());
    ASSERT_TRUE(parsed.has_value());
    const auto& root = *parsed->root;

    const auto* matrix = root.getChildByName("MODULATION_MATRIX");
    ASSERT_NE(matrix, nullptr);
    const auto content = ModulationMatrixElement::read(*matrix, 39, 1);
    ASSERT_TRUE(content.has_value());
    // Sources are stored in ten-thousandths: 0.25 becomes 2500 and 1.0 becomes 10000, while the
    // six left alone stay 0.
    EXPECT_EQ(content->sourceBasisPoints,
              (ModulationMatrixElement::SourceBasisPoints{2500, 0, 0, 0, 0, 0, 0, 10000}));
    ASSERT_EQ(content->routes.size(), 1u);
    EXPECT_EQ(content->routes[0], route);
    EXPECT_EQ(OutputsElement::read(root.getChildByName("OUTPUTS"), 39), 1);

    // The sample's bytes follow the container, and read back into the very asset the track holds.
    ASSERT_EQ(chunk.getSize(), parsed->sampleRegionOffset + sample->encodedBytes.getSize());
    SampleAssetsElement::Source source;
    source.chunk = chunk.getData();
    source.chunkSize = chunk.getSize();
    source.regionOffset = parsed->sampleRegionOffset;
    // Entering the sample as known lets the reader return the existing object. The comparison
    // below is between shared pointers, so an equal but newly decoded asset would fail it.
    KnownSampleAssets known;
    known.enter(sample);
    source.knownAssets = &known;
    const auto assets = SampleAssetsElement::read(root.getChildByName("SAMPLE_ASSETS"), 1, source);
    ASSERT_TRUE(assets.has_value());
    EXPECT_EQ(*assets, SampleAssetsElement::AssetList{sample});

    // The history form names the sample and hands it over beside the document instead.
    juce::MemoryBlock history;
    std::vector<std::shared_ptr<const SampleAsset>> historyAssets;
    processor->writeState(history, &historyAssets, false);
    EXPECT_EQ(historyAssets, SampleAssetsElement::AssetList{sample});
    const auto historyParsed = StateContainer::read(history.getData(), history.getSize());
    ASSERT_TRUE(historyParsed.has_value());
    // The region offset equals the size of the document, which shows that no sample bytes were
    // appended to it.
    EXPECT_EQ(historyParsed->sampleRegionOffset, history.getSize());
    EXPECT_FALSE(historyParsed->root->hasAttribute("play"));
    EXPECT_NE(historyParsed->root->getChildByName("SAMPLE_ASSETS"), nullptr);
}

TEST_F(ProcessorState, ABrokenChunkLeavesTheProjectItsCachesAndItsHistoryUntouched)
{
    // These four values are taken before the first bad load and compared after the last one, so a
    // change made by any of the attempts shows up at the end.
    const auto before = hostChunk();
    const auto stamp = processor->getTopologyStamp();
    const auto loads = processor->stateLoadCounter.load();
    const auto census = processor->getHistory().census();

    // One missing byte at the end must be enough to have the chunk refused.
    auto truncated = before;
    truncated.setSize(before.getSize() - 1);
    // A damaged root tag: the text still parses, but it is not this plug-in's document.
    auto corrupt = before;
    // The text is searched from byte 8, behind the container's prefix, so the offset is added back
    // when the letter after the opening bracket is overwritten.
    const auto rootAt = juce::String::fromUTF8(static_cast<const char*>(before.getData()) + 8,
                                               static_cast<int>(before.getSize()) - 8)
                            .indexOf("<VELKORA_DEREVOVAD_STATE");
    ASSERT_GE(rootAt, 0);
    static_cast<char*>(corrupt.getData())[8 + rootAt + 1] = 'W';
    auto trailing = before;
    trailing.append("x", 1);
    const juce::MemoryBlock garbage("VC2!\xff\xff\xff\x7fnot xml", 16);
    for (const auto* chunk :
         std::initializer_list<const juce::MemoryBlock*>{&truncated, &corrupt, &trailing, &garbage})
    {
        // setStateInformation() returns nothing, so readState() is called on the same bytes as
        // well to see the refusal itself.
        processor->setStateInformation(chunk->getData(), static_cast<int>(chunk->getSize()));
        EXPECT_FALSE(processor->readState(chunk->getData(), chunk->getSize()));
    }
    // A null pointer with size 0 must be ignored like the damaged chunks.
    processor->setStateInformation(nullptr, 0);

    EXPECT_EQ(hostChunk(), before);
    EXPECT_EQ(processor->getTopologyStamp(), stamp);
    EXPECT_EQ(processor->stateLoadCounter.load(), loads);
    EXPECT_EQ(processor->getHistory().census().entryIds, census.entryIds);
    EXPECT_EQ(processor->getTrackCount(), 1);
    // A refused load must not leave this flag set.
    EXPECT_FALSE(processor->restoringState.load());
}

// Each sample file from the fixture list is wrapped in an otherwise ordinary project, which must
// be refused within a time limit and without altering the processor that tried to load it.
TEST_F(ProcessorState, AChunkEmbeddingAHostileSampleIsRefusedWholeAtOnce)
{
    const auto before = hostChunk();
    const auto census = processor->getHistory().census();
    const auto playable = fixtures::decodedAsset(1, 4, 8000.0);
    ASSERT_NE(playable, nullptr);

    for (const auto& hostile : fixtures::hostileSampleFiles())
    {
        SCOPED_TRACE(hostile.name);
        // A project whose sample track embeds the file under its true id, as a crafted project would.
        juce::MemoryBlock chunk;
        {
            // The copy keeps the decoded content of a playable sample and replaces only the
            // encoded bytes and the id. The id is the real hash of the new bytes, so a mismatch
            // between the two cannot be the reason for the refusal.
            auto forged = std::make_shared<SampleAsset>(*playable);
            forged->encodedBytes = hostile.bytes;
            forged->id = sha256Hex(hostile.bytes.getData(), hostile.bytes.getSize());
            PluginProcessor author;
            auto& engine = *author.getTrackRuntime(0)->engine;
            engine.switchToSampleTrack();
            ASSERT_TRUE(engine.setSampleAsset(forged, hostile.name, {}));
            author.getStateInformation(chunk);
        }
        // A chunk smaller than the file could not contain it, and the refusal below would then
        // prove nothing about the sample.
        ASSERT_GE(chunk.getSize(), hostile.bytes.getSize());

        // The limit of one second covers both load attempts together.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        processor->setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
        EXPECT_FALSE(processor->readState(chunk.getData(), chunk.getSize()));
        EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
    }

    EXPECT_EQ(hostChunk(), before);
    EXPECT_EQ(processor->getHistory().census().entryIds, census.entryIds);
    EXPECT_FALSE(processor->getTrackRuntime(0)->engine->isSampleTrack());
}

TEST_F(ProcessorState, ALoadedRevisionBecomesCurrentAndTheHistoryFollowsIt)
{
    // The document and its assets are taken in the history form, with the samples beside the
    // document, as adoptLoadedRevision() is given them below.
    juce::MemoryBlock document;
    std::vector<std::shared_ptr<const SampleAsset>> assets;
    processor->writeState(document, &assets, false);
    auto& history = processor->getHistory();
    const auto revisionValue = [this] { return processor->getHostParameters().stateRevision->get(); };

    // A revision no entry carries: the loaded state becomes the only entry, bound to it, and setting the
    // parameter is not taken for a host request.
    processor->adoptLoadedRevision(41, document, assets);
    EXPECT_EQ(processor->currentHostUndoRevision.load(), 41);
    EXPECT_EQ(revisionValue(), 41);
    EXPECT_EQ(processor->getRequestedHostRevision(), -1);
    EXPECT_EQ(history.census().entryIds.size(), 1u);
    const auto entry = history.boundEntry(41);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(history.currentEntryId(), *entry);

    // The same revision with the same image moves the cursor to its entry instead of resetting.
    processor->beginEditScope();
    processor->markEdited(false);
    processor->endEditScope(false);
    ASSERT_EQ(history.census().entryIds.size(), 2u);
    processor->adoptLoadedRevision(41, document, assets);
    EXPECT_EQ(history.census().entryIds.size(), 2u);
    EXPECT_EQ(history.currentEntryId(), *entry);

    // An undo or redo step leaves the history to its caller; nothing is adopted from no state or a
    // revision out of range.
    const auto census = history.census();
    // While this flag is set, the revision parameter still follows the load, here to 7, but no
    // entry is added or removed.
    processor->historyStepApplying = true;
    processor->adoptLoadedRevision(7, document, assets);
    processor->historyStepApplying = false;
    EXPECT_EQ(revisionValue(), 7);
    EXPECT_EQ(history.census().entryIds, census.entryIds);
    // Neither call may take effect: 65536 is out of range, and 9 comes with an empty document. The
    // parameter therefore stays at 7.
    processor->adoptLoadedRevision(65536, document, assets);
    processor->adoptLoadedRevision(9, juce::MemoryBlock(), assets);
    EXPECT_EQ(revisionValue(), 7);
    EXPECT_EQ(history.census().entryIds, census.entryIds);
}

// Child changes that arrive during a restore are held as a revision number. endStateRestore()
// compares that number with the committed one and marks an edit only if the held one is newer.
TEST_F(ProcessorState, TheEndOfARestoreMarksChildChangesItHeldBack)
{
    auto& runtime = *processor->getTrackRuntime(0);
    struct Case
    {
        const char* name;
        std::uint64_t committed;
        std::uint64_t held;
        bool oneShot;
        bool edited;
        bool deferred;
    };
    // Held 5 against committed 5 is nothing new. Held 6 against 5 is an edit, and its capture is
    // deferred if the change is continuous but not if it is a one-shot.
    const Case cases[] = {
        {"nothing held", 0, 0, false, false, false},
        {"held change already committed", 5, 5, true, false, false},
        {"newer continuous change", 5, 6, false, true, true},
        {"newer one-shot change", 5, 6, true, true, false},
    };
    for (const auto& c : cases)
    {
        processor->restoringState = true;
        runtime.committedChildStateRevision = c.committed;
        // The engine's own count is set to the committed revision too, so that the two agree
        // before the restore ends.
        TrackEngineRestoreTestAccess(*runtime.engine).setAbsorbedChangeCount(c.committed);
        runtime.heldChildStateRevision = c.held;
        runtime.heldChildStateOneShot = c.oneShot;
        processor->endStateRestore();

        EXPECT_FALSE(processor->restoringState.load()) << c.name;
        // The held values must be used up, or the next restore would find them again.
        EXPECT_EQ(runtime.heldChildStateRevision.load(), 0u) << c.name;
        EXPECT_FALSE(runtime.heldChildStateOneShot.load()) << c.name;
        // The state is read before the message loop runs, since the update run there clears the
        // edited mark.
        const auto state = processor->getEditScopeState();
        EXPECT_EQ(state.editedSinceCapture, c.edited) << c.name;
        EXPECT_EQ(state.captureDeferred, c.deferred) << c.name;
        // Let the update take what was marked, so that the next case starts clean.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(400);
        EXPECT_FALSE(processor->getEditScopeState().editedSinceCapture) << c.name;
    }
}

// The project sets steps, velocities, a note, a route and a modulation source, so a value lost in
// saving or loading can show in the bytes, in the sound or in both.
TEST_F(ProcessorState, AProjectRestoredIntoAFreshInstanceSavesTheSameBytesAndPlaysTheSame)
{
    const auto sample = fixtures::decodedAsset(2, 4800, 48000.0, 5);
    ASSERT_NE(sample, nullptr);
    auto& engine = *processor->getTrackRuntime(0)->engine;
    engine.switchToSampleTrack();
    ASSERT_TRUE(engine.setSampleAsset(sample, "hat", "/samples/hat.wav"));
    for (const int step : {0, 2, 4, 7, 9})
        processor->setStepEnabled(0, step, true);
    StepMask accents;
    // Steps 4 and 9 are among the enabled ones, so their changed velocity belongs to steps that
    // play.
    accents.add(4);
    accents.add(9);
    ASSERT_TRUE(processor->setStepParameter(0, StepParameterKind::velocity, accents, 40));
    ASSERT_TRUE(processor->setTrackNote(0, 67));
    ModulationRoute route;
    route.id = 1;
    route.source = 2;
    route.destination = ModulationDestination::START;
    route.amount = 0.25f;
    processor->routeState.installRoutes({route});
    // Source 2 is the one the route reads, so the route has a value other than zero to work with.
    processor->getHostParameters().modulationSources[2]->setValueNotifyingHost(0.5f);
    // Saved before rendering, and the restored processor also saves before it renders, so both
    // chunks describe a project that has not been played yet.
    const auto saved = hostChunk();
    const auto audio = renderTwoSeconds(*processor);

    PluginProcessor restored;
    restored.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    juce::MemoryBlock again;
    restored.getStateInformation(again);
    EXPECT_EQ(again, saved);
    const auto restoredAudio = renderTwoSeconds(restored);
    // The samples must be equal exactly, not nearly. ASSERT_EQ ends the test at the first
    // difference instead of reporting up to 192000 of them.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            ASSERT_EQ(restoredAudio.getSample(channel, i), audio.getSample(channel, i))
                << channel << ":" << i;
}

TEST_F(ProcessorState, AReadChunkIsKeptOnTheSamplesOwnBytesAndAnsweredByteForByte)
{
    // Three sample tracks, two of them sharing a sample: two runs of bytes after the container.
    const auto kick = fixtures::decodedAsset(1, 3000, 48000.0, 7);
    const auto snare = fixtures::decodedAsset(2, 2000, 44100.0, 8);
    // The processor starts with one track, so adding two makes the three that the loop below
    // fills.
    appendTracks(*processor, 2);
    const std::shared_ptr<const SampleAsset> samples[] = {kick, snare, kick};
    for (int i = 0; i < 3; ++i)
    {
        auto& engine = *processor->getTrackRuntime(i)->engine;
        engine.switchToSampleTrack();
        ASSERT_TRUE(engine.setSampleAsset(samples[i], "s" + juce::String(i), {}));
    }
    const auto saved = hostChunk();

    // Read by a processor that holds none of the samples: they are decoded from the chunk.
    PluginProcessor restored;
    restored.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    const auto cached = restored.getHostStateCache().current();
    ASSERT_NE(cached, nullptr);
    EXPECT_TRUE(*cached == saved);
    // Three tracks but two runs of bytes: the kick used by the first and last track is stored
    // once.
    ASSERT_EQ(cached->getSamples().size(), 2u);
    for (int i = 0; i < 3; ++i)
    {
        const auto held = captureTrackState(*restored.getTrackRuntime(i)->engine).sampleAsset;
        ASSERT_NE(held, nullptr);
        // A different object from the author's shows that this processor decoded its own asset
        // from the chunk.
        EXPECT_NE(held, samples[i]);
        // Addresses are compared, not contents: the cached run must be the very memory that the
        // track's asset owns.
        const bool shared = std::any_of(cached->getSamples().begin(), cached->getSamples().end(),
                                        [&held](const auto& bytes)
                                        { return bytes->getData() == held->encodedBytes.getData(); });
        EXPECT_TRUE(shared) << "track " << i << ": the cache copied the sample's bytes";
    }

    // Saved again: the same bytes, whether written anew or answered from the cache while another thread
    // holds the model.
    juce::MemoryBlock again;
    restored.getStateInformation(again);
    EXPECT_EQ(again, saved);
    // The mutex is recursive, so this thread could simply lock it again. Only a lock held by
    // another thread shows that saving does not need it.
    std::atomic<bool> held{false}, release{false};
    std::thread author(
        [&]
        {
            const std::lock_guard<std::recursive_mutex> lock(restored.authoringMutex);
            held = true;
            while (!release)
                std::this_thread::yield();
        });
    // Saving must not begin until the other thread really has the lock, or the test could pass
    // without any contention.
    while (!held)
        std::this_thread::yield();
    // The block starts with old content, which the answer has to replace, not extend.
    juce::MemoryBlock during("old", 3);
    restored.getStateInformation(during);
    // The other thread spins until this is set, so join() would never return without it. For the
    // same reason, a save that waited for the mutex would hang here.
    release = true;
    author.join();
    EXPECT_EQ(during, saved);
}

} // namespace
} // namespace velkora
