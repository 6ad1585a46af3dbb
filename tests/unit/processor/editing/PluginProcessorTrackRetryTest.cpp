// The processor's retry of a child load that a crash interrupted: offered only where the track's engine
// offers it, and started only for the track the caller saw.
#include "processor/frame/PluginProcessor.h"
#include "processor/state/StateContainer.h"
#include "support/FreshQuarantinePerTest.h"
#include "support/MessageLoop.h"
#include "support/SavedStateFixtures.h"
#include <hosting/quarantine/QuarantineDirectory.h>

#include <gtest/gtest.h>

namespace velkora
{
namespace
{

TEST(PluginProcessorTrackRetry, OnlyAnInterruptedTrackThatTheCallerSawIsRetried)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    const auto child = fixtures::instrumentTrack();
    const auto identity = child.childState->description.fileOrIdentifier;
    leaveStaleQuarantineMarker(identity, "restore");

    PluginProcessor processor;
    juce::MemoryBlock chunk;
    StateContainer::write(*fixtures::documentRoot({child}), chunk);
    ASSERT_TRUE(processor.readState(chunk.getData(), chunk.getSize()));
    ASSERT_TRUE(
        runMessageLoopUntil([&] { return processor.getTrackStatusText(0).startsWith("Last load"); }, 5000));

    EXPECT_TRUE(processor.canRetryTrackLoad(0));
    EXPECT_FALSE(processor.canRetryTrackLoad(1));
    const auto stamp = processor.getTopologyStamp();
    EXPECT_FALSE(processor.retryTrackLoad(1, stamp));
    EXPECT_FALSE(processor.retryTrackLoad(0, stamp + 1));
    EXPECT_TRUE(processor.canRetryTrackLoad(0));
    EXPECT_EQ(findQuarantineMarkerFiles(identity).size(), 1);

    ASSERT_TRUE(processor.retryTrackLoad(0, stamp));
    EXPECT_EQ(processor.getTrackStatusText(0), "Restoring Child...");
    EXPECT_FALSE(processor.canRetryTrackLoad(0));
    // The bundle is not on this machine: the retry ends as a failed load, with nothing left behind.
    ASSERT_TRUE(runMessageLoopUntil(
        [&] { return processor.getTrackStatusText(0).startsWith("Load failed: "); }, 10000));
    EXPECT_TRUE(findQuarantineMarkerFiles(identity).isEmpty());
    EXPECT_FALSE(processor.canRetryTrackLoad(0));
}

} // namespace
} // namespace velkora
