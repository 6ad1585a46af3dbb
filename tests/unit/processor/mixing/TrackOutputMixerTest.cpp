#include "processor/mixing/TrackOutputMixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velkora
{
namespace
{

// A track signal whose every sample is distinct, so a delay shows as an exact shift.
float signalAt(int n)
{
    return 1.0f + 0.001f * static_cast<float>(n);
}

struct MixerFixture : ::testing::Test
{
    TrackOutputMixer mixer;
    juce::CriticalSection callbackLock;
    int rendered = 0;

    // Mixes one block of the running signal into a fresh stereo output and returns it.
    juce::AudioBuffer<float> mixBlock(int length, int delay, float gainLeft = 1.0f, float gainRight = 1.0f,
                                      bool audible = true, std::uint64_t engineGeneration = 0,
                                      int outputChannel = 0)
    {
        juce::AudioBuffer<float> track(2, length);
        for (int i = 0; i < length; ++i)
        {
            track.setSample(0, i, signalAt(rendered + i));
            track.setSample(1, i, -signalAt(rendered + i));
        }
        rendered += length;
        juce::AudioBuffer<float> output(2, length);
        output.clear();
        mixer.mix(track, output, 0, length, outputChannel, delay, engineGeneration, gainLeft, gainRight,
                  audible);
        return output;
    }
};

TEST(TrackOutputMixerCapacity, FollowsTheLatencyRule)
{
    const std::pair<int, int> cases[] = {{0, 0},
                                         {-10, 0},
                                         {1, 1025},
                                         {1000, 2274},
                                         {838040, 1048574},
                                         {838100, 1048576},
                                         {1048576, 1048576},
                                         {2000000, 1048576},
                                         {2147483647, 1048576}};
    for (const auto& [latency, capacity] : cases)
        EXPECT_EQ(TrackOutputMixer::capacityForLatency(latency), capacity) << latency;
}

TEST_F(MixerFixture, FirstBlockStartsAtItsGainsThenChangesRampOverFiveMilliseconds)
{
    mixer.prepare(48000.0, 0, 0);
    ASSERT_EQ(mixer.getLeftRamp().getLength(), 240);

    auto out = mixBlock(64, 0, 0.5f, 0.25f);
    EXPECT_FLOAT_EQ(out.getSample(0, 0), 0.5f * signalAt(0));
    EXPECT_FLOAT_EQ(out.getSample(1, 63), -0.25f * signalAt(63));

    // Muting fades: the gains fall linearly to 0 over 240 samples, never cut at once.
    out = mixBlock(300, 0, 0.5f, 0.25f, false);
    EXPECT_NEAR(out.getSample(0, 0), 0.5f * (239.0f / 240.0f) * signalAt(64), 1e-5f);
    EXPECT_NEAR(out.getSample(0, 119), 0.25f * signalAt(64 + 119), 1e-5f);
    EXPECT_EQ(out.getSample(0, 239), 0.0f);
    EXPECT_EQ(out.getSample(1, 299), 0.0f);

    // Preparing again starts over: the next block jumps straight to its gains.
    mixer.prepare(44100.0, 0, 0);
    EXPECT_EQ(mixer.getLeftRamp().getLength(), 220);
    out = mixBlock(8, 0, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(out.getSample(0, 0), signalAt(364));
}

TEST_F(MixerFixture, UnusableOrHugeSampleRatesStillGiveAValidRampLength)
{
    const struct
    {
        double sampleRate;
        int rampLength;
    } cases[] = {{std::numeric_limits<double>::quiet_NaN(), 220},
                 {std::numeric_limits<double>::infinity(), 220},
                 {-48000.0, 220},
                 {0.0, 220},
                 {1.0e12, std::numeric_limits<int>::max()}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sampleRate);
        mixer.prepare(c.sampleRate, 0, 0);
        EXPECT_EQ(mixer.getLeftRamp().getLength(), c.rampLength);
        EXPECT_EQ(mixer.getRightRamp().getLength(), c.rampLength);
        // A gain change still ramps instead of jumping.
        mixBlock(4, 0, 0.0f, 0.0f);
        const auto out = mixBlock(4, 0, 1.0f, 1.0f);
        EXPECT_GT(out.getSample(0, 3), 0.0f);
        EXPECT_LT(out.getSample(0, 3), 0.5f * signalAt(rendered - 1));
    }
}

TEST_F(MixerFixture, DelayStartsWithSilenceThenShiftsTheSignalAcrossBlocks)
{
    mixer.prepare(48000.0, 512, 0);
    const int delay = 100;
    std::vector<float> left;
    for (int block = 0; block < 4; ++block)
    {
        const auto out = mixBlock(64, delay);
        for (int i = 0; i < 64; ++i)
            left.push_back(out.getSample(0, i));
    }
    for (int n = 0; n < static_cast<int>(left.size()); ++n)
        ASSERT_EQ(left[static_cast<std::size_t>(n)], n < delay ? 0.0f : signalAt(n - delay)) << n;

    // A new delay restarts the line: silence for the new delay, then the signal shifted by it.
    const auto out = mixBlock(64, 20);
    EXPECT_EQ(out.getSample(0, 19), 0.0f);
    EXPECT_EQ(out.getSample(0, 20), signalAt(256));
}

TEST_F(MixerFixture, EngineGenerationOrInvalidationSilencesTheOldContent)
{
    mixer.prepare(48000.0, 512, 0);
    mixBlock(64, 10);
    auto out = mixBlock(16, 10, 1.0f, 1.0f, true, 1); // the child was replaced
    EXPECT_EQ(out.getSample(0, 9), 0.0f);
    EXPECT_EQ(out.getSample(0, 10), signalAt(64));

    mixer.invalidate(); // e.g. the transport started
    out = mixBlock(16, 10, 1.0f, 1.0f, true, 1);
    EXPECT_EQ(out.getSample(0, 9), 0.0f);
    EXPECT_EQ(out.getSample(0, 10), signalAt(80));
}

TEST_F(MixerFixture, DelayBeyondTheLineOrZeroPlaysUndelayed)
{
    mixer.prepare(48000.0, 0, 0); // a line of one frame
    auto out = mixBlock(16, 500);
    EXPECT_EQ(out.getSample(0, 0), signalAt(0));

    mixer.prepare(48000.0, 512, 0);
    out = mixBlock(16, 0);
    EXPECT_EQ(out.getSample(1, 5), -signalAt(21));
}

TEST_F(MixerFixture, GrowingMakesRoomForALargerLatencyOnly)
{
    mixer.prepare(48000.0, 0, 0);
    ASSERT_EQ(mixer.getDelayLineFrames(), 1);
    mixer.growForLatency(0, callbackLock);
    EXPECT_EQ(mixer.getDelayLineFrames(), 1);

    mixer.growForLatency(1000, callbackLock);
    EXPECT_EQ(mixer.getDelayLineFrames(), 2275);
    mixer.growForLatency(500, callbackLock);
    EXPECT_EQ(mixer.getDelayLineFrames(), 2275);

    const auto out = mixBlock(1200, 1000);
    EXPECT_EQ(out.getSample(0, 999), 0.0f);
    EXPECT_EQ(out.getSample(0, 1000), signalAt(0));
    EXPECT_EQ(out.getSample(1, 1199), -signalAt(199));
}

TEST_F(MixerFixture, GrowingBeforePreparationStillTakesStereo)
{
    mixer.growForLatency(100, callbackLock);
    const auto out = mixBlock(120, 100);
    EXPECT_EQ(out.getSample(1, 100), -signalAt(0));
}

TEST_F(MixerFixture, TrackWithoutChannelPairAdvancesButAddsNothing)
{
    mixer.prepare(48000.0, 512, 0);
    mixBlock(8, 0);
    // Output pair 1..2 does not exist in a stereo output: nothing is added, yet the fade proceeds.
    auto out = mixBlock(300, 0, 1.0f, 1.0f, false, 0, 1);
    EXPECT_TRUE(out.hasBeenCleared() || out.getMagnitude(0, 300) == 0.0f);
    out = mixBlock(8, 0, 1.0f, 1.0f, false);
    EXPECT_EQ(out.getMagnitude(0, 8), 0.0f);
}

// An idle track leaves its buffer marked clear and is not mixed at all. That must change nothing: the
// output keeps what other tracks put there, and the gains go on ramping and delaying as for zeros.
TEST_F(MixerFixture, ATrackBufferStillMarkedClearAddsNothingAndKeepsTheMixerInStep)
{
    for (const int delay : {0, 100})
    {
        SCOPED_TRACE(delay);
        TrackOutputMixer idle;
        TrackOutputMixer zeros;
        for (auto* m : {&idle, &zeros})
            m->prepare(48000.0, 512, 0);
        juce::AudioBuffer<float> clear(2, 64);
        clear.clear();
        juce::AudioBuffer<float> written(2, 64);
        written.clear();
        written.getWritePointer(0); // written, with zeros
        juce::AudioBuffer<float> signal(2, 64);
        for (int i = 0; i < 64; ++i)
            for (int c = 0; c < 2; ++c)
                signal.setSample(c, i, signalAt(i) * (c == 0 ? 1.0f : -1.0f));

        // Settled gains, then a change that ramps, then the signal: both mixers must agree throughout.
        const float gains[][2] = {{0.5f, 0.25f}, {0.5f, 0.25f}, {1.0f, 0.0f}, {1.0f, 0.0f}};
        for (int block = 0; block < 6; ++block)
        {
            const auto& g = gains[std::min(block, 3)];
            juce::AudioBuffer<float> outIdle(2, 64);
            juce::AudioBuffer<float> outZeros(2, 64);
            for (auto* out : {&outIdle, &outZeros})
                for (int i = 0; i < 64; ++i)
                    for (int c = 0; c < 2; ++c)
                        out->setSample(c, i, 0.125f * static_cast<float>(i + c)); // other tracks' mix
            const bool last = block == 5;
            idle.mix(last ? signal : clear, outIdle, 0, 64, 0, delay, 0, g[0], g[1], true);
            zeros.mix(last ? signal : written, outZeros, 0, 64, 0, delay, 0, g[0], g[1], true);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 64; ++i)
                    ASSERT_EQ(outIdle.getSample(c, i), outZeros.getSample(c, i))
                        << "block " << block << " channel " << c << " sample " << i;
        }
    }
}

} // namespace
} // namespace velkora
