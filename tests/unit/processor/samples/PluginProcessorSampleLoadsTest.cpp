// The sample import queue: files written into a temporary folder are chosen for tracks, decoded on the
// worker pool and installed by the pumped message loop.
#include "engine/track/TrackEngine.h"
#include "processor/frame/PluginProcessor.h"
#include "processor/samples/ProjectSampleBudget.h"
#include "support/HandWrittenSampleFiles.h"
#include "support/MessageLoop.h"
#include "support/MessageLoopConditions.h"
#include "support/ProcessorTrackListSupport.h"
#include "support/SampleAssetFixtures.h"
#include "support/TrackEngineRestoreTestAccess.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <filesystem>

namespace velkora
{
namespace
{
constexpr std::uint64_t mebibyte = 1048576;

juce::MemoryBlock flacBytes(int channels, int frames, int seed)
{
    juce::AudioBuffer<float> audio(channels, frames);
    for (int channel = 0; channel < channels; ++channel)
        for (int frame = 0; frame < frames; ++frame)
            audio.setSample(channel, frame,
                            0.4f * std::sin(0.02f * static_cast<float>(frame + seed * channel)));
    juce::MemoryBlock bytes;
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer(flac.createWriterFor(
        new juce::MemoryOutputStream(bytes, false), 48000.0, static_cast<unsigned int>(channels), 16, {}, 0));
    writer->writeFromAudioSampleBuffer(audio, 0, frames);
    writer.reset();
    return bytes;
}

struct SampleLoads : ::testing::Test
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    juce::File folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory)
            .getChildFile("sample-loads-" + juce::String::toHexString(juce::Random().nextInt64()));
    std::unique_ptr<PluginProcessor> processor = std::make_unique<PluginProcessor>();

    void SetUp() override
    {
        ASSERT_TRUE(folder.createDirectory().wasOk());
        engine(0).switchToSampleTrack();
    }
    void TearDown() override
    {
        processor.reset();
        folder.deleteRecursively();
    }

    TrackEngine& engine(int track) { return *processor->getTrackRuntime(track)->engine; }

    // Tracks appended after the first; sample tracks unless asked otherwise.
    void addTracks(int count, bool sample = true)
    {
        for (const auto& runtime : appendTracks(*processor, count))
            if (sample)
                runtime->engine->switchToSampleTrack();
        ASSERT_GT(processor->getTrackCount(), count);
        // The insert's own history entry is committed by the update.
        ASSERT_TRUE(runPostedMessages());
    }

    juce::File write(const juce::String& name, const juce::MemoryBlock& bytes)
    {
        auto file = folder.getChildFile(name);
        EXPECT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
        return file;
    }
    juce::File wav(const juce::String& name, int seed, int frames = 4800)
    {
        return write(name, fixtures::wavBytes(2, frames, 48000.0, seed));
    }

    void choose(int track, const juce::File& file)
    {
        processor->enqueueSampleLoad(track, file.getFullPathName());
    }

    // Pumps the message loop until every queued load is applied or dropped.
    void settle()
    {
        ASSERT_TRUE(runMessageLoopUntil([this] { return !processor->hasQueuedSampleLoads(); }, 10000));
    }

    std::size_t entries() { return processor->getHistory().census().entryIds.size(); }
    std::shared_ptr<const SampleAsset> asset(int track) { return engine(track).reclaimRetiredSampleAssets(); }
    juce::String message(int track) { return processor->getTrackSampleLoadMessage(track); }

    // Removes the last track through the replacement rules, as a track removal does.
    void removeLastTrack()
    {
        PluginProcessor::TrackListReplacement replacement;
        replacement.tracks = processor->snapshotTrackRuntimes();
        replacement.tracks.pop_back();
        replacement.topologyStamp = processor->getTopologyStamp();
        replacement.stateLoadCounter = processor->stateLoadCounter;
        replacement.trackCount = processor->getTrackCount();
        replacement.preparedWith = processor->copyRenderConfig();
        ASSERT_TRUE(processor->replaceTrackList(std::move(replacement)));
    }

