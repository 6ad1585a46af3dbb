#include "engine/track/TrackEngine.h"
#include "processor/frame/PluginProcessor.h"
#include "processor/state/StateContainer.h"
#include "support/AllocationCounter.h"
#include "support/MessageLoop.h"
#include "support/PeerStateDocuments.h"
#include "support/SavedStateFixtures.h"
#include "support/SteppedStateApplyTarget.h"
#include "support/TrackEngineRestoreTestAccess.h"

#include <gtest/gtest.h>


namespace velkora
{
namespace
{

juce::MemoryBlock chunkOf(const std::vector<SavedTrackState>& tracks)
{
    juce::MemoryBlock chunk;
    StateContainer::write(*fixtures::documentRoot(tracks), chunk);
    return chunk;
}

SavedTrackState withoutChild(SavedTrackState track, std::uint64_t seed)
{
    track.childState.reset();
    track.childStateLineage = {};
    track.childStateRevision = 0;
    track.randomSeed = seed;
    return track;
}

SavedTrackState withoutSample(SavedTrackState track, std::uint64_t seed)
{
    track.sampleAssetId = {};
    track.sampleName = {};
    track.sampleSourcePath = {};
    track.randomSeed = seed;
    return track;
}

struct StateApplyFailure : ::testing::Test
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    PluginProcessor processor;

    juce::MemoryBlock save()
    {
        juce::MemoryBlock chunk;
        processor.getStateInformation(chunk);
        return chunk;
    }

    bool read(const juce::MemoryBlock& chunk) { return processor.readState(chunk.getData(), chunk.getSize()); }

    // The next reads run every step of the apply through around.
    void aroundEachStep(SteppedStateApplyTarget::Around around)
    {
        processor.wrapStateApplyTarget = [around](StateApplyTarget& target)
        { return std::make_unique<SteppedStateApplyTarget>(target, around); };
    }

