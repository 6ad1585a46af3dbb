/*
 * Checks the two steps that reduce audio to drawable ranges. findFiniteRange() gives the minimum
 * and maximum of a run of values and fails on NaN or infinity. summariseChannel() does the same
 * for many points at once, and is compared with a slow frame-by-frame reference that asks
 * SampleWaveform::pointOfFrame() where each frame belongs.
 */
#include "processor/samples/SampleWaveformSummary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace velkora
{
namespace
{

// The seed fixes the sequence, so a failing case fails again on the next run.
std::vector<float> randomValues(int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> values(static_cast<std::size_t>(count));
    for (auto& v : values)
        v = value(random);
    return values;
}

TEST(SampleWaveformSummary, FindsTheRangeOfAnyLengthAndRefusesEveryNonFiniteValue)
{
    // Lengths below, at and beyond one vector of lanes, and a remainder after whole vectors.
    for (const int count : {1, 3, 4, 5, 8, 13, 1000})
    {
        SCOPED_TRACE(count);
        auto values = randomValues(count, static_cast<unsigned>(count));
        // Both planted values lie outside the random range, so they must be the extremes. With one
        // value they share index 0 and the later write wins, which is why the maximum is then
        // -2.5.
        values[static_cast<std::size_t>(count / 2)] = 1.5f;
        values[static_cast<std::size_t>(count - 1)] = -2.5f;
        SampleWaveform::Range range;
        ASSERT_TRUE(findFiniteRange(values.data(), count, range));
        EXPECT_EQ(range.minimum, -2.5f);
        EXPECT_EQ(range.maximum, count == 1 ? -2.5f : 1.5f);

        for (const float bad :
             {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
              -std::numeric_limits<float>::infinity()})
            for (const int at : {0, 1, 3, count / 2, count - 1})
            {
                // Short runs lack some of these positions: a count of 3 has no index 3.
                if (at >= count)
                    continue;
                auto broken = values;
                broken[static_cast<std::size_t>(at)] = bad;
                // A refused run must leave the caller's range as it was, hence the recognisable
                // start values.
                SampleWaveform::Range untouched{7.0f, 8.0f};
                EXPECT_FALSE(findFiniteRange(broken.data(), count, untouched)) << bad << " at " << at;
                EXPECT_EQ(untouched.minimum, 7.0f);
            }
    }
}

TEST(SampleWaveformSummary, EachPointCoversExactlyItsFrames)
{
    struct Case
    {
        int frames;
        int points;
    };
    // The cases include one frame per point, uneven splits such as 10 into 3, and 131073 into
    // 131072, where the product of the two exceeds 32 bits.
    for (const auto& c :
         {Case{1, 1}, Case{7, 7}, Case{10, 3}, Case{1001, 7}, Case{131073, 131072}, Case{50000, 2048}})
    {
        SCOPED_TRACE(juce::String(c.frames) + " frames, " + juce::String(c.points) + " points");
        const auto values = randomValues(c.frames, static_cast<unsigned>(c.frames));
        std::vector<SampleWaveform::Range> points(static_cast<std::size_t>(c.points));
        ASSERT_TRUE(summariseChannel(values.data(), c.frames, points.data(), c.points));

        // Frame by frame, as the point of each frame says.
        std::vector<SampleWaveform::Range> expected(points.size());
        int current = -1;
        for (int j = 0; j < c.frames; ++j)
        {
            const int k = SampleWaveform::pointOfFrame(j, c.frames, c.points);
            auto& range = expected[static_cast<std::size_t>(k)];
            const float v = values[static_cast<std::size_t>(j)];
            // A point starts from its first frame's value, not from a default range. This relies
            // on the frames of a point being adjacent.
            if (k != current)
                range = {v, v};
            range = {std::min(range.minimum, v), std::max(range.maximum, v)};
            current = k;
        }
        for (std::size_t k = 0; k < points.size(); ++k)
        {
            ASSERT_EQ(points[k].minimum, expected[k].minimum) << k;
            ASSERT_EQ(points[k].maximum, expected[k].maximum) << k;
        }

        auto broken = values;
        // The bad value sits in the very last frame, so a summary that stopped early would miss
        // it.
        broken.back() = std::numeric_limits<float>::quiet_NaN();
        EXPECT_FALSE(summariseChannel(broken.data(), c.frames, points.data(), c.points));
    }
}

} // namespace
} // namespace velkora
