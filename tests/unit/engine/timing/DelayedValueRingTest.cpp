/*
 * Feeds one value per block into a ring that shows a change only after a delay, counted in the
 * same unit as the block length. A call hands over the current value, the block length and the
 * delay, and gets back the value due at the start of that block; the ring's clock moves on by the
 * block length afterwards. The tests pin down the timing, the pass-through at zero delay, the
 * bounded queue and the reset, then compare long random runs with an unbounded model.
 */
#include "engine/timing/DelayedValueRing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace velkora
{
namespace
{

TEST(DelayedValueRing, PassesValuesStraightThroughWithoutDelay)
{
    DelayedValueRing ring;
    for (std::int32_t value : {3, 3, -1, 7, 255, 0})
        EXPECT_EQ(ring.advance(value, 512, 0), value);
    // A delay that drops to zero releases everything queued at once.
    ring.advance(10, 512, 4000);
    ring.advance(11, 512, 4000);
    EXPECT_EQ(ring.advance(12, 512, 0), 12);
    EXPECT_EQ(ring.count, 0u);
}

TEST(DelayedValueRing, ShowsAChangeOnceTheDelayHasPassed)
{
    struct Case
    {
        std::int32_t delay;
        std::int32_t blockLength;
        int callThatShowsIt; // 1-based
    };
    // Call n runs at clock (n - 1) x blockLength, and a change shows once the clock is at or past
    // the delay. With 512 per block, call 3 reaches 1024 exactly, while a delay of 1025 has to
    // wait for call 4 at clock 1536.
    const std::vector<Case> cases = {{1000, 512, 3}, {1024, 512, 3}, {1025, 512, 4},
                                     {1, 512, 2},    {512, 512, 2},  {100000, 4096, 26}};
    for (const auto& c : cases)
    {
        DelayedValueRing ring;
        int shownAt = 0;
        for (int call = 1; call <= 40 && shownAt == 0; ++call)
            if (ring.advance(5, c.blockLength, c.delay) == 5)
                shownAt = call;
        EXPECT_EQ(shownAt, c.callThatShowsIt) << "delay " << c.delay << " block " << c.blockLength;
    }
}

TEST(DelayedValueRing, FullQueueKeepsTheNewestChanges)
{
    DelayedValueRing ring;
    // The first 1024 changes fill the queue while none is due, so the initial 0 stays on show.
    // Push 1025 forces the oldest change, 1, out at clock 1024 although it was due at 2000.
    for (std::int32_t value = 1; value <= 1025; ++value)
        EXPECT_EQ(ring.advance(value, 1, 2000), value == 1025 ? 1 : 0);
    EXPECT_EQ(ring.count, 1024u);
    EXPECT_EQ(ring.current, 1);
    // The queued changes then come out in order, each after its delay.
    std::vector<std::int32_t> shown = {1};
    // Passing 1025 again queues nothing, because it equals the last change pushed. That change
    // went in at clock 1024 and is due at 3024, well within these 4000 calls.
    for (int call = 0; call < 4000; ++call)
        if (const std::int32_t value = ring.advance(1025, 1, 2000); value != shown.back())
            shown.push_back(value);
    ASSERT_EQ(shown.size(), 1025u);
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], static_cast<std::int32_t>(i + 1));
}

TEST(DelayedValueRing, ResetStartsOverWithTheGivenValue)
{
    DelayedValueRing ring;
    ring.advance(4, 512, 2000);
    ring.advance(6, 512, 2000);
    ring.reset(-1);
    EXPECT_EQ(ring.clock, 0);
    EXPECT_EQ(ring.count, 0u);
    EXPECT_EQ(ring.advance(-1, 512, 2000), -1);
    EXPECT_EQ(ring.advance(9, 512, 2000), -1);
}

// Odd block sizes and delays against a model that remembers every change: the value shown is the last one
// pushed at least the delay before the call.
TEST(DelayedValueRing, LongRunsMatchTheDelayedHistory)
{
    std::mt19937 rng(77);
    // Even 96000 spans only about 175 blocks of mean length 550, and roughly a quarter of them
    // bring a new value. The queue therefore stays far below its 1024 entries, a limit the model
    // does not imitate.
    for (std::int32_t delay : {1, 441, 1000, 4410, 96000})
    {
        DelayedValueRing ring;
        std::vector<std::pair<std::int64_t, std::int32_t>> history; // clock, value
        std::int64_t clock = 0;
        std::int32_t value = 0;
        for (int call = 0; call < 5000; ++call)
        {
            SCOPED_TRACE("delay " + std::to_string(delay) + " call " + std::to_string(call));
            if (std::uniform_int_distribution<int>(0, 3)(rng) == 0)
                value = std::uniform_int_distribution<std::int32_t>(-1, 255)(rng);
            // A length of 0 leaves the clock where it is, so two changes can carry the same time;
            // the loop over the history then lets the later one win.
            const std::int32_t blockLength = std::uniform_int_distribution<std::int32_t>(0, 1100)(rng);
            if (history.empty() || history.back().second != value)
                history.emplace_back(clock, value);

            std::int32_t expected = 0;
            for (const auto& [time, pushed] : history)
                if (clock >= time + delay)
                    expected = pushed;
            ASSERT_EQ(ring.advance(value, blockLength, delay), expected);
            clock += blockLength;
        }
    }
}

} // namespace
} // namespace velkora