    // Nothing of a restore is left open: no engine holds its operation lock or busy flag, processing
    // runs, and edits are taken again.
    void expectNothingLeftOpen()
    {
        // A rebuilt track's saved child is loaded again on the message thread; its operation ends there.
        ASSERT_TRUE(runMessageLoopUntil(
            [this]
            {
                for (const auto& runtime : processor.snapshotTrackRuntimes())
                    if (TrackEngineRestoreTestAccess(*runtime->engine).busy())
                        return false;
                return true;
            },
            10000));
        ASSERT_FALSE(processor.restoringState.load());
        ASSERT_FALSE(processor.isSuspended());
        for (const auto& runtime : processor.snapshotTrackRuntimes())
        {
            TrackEngineRestoreTestAccess access(*runtime->engine);
            ASSERT_FALSE(access.busy());
            ASSERT_FALSE(access.restoring());
            ASSERT_FALSE(access.holdsOperationLock());
        }
    }
};

// A preparation on the host's thread refuses the rebuilt list at its commit. The kept track was already
// restored in place; it gets back what it held, its sample or the saved child it keeps for the next save.
TEST_F(StateApplyFailure, ACommitRefusedByAPreparationGivesKeptTracksTheirSampleAndHeldChildBack)
{
    const auto peer = fixtures::peerDocuments();
    const auto& sampleDocument = peer[2].chunk; // one sample track with an embedded sample
    const struct
    {
        const char* name;
        juce::MemoryBlock before;
        juce::MemoryBlock after;
    } cases[] = {
        {"sample track", sampleDocument,
         chunkOf({withoutSample(fixtures::sampleTrack(), 5), withoutSample(fixtures::sampleTrack(), 6)})},
        {"instrument track with a held child", chunkOf({fixtures::instrumentTrack()}),
         chunkOf({withoutChild(fixtures::instrumentTrack(), 5), fixtures::instrumentTrack()})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(read(c.before));
        const auto before = save();
        const auto stamp = processor.getTopologyStamp();
        const auto runtime = processor.getTrackRuntime(0);

        aroundEachStep(
            [this](const char* step, const std::function<void()>& call)
            {
                if (juce::String(step) == "commitTrackList")
                    processor.prepareToPlay(48000.0, 256);
                call();
            });
        EXPECT_TRUE(read(c.after));
        processor.wrapStateApplyTarget = nullptr;

        // The restore raised it once; the refused commit did not.
        EXPECT_EQ(processor.getTopologyStamp(), stamp + 1);
        EXPECT_EQ(processor.getTrackRuntime(0), runtime);
        EXPECT_EQ(save(), before);
        expectNothingLeftOpen();
        processor.releaseResources();
    }
}

// Memory runs out inside one step of the apply after another, at each allocation the step makes (and
// before steps that make none), in a read that restores in place and in one that rebuilds the list.
// Every time the host's call returns normally, nothing is left half open, the project is the one before
// the read or the one the document holds, and edits are taken again.
//
// Creating a track is left out: the framework's own constructors there end the process when an
// allocation fails, before any of this code could act.
TEST_F(StateApplyFailure, MemoryRunningOutAtAnyStepOfTheApplyLeavesNoHalfRestore)
{
    const auto instrument = withoutChild(fixtures::instrumentTrack(), 1);
    const auto sample = withoutSample(fixtures::sampleTrack(), 2);
    const auto before = chunkOf({instrument, sample});
    const struct
    {
        const char* name;
        juce::MemoryBlock document;
    } cases[] = {
        {"in place", chunkOf({withoutChild(fixtures::instrumentTrack(), 11), withoutSample(sample, 12)})},
        {"rebuilt", chunkOf({withoutChild(fixtures::instrumentTrack(), 11), withoutSample(sample, 12),
                             fixtures::instrumentTrack()})},
    };
    processor.prepareToPlay(48000.0, 256);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(read(before));
        const auto beforeBytes = save();

        // The steps of an undisturbed apply, and the allocations each makes.
        std::vector<std::pair<juce::String, std::size_t>> steps;
        aroundEachStep(
            [&steps](const char* step, const std::function<void()>& call)
            {
                const AllocationFailure count(0);
                call();
                steps.emplace_back(step, count.attempted());
            });
        ASSERT_TRUE(read(c.document));
        const auto afterBytes = save();
        ASSERT_NE(afterBytes, beforeBytes);

        int failures = 0;
        for (std::size_t target = 0; target < steps.size(); ++target)
        {
            if (steps[target].first == "createTrackRuntime")
                continue;
            // -1: before the step runs at all.
            for (auto failAt = std::ptrdiff_t{-1}; failAt < static_cast<std::ptrdiff_t>(steps[target].second);
                 ++failAt)
            {
                processor.wrapStateApplyTarget = nullptr;
                ASSERT_TRUE(read(before));
                std::size_t index = 0;
                aroundEachStep(
                    [&](const char*, const std::function<void()>& call)
                    {
                        if (index++ != target)
                            return call();
                        if (failAt < 0)
                            throw std::bad_alloc();
                        const AllocationFailure fail(static_cast<std::size_t>(failAt) + 1);
                        call();
                    });
                processor.setStateInformation(c.document.getData(), static_cast<int>(c.document.getSize()));
                processor.wrapStateApplyTarget = nullptr;
                ++failures;

                const auto at = steps[target].first + " " + juce::String(failAt);
                SCOPED_TRACE(at);
                expectNothingLeftOpen();
                if (HasFatalFailure())
                    return;
                const auto bytes = save();
                ASSERT_TRUE(bytes == beforeBytes || bytes == afterBytes) << at;
                ASSERT_TRUE(processor.setPatternLength(0, 9)) << at;
            }
        }
        EXPECT_GT(failures, 20);
    }
    processor.releaseResources();
}

} // namespace
} // namespace velkora