    // Puts an asset straight on a track, as something held before the test's import.
    void hold(int track, const std::shared_ptr<const SampleAsset>& held)
    {
        ASSERT_TRUE(engine(track).setSampleAsset(held, "held", "/held.wav"));
    }
};

TEST_F(SampleLoads, ChosenWavAndFlacFilesAreInstalledAsOneUndoStepEach)
{
    const auto a = wav("a.wav", 1);
    const auto b = write("b.flac", flacBytes(1, 9600, 3));
    const auto before = entries();

    choose(0, a);
    EXPECT_TRUE(processor->isTrackSampleLoading(0));
    settle();
    EXPECT_FALSE(processor->isTrackSampleLoading(0));
    EXPECT_EQ(message(0), "");
    EXPECT_EQ(processor->getSampleName(0), "a.wav");
    EXPECT_EQ(processor->getSampleSourcePath(0), a.getFullPathName());
    EXPECT_EQ(asset(0)->getNumFrames(), 4800);
    EXPECT_EQ(entries(), before + 1);

    choose(0, b);
    settle();
    EXPECT_EQ(processor->getSampleName(0), "b.flac");
    EXPECT_EQ(asset(0)->getNumChannels(), 1);
    EXPECT_EQ(asset(0)->getNumFrames(), 9600);
    EXPECT_NE(processor->getSampleDisplayState(0).waveform, nullptr);
    EXPECT_EQ(entries(), before + 2);
}

