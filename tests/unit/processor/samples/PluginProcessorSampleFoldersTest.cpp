// Browsing a sample's folder: listings made on the worker pool, steps that load the neighbouring file,
// the renewal back-off on the hosting clock, and listings made stale before they arrive.
#include "engine/track/TrackEngine.h"
#include "processor/frame/PluginProcessor.h"
#include "support/MessageLoop.h"
#include "support/ProcessorTrackListSupport.h"
#include "support/SampleAssetFixtures.h"
#include "support/ScopedHostingClock.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace velkora
{
namespace
{

struct SampleFolders : ::testing::Test
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    juce::File folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory)
            .getChildFile("sample-folders-" + juce::String::toHexString(juce::Random().nextInt64()));
    std::unique_ptr<PluginProcessor> processor;

    void SetUp() override
    {
        ASSERT_TRUE(folder.createDirectory().wasOk());
        makeProcessor();
    }
    void TearDown() override
    {
        processor.reset();
        folder.deleteRecursively();
    }

    void makeProcessor()
    {
        processor = std::make_unique<PluginProcessor>();
        processor->getTrackRuntime(0)->engine->switchToSampleTrack();
    }

    juce::File wav(const juce::String& name, int seed)
    {
        const auto bytes = fixtures::wavBytes(1, 2400, 48000.0, seed);
        auto file = folder.getChildFile(name);
        EXPECT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
        return file;
    }

    void settle()
    {
        ASSERT_TRUE(runMessageLoopUntil(
            [this] { return !processor->hasQueuedSampleFolderScans() && !processor->hasQueuedSampleLoads(); },
            10000));
    }

    void load(int track, const juce::File& file)
    {
        processor->enqueueSampleLoad(track, file.getFullPathName());
        settle();
        ASSERT_EQ(processor->getSampleSourcePath(track), file.getFullPathName());
    }

    PluginProcessor::SampleFolderBrowseState browse(int track = 0)
    {
        return processor->getSampleFolderBrowseState(track);
    }

    // Asks as the editor's refresh does until the listing has arrived.
    PluginProcessor::SampleFolderBrowseState browseSettled(int track = 0)
    {
        auto state = browse(track);
        for (int i = 0; i < 10 && state.busy; ++i)
        {
            settle();
            state = browse(track);
        }
        return state;
    }

    // One step of the track, with its listing and load run to the end.
    void step(int direction, int track = 0)
    {
        ASSERT_TRUE(browseSettled(track).canStep);
        processor->stepSampleFolder(track, direction);
        EXPECT_TRUE(processor->hasQueuedSampleFolderScans());
        settle();
    }

    juce::String sampleName(int track = 0) { return processor->getSampleName(track); }
    TrackRuntime& runtime(int track = 0) { return *processor->getTrackRuntime(track); }
};

TEST_F(SampleFolders, StepsLoadTheNeighbouringFileAndWrapBothWays)
{
    const auto a = wav("a.wav", 1);
    wav("B.wav", 2);
    wav("c.flac.txt", 3); // not a sample
    wav("c.wav", 4);
    load(0, a);

    const auto first = browse();
    EXPECT_TRUE(first.hasSample);
    EXPECT_FALSE(first.canStep); // no listing yet: one is queued
    EXPECT_TRUE(first.busy);
    const auto listed = browseSettled();
    EXPECT_TRUE(listed.canStep);
    EXPECT_FALSE(listed.busy);

    for (const auto& [direction, expected] : std::vector<std::pair<int, juce::String>>{
             {1, "B.wav"}, {1, "c.wav"}, {1, "a.wav"}, {-1, "c.wav"}, {-1, "B.wav"}})
    {
        step(direction);
        EXPECT_EQ(sampleName(), expected);
        EXPECT_EQ(processor->getSampleSourcePath(0), folder.getChildFile(expected).getFullPathName());
        EXPECT_EQ(processor->getTrackSampleLoadMessage(0), "");
    }

    // Directions other than -1 and +1 do nothing.
    browseSettled();
    for (const int direction : {0, 2, -5})
    {
        processor->stepSampleFolder(0, direction);
        EXPECT_FALSE(processor->hasQueuedSampleFolderScans());
    }
}

TEST_F(SampleFolders, AFileNamedInAnotherEncodingIsRefusedWholeAndSteppedOver)
{
    // "b Müller kick.wav" with its ü in Latin-1: JUCE lists it, decoding the stray byte as a control
    // character, and the file system still opens it by that path.
    const auto a = wav("a.wav", 1);
    wav("c.wav", 3);
    const auto raw = folder.getFullPathName().toStdString() + "/b M\xFCller kick.wav";
    ASSERT_EQ(std::rename(wav("b.wav", 2).getFullPathName().toRawUTF8(), raw.c_str()), 0);
    juce::String listed;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, false, "b*"))
        listed = entry.getFile().getFullPathName();
    ASSERT_TRUE(juce::File(listed).existsAsFile());
    load(0, a);

    // Chosen by hand: refused with a message, the track keeps its sample, its name and its file.
    processor->enqueueSampleLoad(0, listed);
    settle();
    EXPECT_EQ(sampleName(), "a.wav");
    EXPECT_EQ(processor->getSampleSourcePath(0), a.getFullPathName());
    EXPECT_EQ(processor->getTrackSampleLoadMessage(0),
              "The sample's file path is too long or not valid text; rename the file.");

    // Browsing passes it by, both ways.
    step(1);
    EXPECT_EQ(sampleName(), "c.wav");
    step(-1);
    EXPECT_EQ(sampleName(), "a.wav");

    // The project reads back whole.
    juce::MemoryBlock chunk;
    processor->getStateInformation(chunk);
    PluginProcessor reader;
    reader.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    EXPECT_EQ(reader.getSampleName(0), "a.wav");
    EXPECT_EQ(reader.getSampleSourcePath(0), a.getFullPathName());
}

