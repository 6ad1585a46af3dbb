/*
 * Checks which step a sample of a block falls in, given the block's beat position, and what comes
 * back when the inputs give no usable count.
 */
#include <engine/sequencing/StepCountAtOffset.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace velkora
{
namespace
{

TEST(StepCountAtOffset, NamesTheStepThatContainsTheSampleAndSaturates)
{
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    // The negative end saturates one above the type's minimum.
    constexpr auto smallestButOne = std::numeric_limits<std::int64_t>::min() + 1;
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* name;
        double ppq;
        double samplesPerBeat;
        double beatsPerStep;
        std::int64_t offset;
        std::int64_t expected;
    };
    // 120 BPM at 44100 Hz: 22050 samples per beat, "1/16" steps of 5512.5 samples.
    const std::vector<Case> cases{
        {"block start on step 0", 0.0, 22050.0, 0.25, 0, 0},
        {"last sample of step 0", 0.0, 22050.0, 0.25, 5512, 0},
        {"first sample of step 1 (its start lies inside)", 0.0, 22050.0, 0.25, 5513, 1},
        {"a block starting exactly on step 6", 1.5, 22050.0, 0.25, 0, 6},
        {"a block starting just before step 6", 1.5 - 1.0 / 22050.0, 22050.0, 0.25, 0, 5},
        {"before the transport's zero", -0.3, 22050.0, 0.25, 0, -2},
        {"stopped transport counts one sample per beat", 2.0, 1.0, 0.25, 0, 9},
        {"not finite position", nan, 22050.0, 0.25, 0, 0},
        {"zero step length", 1.0, 22050.0, 0.0, 0, 0},
        {"zero samples per beat", 1.0, 0.0, 0.25, 10, 0},
        {"beyond the largest count", 1e30, 22050.0, 0.25, 0, largest},
        {"beyond the smallest count", -1e30, 22050.0, 0.25, 0, smallestButOne},
        {"infinite position", inf, 22050.0, 0.25, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stepCountAtOffset(c.ppq, c.samplesPerBeat, c.beatsPerStep, c.offset), c.expected) << c.name;
}

} // namespace
} // namespace velkora