TEST_F(SampleLoads, AChoiceIsIgnoredWhereNoSampleCanLoad)
{
    addTracks(1, false); // track 1 plays an instrument
    const auto a = wav("a.wav", 1);
    const struct
    {
        const char* what;
        int track;
        bool busy;
        bool restoring;
    } cases[] = {
        {"an instrument track", 1, false, false}, {"no track", 2, false, false},
        {"a negative index", -1, false, false},   {"authoring busy", 0, true, false},
        {"a state being read", 0, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        {
            std::optional<HeldAuthoringMutex> held;
            if (c.busy)
                held.emplace(*processor);
            processor->restoringState = c.restoring;
            choose(c.track, a);
            processor->restoringState = false;
        }
        EXPECT_FALSE(processor->hasQueuedSampleLoads());
        EXPECT_FALSE(processor->isTrackSampleLoading(c.track));
        EXPECT_EQ(message(c.track), "");
    }
    EXPECT_FALSE(processor->isTrackSampleLoading(5));
    EXPECT_EQ(processor->getTrackSampleLoadMessage(5), "");
}

TEST_F(SampleLoads, AFailedLoadShowsItsMessageAndKeepsTheTracksSample)
{
    choose(0, wav("kept.wav", 1));
    settle();
    const auto kept = asset(0);
    const auto empty = folder.getChildFile("empty.wav");
    ASSERT_TRUE(empty.create().wasOk());
    const char noise[] = "this is no audio file at all";

    const struct
    {
        const char* what;
        juce::String path;
        const char* message;
    } cases[] = {
        {"missing", folder.getChildFile("missing.wav").getFullPathName(), "The sample file does not exist."},
        {"empty", empty.getFullPathName(), "The sample file is empty."},
        {"not audio", write("noise.wav", juce::MemoryBlock(noise, sizeof(noise))).getFullPathName(),
         "Only WAV, AIFF and FLAC mono or stereo samples are supported."},
        {"a path from another system", "C:\\Samples\\kick.wav", "The sample file does not exist."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto before = entries();
        processor->enqueueSampleLoad(0, c.path);
        settle();
        EXPECT_EQ(message(0), c.message);
        EXPECT_FALSE(processor->isTrackSampleLoading(0));
        EXPECT_EQ(asset(0), kept);
        EXPECT_EQ(processor->getSampleName(0), "kept.wav");
        EXPECT_EQ(entries(), before);
    }

    // The next successful load clears the message.
    choose(0, wav("next.wav", 2));
    EXPECT_EQ(message(0), "");
    settle();
    EXPECT_EQ(message(0), "");
}

TEST_F(SampleLoads, AHostileFileIsRefusedAndTheQueueMovesOn)
{
    addTracks(1);
    for (const auto& hostile : fixtures::hostileSampleFiles())
    {
        SCOPED_TRACE(hostile.name);
        const auto before = entries();
        const auto good = wav("good.wav", static_cast<int>(before));
        const auto start = juce::Time::getMillisecondCounterHiRes();
        choose(0, write(hostile.name, hostile.bytes));
        choose(1, good); // waits for the hostile file's job
        ASSERT_TRUE(runMessageLoopUntil([this] { return !processor->hasQueuedSampleLoads(); }, 5000));
        EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - start, 1000.0);

        EXPECT_EQ(message(0), hostile.message);
        EXPECT_FALSE(processor->isTrackSampleLoading(0));
        EXPECT_EQ(asset(0), nullptr);
        EXPECT_EQ(message(1), "");
        EXPECT_EQ(processor->getSampleSourcePath(1), good.getFullPathName());
        EXPECT_EQ(entries(), before + 1);
    }
}

TEST_F(SampleLoads, ANewerChoiceReplacesAnUnstartedRequest)
{
    addTracks(1);
    const auto before = entries();
    choose(0, wav("first.wav", 1));  // starts at once
    choose(1, wav("second.wav", 2)); // waits for it
    choose(1, wav("third.wav", 3));  // replaces the waiting one
    settle();
    EXPECT_EQ(processor->getSampleName(0), "first.wav");
    EXPECT_EQ(processor->getSampleName(1), "third.wav");
    // Two installs, so "second.wav" never became an entry of its own.
    EXPECT_EQ(entries(), before + 2);
}

TEST_F(SampleLoads, AChoiceWhileTheFirstDecodesDropsTheFirstByItsSerial)
{
    const auto before = entries();
    choose(0, wav("first.wav", 1, 48000)); // started: it stays until its job is done
    choose(0, wav("second.wav", 2));
    settle();
    EXPECT_EQ(processor->getSampleName(0), "second.wav");
    EXPECT_EQ(message(0), "");
    EXPECT_FALSE(processor->isTrackSampleLoading(0));
    EXPECT_EQ(entries(), before + 1);
}

TEST_F(SampleLoads, EqualBytesReuseTheHeldAssetAndCostNoBudget)
{
    addTracks(2);
    const auto bytes = fixtures::wavBytes(2, 4800, 48000.0, 7);
    choose(1, write("on-track.wav", bytes));
    settle();
    const auto onTrack = asset(1);
    ASSERT_NE(onTrack, nullptr);

    // Track 2 fills the source budget exactly with what track 1 holds: nothing new may be decoded.
    fixtures::HollowAsset filler("filler", projectSourceBudgetBytes - onTrack->encodedBytes.getSize(), 1, 1,
                                 48000.0);
    hold(2, filler.asset);
    choose(0, wav("other.wav", 8));
    settle();
    EXPECT_EQ(message(0), "The project has no encoded-sample budget remaining.");

    // The same bytes under another name take the asset track 1 holds.
    choose(0, write("copy.wav", bytes));
    settle();
    EXPECT_EQ(message(0), "");
    EXPECT_EQ(asset(0), onTrack);
    EXPECT_EQ(processor->getSampleName(0), "copy.wav");

    // Only retained (by the history and this test), no longer on any track: still the same asset.
    hold(0, nullptr);
    hold(1, nullptr);
    choose(1, write("again.wav", bytes));
    settle();
    EXPECT_EQ(asset(1), onTrack);
}

TEST_F(SampleLoads, TheProjectBudgetsRefuseWithTheirTexts)
{
    addTracks(1);
    const auto small = wav("small.wav", 1);

    // 200 MiB of encoded samples on track 1 leave 56 MiB: a 60 MiB file is refused before it is read.
    {
        fixtures::HollowAsset large("large", 200 * mebibyte, 1, 1, 48000.0);
        hold(1, large.asset);
        const auto sparse = folder.getChildFile("large.wav");
        ASSERT_TRUE(sparse.create().wasOk());
        std::filesystem::resize_file(sparse.getFullPathName().toStdString(), 60 * mebibyte);
        choose(0, sparse);
        settle();
        EXPECT_EQ(message(0), "The project has no encoded-sample budget remaining.");
        hold(1, nullptr);
    }

    // 512 MiB of decoded audio (two channels of 64 Mi frames) leave no decoded budget.
    {
        fixtures::HollowAsset decoded("decoded", 1024, 2, 67108864, 48000.0);
        hold(1, decoded.asset);
        choose(0, small);
        settle();
        EXPECT_EQ(message(0), "The project has no decoded-sample budget remaining.");
        hold(1, nullptr);
    }

    // A track that filled the source budget after the choice: the result no longer fits when applied.
    {
        choose(0, small);
        fixtures::HollowAsset full("full", projectSourceBudgetBytes, 1, 1, 48000.0);
        hold(1, full.asset);
        settle();
        EXPECT_EQ(message(0), "Project sample limit: 256 MiB source data / 512 MiB decoded audio.");
        EXPECT_EQ(asset(0), nullptr);
        EXPECT_FALSE(processor->isTrackSampleLoading(0));
        hold(1, nullptr);
    }
}

TEST_F(SampleLoads, AFullQueueRefusesTheChoiceAndLeavesTheLoadingFlag)
{
    addTracks(1);
    choose(0, wav("first.wav", 1));  // started
    choose(1, wav("second.wav", 2)); // waiting
    removeLastTrack();               // its request stays queued until the next apply
    // One track now: the queue holds two, which is full.
    choose(0, wav("third.wav", 3));
    EXPECT_EQ(message(0), "Sample load queue is full.");
    EXPECT_TRUE(processor->isTrackSampleLoading(0)); // still the first file's
    settle();
    // The track list moved after both choices: both are dropped without a message.
    EXPECT_EQ(asset(0), nullptr);
    EXPECT_FALSE(processor->isTrackSampleLoading(0));
    EXPECT_EQ(message(0), "Sample load queue is full.");
}

TEST_F(SampleLoads, AChoiceRefusedByAFullQueueLeavesTheTracksWaitingChoiceInPlace)
{
    addTracks(1);
    choose(0, wav("first.wav", 1));  // started
    choose(1, wav("second.wav", 2)); // waiting
    choose(0, wav("third.wav", 3));  // waiting, the track's newest
    removeLastTrack();               // one track now: the three queued requests are over the limit
    choose(0, wav("fourth.wav", 4));
    EXPECT_EQ(message(0), "Sample load queue is full.");
    EXPECT_TRUE(processor->isTrackSampleLoading(0)); // "third.wav" still waits
    settle();
    // The track list moved after the choices: they are dropped, and with the newest the loading flag.
    EXPECT_FALSE(processor->isTrackSampleLoading(0));
    EXPECT_EQ(asset(0), nullptr);
}

TEST_F(SampleLoads, ChoosingTheFileTheTrackPlaysMakesNoEntry)
{
    const auto bytes = fixtures::wavBytes(2, 4800, 48000.0, 1);
    const auto a = write("a.wav", bytes);
    choose(0, a);
    settle();
    const auto installed = asset(0);
    const auto before = entries();

    choose(0, a);
    EXPECT_TRUE(processor->isTrackSampleLoading(0));
    settle();
    EXPECT_FALSE(processor->isTrackSampleLoading(0));
    EXPECT_EQ(asset(0), installed);
    EXPECT_EQ(entries(), before);

    // The same bytes under another name are a change of name: one entry.
    choose(0, write("renamed.wav", bytes));
    settle();
    EXPECT_EQ(asset(0), installed);
    EXPECT_EQ(processor->getSampleName(0), "renamed.wav");
    EXPECT_EQ(entries(), before + 1);
}

TEST_F(SampleLoads, AResultMadeStaleWhileDecodingIsDroppedWithoutAMessage)
{
    enum class Stale
    {
        trackRemoved,
        stateLoaded,
        latencyReported,
    };
    const struct
    {
        const char* what;
        Stale stale;
    } cases[] = {
        {"the track was removed", Stale::trackRemoved},
        {"a state was loaded", Stale::stateLoaded},
        {"its engine reported a latency change", Stale::latencyReported},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        processor = std::make_unique<PluginProcessor>();
        engine(0).switchToSampleTrack();
        addTracks(1);
        juce::MemoryBlock chunk;
        processor->getStateInformation(chunk);
        const auto runtime = processor->getTrackRuntime(1);
        choose(1, wav("late.wav", 4, 48000));

        switch (c.stale)
        {
        case Stale::trackRemoved:
            removeLastTrack();
            break;
        case Stale::stateLoaded:
            processor->setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
            break;
        case Stale::latencyReported:
            ++runtime->engineGeneration;
            break;
        }
        settle();
        EXPECT_EQ(runtime->engine->reclaimRetiredSampleAssets(), nullptr);
        EXPECT_EQ(runtime->sampleStatusText, "");
        for (int track = 0; track < processor->getTrackCount(); ++track)
        {
            EXPECT_FALSE(processor->isTrackSampleLoading(track));
            EXPECT_EQ(message(track), "");
            EXPECT_EQ(asset(track), nullptr);
        }
    }
}

TEST_F(SampleLoads, AnInstallWaitsWhileAuthoringIsBusyAndTheTimerRetriesIt)
{
    choose(0, wav("a.wav", 1));
    {
        const HeldAuthoringMutex held(*processor);
        // The job's update finds the mutex busy; nothing installs while it is held.
        runMessageLoopUntil([] { return false; }, 200);
        EXPECT_TRUE(processor->hasQueuedSampleLoads());
        EXPECT_EQ(asset(0), nullptr);
    }
    // No further update comes: the 30 ms timer brings the install.
    settle();
    EXPECT_EQ(processor->getSampleName(0), "a.wav");
}

TEST_F(SampleLoads, AnInstallWaitsWhileTheAudioThreadHoldsTheEnginesOtherSampleSlots)
{
    TrackEngineRestoreTestAccess access(engine(0));
    const auto a = wav("a.wav", 1);
    {
        // Readers of the audio thread hold both slots beside the current one.
        const auto firstReader = access.pinSample();
        hold(0, fixtures::decodedAsset(1, 100, 48000.0, 1));
        const auto secondReader = access.pinSample();
        hold(0, fixtures::decodedAsset(1, 100, 48000.0, 2));
        const auto before = entries();

        choose(0, a);
        runMessageLoopUntil([] { return false; }, 200);
        EXPECT_TRUE(processor->hasQueuedSampleLoads());
        EXPECT_TRUE(processor->isTrackSampleLoading(0));
        EXPECT_EQ(processor->getSampleName(0), "held");
        EXPECT_EQ(entries(), before);
    }
    // The readers let go: the 30 ms timer installs the file.
    settle();
    EXPECT_EQ(processor->getSampleName(0), "a.wav");
    EXPECT_FALSE(processor->isTrackSampleLoading(0));
}

TEST_F(SampleLoads, DestroyingTheProcessorDuringADecodeWaitsForTheJob)
{
    // Long files, so the job is still decoding when the processor goes.
    for (int i = 0; i < 3; ++i)
    {
        choose(0, wav("long" + juce::String(i) + ".wav", i, 48000 * 20));
        processor.reset();
        processor = std::make_unique<PluginProcessor>();
        engine(0).switchToSampleTrack();
    }
    runMessageLoopUntil([] { return false; }, 50);
}

} // namespace
} // namespace velkora