TEST_F(SampleFolders, AStepWhoseFileFailsToLoadBrowsesOnFromTheFileSteppedTo)
{
    // The file stepped from goes before the step's listing is made, and the only file left cannot be read:
    // the track keeps playing its old sample, and the folder offers nothing but the file just tried.
    // Compared with the name of the file stepped from, the browse state would go on offering that step.
    const auto a = wav("a.wav", 1);
    ASSERT_TRUE(folder.getChildFile("b.wav").replaceWithText("not a sound"));
    load(0, a);
    ASSERT_TRUE(browseSettled().canStep);
    ASSERT_TRUE(a.deleteFile());
    step(1);
    ASSERT_EQ(sampleName(), "a.wav");
    ASSERT_NE(processor->getTrackSampleLoadMessage(0), "");
    EXPECT_FALSE(browseSettled().canStep);
}

TEST_F(SampleFolders, AStepDoesNothingWhileTheTracksLoadOrListingIsUnderWay)
{
    const auto a = wav("a.wav", 1);
    const auto b = wav("b.wav", 2);
    load(0, a);
    ASSERT_TRUE(browseSettled().canStep);

    // The previous step's sample still loads (a folder step keeps the browse state).
    processor->enqueueSampleLoad(0, b.getFullPathName(), true);
    EXPECT_TRUE(browse().busy);
    processor->stepSampleFolder(0, 1);
    EXPECT_FALSE(processor->hasQueuedSampleFolderScans());
    settle();

    // A step's listing is under way: a second step is not queued.
    ASSERT_TRUE(browseSettled().canStep);
    processor->stepSampleFolder(0, 1);
    EXPECT_TRUE(browse().busy);
    processor->stepSampleFolder(0, 1);
    settle();
    EXPECT_EQ(sampleName(), "a.wav"); // one step from b.wav, wrapped
}

TEST_F(SampleFolders, NothingToBrowseGivesNoStepAndNoListing)
{
    // No sample yet; an instrument track; a source path saved on another system.
    const auto none = browse();
    EXPECT_FALSE(none.hasSample);
    EXPECT_FALSE(none.canStep);
    EXPECT_FALSE(none.busy);

    ASSERT_EQ(appendTracks(*processor, 1).size(), 1u);
    const auto instrument = browse(1);
    EXPECT_FALSE(instrument.hasSample || instrument.canStep || instrument.busy);

    wav("a.wav", 1);
    wav("b.wav", 2);
    ASSERT_TRUE(runtime().engine->setSampleAsset(fixtures::decodedAsset(1, 100, 48000.0), "a.wav",
                                                 "C:\\Samples\\a.wav"));
    const auto windows = browse();
    EXPECT_TRUE(windows.hasSample);
    EXPECT_FALSE(windows.canStep);
    EXPECT_FALSE(processor->hasQueuedSampleFolderScans());

    // Busy authoring and a state being read answer all false, and queue nothing.
    {
        const HeldAuthoringMutex held(*processor);
        const auto busy = browse();
        EXPECT_FALSE(busy.hasSample || busy.canStep || busy.busy);
    }
    processor->restoringState = true;
    EXPECT_FALSE(browse().hasSample);
    processor->restoringState = false;
}

TEST_F(SampleFolders, AListingThatOffersNoOtherSampleIsRenewedWithABackOff)
{
    ScopedHostingClock clock;
    load(0, wav("only.wav", 1));
    EXPECT_FALSE(browseSettled().canStep);

    for (const double delay : {2000.0, 4000.0, 8000.0, 16000.0, 32000.0, 60000.0, 60000.0})
    {
        SCOPED_TRACE(delay);
        clock.advance(delay - 1.0);
        EXPECT_FALSE(browse().busy);
        EXPECT_FALSE(processor->hasQueuedSampleFolderScans());
        clock.advance(1.0);
        EXPECT_TRUE(browse().busy);
        EXPECT_TRUE(processor->hasQueuedSampleFolderScans());
        settle();
        EXPECT_FALSE(browse().canStep);
    }

    // A renewal that finds another file offers the step and starts the back-off afresh.
    wav("other.wav", 2);
    clock.advance(60000.0);
    EXPECT_TRUE(browseSettled().canStep);
    ASSERT_TRUE(folder.getChildFile("other.wav").deleteFile());
    step(1);
    // The step's listing found nothing else: the track says so, and is renewed after 2 s again.
    EXPECT_EQ(processor->getTrackSampleLoadMessage(0),
              "No other supported sample was found in the source folder.");
    EXPECT_EQ(sampleName(), "only.wav");
    clock.advance(1999.0);
    EXPECT_FALSE(browse().busy);
    clock.advance(1.0);
    EXPECT_TRUE(browse().busy);
    settle();

    // A later listing that offers a file again clears the folder's message.
    wav("again.wav", 3);
    clock.advance(4000.0);
    EXPECT_TRUE(browseSettled().canStep);
    EXPECT_EQ(processor->getTrackSampleLoadMessage(0), "");
}

