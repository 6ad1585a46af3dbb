// The recorder run the editor asks for by track index: whether the position a track's player hears plays,
// and the transport run it belongs to.
#include "support/ProcessorBlockTestSupport.h"

#include <gtest/gtest.h>

namespace velkora
{
namespace
{

TEST(RecorderRun, FollowsTheTransportRunsOfEachTrackAndIsIdleWithoutATrack)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    PluginProcessor processor;
    processor.prepareToPlay(44100.0, 512);
    ASSERT_TRUE(installSampleTracks(processor, 2, TrackRenderTestAccess::makePlateauAsset(), {}));
    TestPlayHead playHead;
    processor.setPlayHead(&playHead);

    using Run = PluginProcessor::RecorderRun;
    EXPECT_EQ(processor.getRecorderRun(0), Run{}) << "nothing rendered yet";

    renderLeftChannel(processor, playHead, 1024, 512);
    const int firstRun = processor.transportRestartCount.load();
    EXPECT_EQ(processor.getRecorderRun(0), (Run{true, firstRun}));
    EXPECT_EQ(processor.getRecorderRun(1), (Run{true, firstRun}));

    // Stopped, the run is over but keeps its counter; a new start is a newer run.
    playHead.playing = false;
    renderLeftChannel(processor, playHead, 512, 512);
    EXPECT_EQ(processor.getRecorderRun(0), (Run{false, firstRun}));
    playHead.playing = true;
    renderLeftChannel(processor, playHead, 512, 512);
    const auto restarted = processor.getRecorderRun(0);
    EXPECT_TRUE(restarted.active);
    EXPECT_GT(restarted.count, firstRun);
    EXPECT_EQ(restarted.count, processor.transportRestartCount.load());

    for (int track : {-1, 2, 1000})
        EXPECT_EQ(processor.getRecorderRun(track), Run{}) << track;

    processor.setPlayHead(nullptr);
    processor.releaseResources();
}

} // namespace
} // namespace velkora
