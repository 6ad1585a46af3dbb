/*
 * Checks a play head that reports the host's position moved forward by a number of samples, as
 * needed for a segment that starts inside a block. The source position and the offset go in at
 * construction, and getPosition returns the moved copy. Clock values move by the offset's
 * duration, musical values move only as far as tempo and time signature allow, and loop points and
 * play flags are carried over.
 */
#include "engine/timing/SegmentPlayHead.h"

#include <gtest/gtest.h>

#include <limits>

namespace velkora
{
namespace
{

juce::AudioPlayHead::PositionInfo hostPosition()
{
    juce::AudioPlayHead::PositionInfo info;
    // The clocks deliberately disagree: 1000 samples at 48 kHz are about 0.02 seconds, not 10. A
    // moved value is therefore right only if the offset was added to that same field, not derived
    // from another one.
    info.setTimeInSamples(1000);
    info.setTimeInSeconds(10.0);
    info.setHostTimeNs(5000);
    info.setBpm(120.0);
    info.setPpqPosition(3.9);
    info.setPpqPositionOfLastBarStart(0.0);
    info.setTimeSignature(juce::AudioPlayHead::TimeSignature{4, 4});
    info.setBarCount(7);
    info.setLoopPoints(juce::AudioPlayHead::LoopPoints{1.0, 2.0});
    info.setIsPlaying(true);
    info.setIsLooping(true);
    return info;
}

TEST(SegmentPlayHead, NoOffsetOrNoRateIsAnExactCopy)
{
    const auto source = hostPosition();
    // Zero offset, negative offset and zero sample rate all leave the position untouched; a zero
    // rate gives no duration to move by.
    for (const auto& [offset, rate] : {std::pair{0, 48000.0}, std::pair{-5, 48000.0}, std::pair{100, 0.0}})
    {
        const auto moved = *SegmentPlayHead(source, offset, rate).getPosition();
        EXPECT_EQ(moved, source) << offset << " " << rate;
    }
}

TEST(SegmentPlayHead, MovesEveryClockAndCrossesTheBarLine)
{
    const auto moved = *SegmentPlayHead(hostPosition(), 24000, 48000.0).getPosition();
    EXPECT_EQ(*moved.getTimeInSamples(), 25000);
    EXPECT_DOUBLE_EQ(*moved.getTimeInSeconds(), 10.5);
    EXPECT_EQ(*moved.getHostTimeNs(), 5000u + 500000000u);
    // Half a second at 120 BPM is one beat: 3.9 becomes 4.9, past the bar line at 4.
    EXPECT_NEAR(*moved.getPpqPosition(), 4.9, 1e-12);
    EXPECT_DOUBLE_EQ(*moved.getPpqPositionOfLastBarStart(), 4.0);
    EXPECT_EQ(*moved.getBarCount(), 8);
    // The moved position of 4.9 lies beyond the loop end, yet the loop points stay and the
    // position is not wrapped into the loop.
    EXPECT_EQ(moved.getLoopPoints()->ppqEnd, 2.0);
    EXPECT_TRUE(moved.getIsPlaying());
    EXPECT_TRUE(moved.getIsLooping());
}

TEST(SegmentPlayHead, WithoutTempoOrSignatureOnlyClocksMove)
{
    auto source = hostPosition();
    // Clears the tempo. Without it the 0.1 seconds cannot be turned into beats, so both beat
    // positions stay put.
    source.setBpm({});
    auto moved = *SegmentPlayHead(source, 4800, 48000.0).getPosition();
    EXPECT_EQ(*moved.getTimeInSamples(), 5800);
    EXPECT_DOUBLE_EQ(*moved.getPpqPosition(), 3.9);
    EXPECT_DOUBLE_EQ(*moved.getPpqPositionOfLastBarStart(), 0.0);

    source = hostPosition();
    // A numerator of 0 gives no bar length. The beat position still moves with the tempo, but the
    // bar start and bar count cannot be advanced.
    source.setTimeSignature(juce::AudioPlayHead::TimeSignature{0, 4});
    moved = *SegmentPlayHead(source, 24000, 48000.0).getPosition();
    EXPECT_NEAR(*moved.getPpqPosition(), 4.9, 1e-12);
    EXPECT_DOUBLE_EQ(*moved.getPpqPositionOfLastBarStart(), 0.0);
    EXPECT_EQ(*moved.getBarCount(), 7);
}

TEST(SegmentPlayHead, HostTimeSaturates)
{
    auto source = hostPosition();
    source.setHostTimeNs(std::numeric_limits<std::uint64_t>::max() - 10);
    EXPECT_EQ(*SegmentPlayHead(source, 48000, 48000.0).getPosition()->getHostTimeNs(),
              std::numeric_limits<std::uint64_t>::max());
    // One sample at this rate lasts 1e300 seconds, and in nanoseconds that is more than a double
    // can hold. The limit must apply before the conversion to an integer, which is undefined for
    // values out of range.
    EXPECT_EQ(*SegmentPlayHead(source, 1, 1.0e-300).getPosition()->getHostTimeNs(),
              std::numeric_limits<std::uint64_t>::max());
}

} // namespace
} // namespace velkora