TEST_F(SampleFolders, AStepWhoseFolderWentAwayShowsTheListingsMessage)
{
    const auto a = wav("a.wav", 1);
    wav("b.wav", 2);
    load(0, a);
    ASSERT_TRUE(browseSettled().canStep);
    ASSERT_TRUE(folder.deleteRecursively());
    step(1);
    EXPECT_EQ(processor->getTrackSampleLoadMessage(0), "The sample source folder is unavailable.");
    EXPECT_EQ(sampleName(), "a.wav");
    // Choosing a sample by hand ends the browse state and its message.
    ASSERT_TRUE(folder.createDirectory().wasOk());
    processor->enqueueSampleLoad(0, wav("c.wav", 3).getFullPathName());
    EXPECT_EQ(processor->getTrackSampleLoadMessage(0), "");
    settle();
}

TEST_F(SampleFolders, AStepMadeStaleBeforeItsListingArrivesIsDropped)
{
    enum class Stale
    {
        handChosenSample,
        trackRemoved,
        stateLoaded,
    };
    const struct
    {
        const char* what;
        Stale stale;
        const char* sampleAfter;
    } cases[] = {
        {"a sample chosen by hand", Stale::handChosenSample, "c.wav"},
        {"the track removed", Stale::trackRemoved, "a.wav"},
        {"a state loaded", Stale::stateLoaded, "a.wav"},
    };
    const auto a = wav("a.wav", 1);
    wav("b.wav", 2);
    const auto c = wav("c.wav", 3);
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.what);
        makeProcessor();
        ASSERT_EQ(appendTracks(*processor, 1).size(), 1u);
        runtime(1).engine->switchToSampleTrack();
        load(1, a);
        juce::MemoryBlock chunk;
        processor->getStateInformation(chunk);
        ASSERT_TRUE(browseSettled(1).canStep);
        const auto browsing = processor->getTrackRuntime(1);

        processor->stepSampleFolder(1, 1);
        ASSERT_TRUE(processor->hasQueuedSampleFolderScans());
        switch (each.stale)
        {
        case Stale::handChosenSample:
            processor->enqueueSampleLoad(1, c.getFullPathName());
            break;
        case Stale::trackRemoved:
        {
            PluginProcessor::TrackListReplacement replacement;
            replacement.tracks = {processor->getTrackRuntime(0)};
            replacement.topologyStamp = processor->getTopologyStamp();
            replacement.stateLoadCounter = processor->stateLoadCounter;
            replacement.trackCount = processor->getTrackCount();
            replacement.preparedWith = processor->copyRenderConfig();
            ASSERT_TRUE(processor->replaceTrackList(std::move(replacement)));
            break;
        }
        case Stale::stateLoaded:
            processor->setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
            break;
        }
        settle();

        // The step's listing was dropped: no neighbour was loaded and nothing was said.
        EXPECT_EQ(browsing->engine->getSampleName(), each.sampleAfter);
        if (processor->getTrackRuntime(1) == browsing)
            EXPECT_FALSE(browsing->folderStepPending);
        {
            const std::lock_guard<std::mutex> lock(browsing->statusMutex);
            EXPECT_EQ(browsing->sampleStatusText, "");
        }
    }
}

TEST_F(SampleFolders, ALatencyReportDropsTheListingAndLeavesTheTrackFreeToBrowse)
{
    const auto a = wav("a.wav", 1);
    wav("b.wav", 2);
    load(0, a);
    ASSERT_TRUE(browseSettled().canStep);
    processor->stepSampleFolder(0, 1);
    ++runtime().engineGeneration;
    settle();
    EXPECT_EQ(sampleName(), "a.wav");
    // Not left busy for good: the next step goes through.
    EXPECT_FALSE(browse().busy);
    step(1);
    EXPECT_EQ(sampleName(), "b.wav");
}

TEST_F(SampleFolders, DestroyingTheProcessorDuringAScanCancelsIt)
{
    for (int i = 0; i < 40; ++i)
        wav("s" + juce::String(i) + ".wav", i);
    load(0, folder.getChildFile("s0.wav"));
    for (int round = 0; round < 5; ++round)
    {
        browse();
        ASSERT_TRUE(processor->hasQueuedSampleFolderScans());
        makeProcessor();
        load(0, folder.getChildFile("s" + juce::String(round) + ".wav"));
    }
}

} // namespace
} // namespace velkora
