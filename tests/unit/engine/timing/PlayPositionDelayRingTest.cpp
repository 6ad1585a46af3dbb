/*
 * Exercises a fixed-size ring that holds back play positions until the audio they belong to has
 * been delayed by a given number of samples. A position goes in with every call and the one that
 * has become due comes out; until the first is due, the ring keeps returning the output set by its
 * reset. For long delays with small blocks the ring cannot hold a position per block, so the tests
 * allow the output to lag by a little more than the delay but never by less.
 */
#include <engine/timing/PlayPositionDelayRing.h>

#include <gtest/gtest.h>

namespace velkora
{
namespace
{

TEST(PlayPositionDelayRing, WithoutDelayTheOutputIsTheBlocksOwnPosition)
{
    PlayPositionDelayRing ring;
    EXPECT_EQ(ring.getOutput(), (PlayPosition{0, -1.0}));
    for (int block = 0; block < 4; ++block)
    {
        const PlayPosition value{3, 0.1 * block};
        EXPECT_EQ(ring.advance(value, 512, 0), value);
        EXPECT_EQ(ring.size(), 0);
    }
    // a delay that drops to zero empties what was queued
    ring.advance({3, 0.9}, 512, 4096);
    EXPECT_EQ(ring.size(), 1);
    // A negative delay is treated like zero: the queued 0.9 is dropped and the new position is
    // returned at once.
    EXPECT_EQ(ring.advance({3, 0.95}, 512, -5), (PlayPosition{3, 0.95}));
    EXPECT_EQ(ring.size(), 0);
}

TEST(PlayPositionDelayRing, PositionsComeOutOncePlayedForTheDelay)
{
    struct Case
    {
        int delay;
        int blockLength;
        int callThatOutputsTheFirstPush; // 1-based
    };
    // Call n runs at clock (n - 1) x blockLength. With a delay of 513 and blocks of 512, call 2 is
    // one sample too early, so the first push comes out at call 3.
    const Case cases[] = {
        {10000, 512, 21}, // clock 10240 is the first at or past 10000
        {512, 512, 2},    {513, 512, 3}, {1, 64, 2}, {4096, 1, 4097},
    };
    for (const auto& c : cases)
    {
        PlayPositionDelayRing ring;
        ring.reset({5, -1.0});
        int call = 1;
        auto out = ring.advance({5, 0.25}, c.blockLength, c.delay);
        // Later pushes carry 0.5, so seeing 0.25 identifies the first push. The limit on calls
        // ends the loop if that position never comes out, and the count below then fails.
        while (out.position != 0.25 && call < 100000)
        {
            EXPECT_EQ(out, (PlayPosition{5, -1.0})) << c.delay << " call " << call;
            out = ring.advance({5, 0.5}, c.blockLength, c.delay);
            ++call;
        }
        EXPECT_EQ(call, c.callThatOutputsTheFirstPush) << c.delay << "/" << c.blockLength;
    }
}

TEST(PlayPositionDelayRing, StaysWithinItsFixedSizeForLongDelaysAndSmallBlocks)
{
    struct Case
    {
        int delay;
        int blockLength;
    };
    const Case cases[] = {{1048576, 1}, {1048576, 64}, {100000, 3}, {255, 1}, {256, 1}};
    for (const auto& c : cases)
    {
        PlayPositionDelayRing ring;
        ring.reset({1, -1.0});
        double lastOut = -1.0;
        // Twice the delay plus ten blocks, so the checks after the loop see a ring that has long
        // been in steady state. A delay of 100000 with blocks of 3 gives 66676 blocks.
        const int blocks = (c.delay / c.blockLength) * 2 + 10;
        for (int block = 0; block < blocks; ++block)
        {
            // The position is the block index, so multiplying an output by the block length gives
            // back the clock at which it was pushed.
            const auto out = ring.advance({1, static_cast<double>(block)}, c.blockLength, c.delay);
            ASSERT_LE(ring.size(), PlayPositionDelayRing::capacity);
            ASSERT_GE(out.position, lastOut) << "output went back at block " << block;
            lastOut = out.position;
            // never ahead of the delay: a position pushed at clock t comes out at t + delay or later
            if (out.position >= 0.0)
                ASSERT_LE(out.position * c.blockLength + c.delay, static_cast<double>(block) * c.blockLength);
        }
        // long after the first delay has passed, output lags by about the delay (within one push spacing)
        const double lagSamples = (blocks - 1 - lastOut) * c.blockLength;
        EXPECT_GE(lagSamples, c.delay - c.blockLength) << c.delay;
        // For a delay of 100000 and blocks of 3 the limit is 100000 + 390 + 3 = 100393 samples. An
        // output stuck at -1.0 would lag by about twice the delay and fail here.
        EXPECT_LE(lagSamples, c.delay + std::max(c.delay / 256, 1) + c.blockLength) << c.delay;
    }
}

TEST(PlayPositionDelayRing, ResetEmptiesAndSetsTheOutput)
{
    PlayPositionDelayRing ring;
    for (int i = 0; i < 5; ++i)
        ring.advance({2, 0.5}, 128, 10000);
    EXPECT_GT(ring.size(), 0);
    ring.reset({9, -1.0});
    EXPECT_EQ(ring.size(), 0);
    EXPECT_EQ(ring.getOutput(), (PlayPosition{9, -1.0}));
    // The new position is only queued, so the output given to reset stays until the delay has
    // passed.
    EXPECT_EQ(ring.advance({9, 0.7}, 128, 10000), (PlayPosition{9, -1.0}));
}

} // namespace
} // namespace velkora
