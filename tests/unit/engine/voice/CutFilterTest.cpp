#include "engine/voice/CutFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using velkora::CutFilter;

namespace
{

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Steady-state peak of a sine of `hz` after the filter (transient skipped).
double measuredGain(CutFilter& filter, double rate, double hz)
{
    const int settle = static_cast<int>(rate); // one second
    const int measure = static_cast<int>(rate / 2);
    double peak = 0.0;
    for (int i = 0; i < settle + measure; ++i)
    {
        const double phase = 2.0 * std::numbers::pi * hz * i / rate;
        const float x = hz == 0.0 ? 1.0f : static_cast<float>(std::sin(phase));
        const float y = filter.processSample(0, x);
        if (i >= settle)
            peak = std::max(peak, static_cast<double>(std::abs(y)));
    }
    return peak;
}

// Magnitude of a second-order Butterworth made by the bilinear transform with the cutoff prewarped.
double butterworthGain(bool highCut, double cutoff, double rate, double hz)
{
    const double w = std::tan(std::numbers::pi * hz / rate) / std::tan(std::numbers::pi * cutoff / rate);
    const double lowPass = 1.0 / std::sqrt(1.0 + std::pow(w, 4.0));
    return highCut ? lowPass : w * w * lowPass;
}

} // namespace

TEST(CutFilterTest, CutoffAndRateAreClampedIntoTheStableRange)
{
    struct Case
    {
        double rate;
        double hz;
        double expectedRate;
        double expectedCutoff;
    };
    const Case cases[] = {
        {44100.0, 10.0, 44100.0, 10.0},
        {44100.0, 30000.0, 44100.0, 21609.0},
        {44100.0, 0.5, 44100.0, 1.0},
        {44100.0, -5.0, 44100.0, 1.0},
        {44100.0, notANumber, 44100.0, 21609.0},
        {44100.0, inf, 44100.0, 21609.0},
        {44100.0, -inf, 44100.0, 21609.0},
        {48000.0, 20000.0, 48000.0, 20000.0},
        {96000.0, 47000.0, 96000.0, 47000.0},
        {0.0, 100.0, 44100.0, 100.0},
        {-48000.0, 100.0, 44100.0, 100.0},
        {notANumber, 100.0, 44100.0, 100.0},
        {inf, 100.0, 44100.0, 100.0},
        {1.0, 5.0, 1.0, 0.49},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " hz " << c.hz);
        for (std::uint8_t type : {CutFilter::lowCutType, CutFilter::highCutType})
        {
            CutFilter filter(type);
            filter.setSampleRate(c.rate);
            filter.setCutoff(c.hz);
            EXPECT_EQ(filter.getSampleRate(), c.expectedRate);
            EXPECT_DOUBLE_EQ(filter.getCutoff(), c.expectedCutoff);
            const float y = filter.processSample(0, 1.0f);
            EXPECT_TRUE(std::isfinite(y));
        }
    }

    // A lower rate pulls a cutoff kept from a higher one below the new Nyquist frequency, so the
    // filter stays stable.
    CutFilter filter(CutFilter::highCutType);
    filter.setCutoff(20000.0);
    EXPECT_EQ(filter.getCutoff(), 20000.0);
    filter.setSampleRate(22050.0);
    EXPECT_DOUBLE_EQ(filter.getCutoff(), 0.49 * 22050.0);
    EXPECT_LT(measuredGain(filter, 22050.0, 5000.0), 1.5);
}

TEST(CutFilterTest, FrequencyResponseIsSecondOrderButterworth)
{
    struct Case
    {
        std::uint8_t type;
        double rate;
        double cutoff;
        double hz;
    };
    const Case cases[] = {
        // High cut: flat below, -3 dB at the cutoff, -12 dB per octave above; a constant passes.
        {CutFilter::highCutType, 44100.0, 1000.0, 0.0},
        {CutFilter::highCutType, 44100.0, 1000.0, 100.0},
        {CutFilter::highCutType, 44100.0, 1000.0, 1000.0},
        {CutFilter::highCutType, 44100.0, 1000.0, 2000.0},
        {CutFilter::highCutType, 48000.0, 200.0, 3200.0},
        {CutFilter::highCutType, 44100.0, 21609.0, 10000.0},
        // Low cut: a constant decays to 0, -3 dB at the cutoff, flat above.
        {CutFilter::lowCutType, 44100.0, 100.0, 0.0},
        {CutFilter::lowCutType, 44100.0, 100.0, 50.0},
        {CutFilter::lowCutType, 44100.0, 100.0, 100.0},
        {CutFilter::lowCutType, 44100.0, 100.0, 5000.0},
        {CutFilter::lowCutType, 96000.0, 2000.0, 250.0},
        {CutFilter::lowCutType, 44100.0, 20.0, 1000.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "type " << int(c.type) << " cutoff " << c.cutoff << " hz " << c.hz);
        CutFilter filter(c.type);
        filter.setSampleRate(c.rate);
        filter.setCutoff(c.cutoff);
        const double expected = butterworthGain(c.type == CutFilter::highCutType, c.cutoff, c.rate, c.hz);
        EXPECT_NEAR(measuredGain(filter, c.rate, c.hz), expected, 0.01 + 0.01 * expected);
    }
}

TEST(CutFilterTest, ChannelsKeepSeparateStatesAndOutOfRangeIndicesClamp)
{
    const std::vector<float> input = {1.0f, -0.5f, 0.25f, 0.9f, 0.0f, -1.0f, 0.3f, 0.3f, 0.3f, -0.2f};
    struct Case
    {
        int used;
        int equivalent;
    };
    const Case cases[] = {{-1, 0}, {-100, 0}, {8, 7}, {1000, 7}, {3, 3}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.used);
        for (std::uint8_t type : {CutFilter::lowCutType, CutFilter::highCutType})
        {
            CutFilter reference(type);
            CutFilter filter(type);
            reference.setCutoff(3000.0);
            filter.setCutoff(3000.0);
            for (size_t i = 0; i < input.size(); ++i)
            {
                // Traffic on another channel must not leak into this one.
                filter.processSample(5, input[input.size() - 1 - i]);
                const float expected = reference.processSample(c.equivalent, input[i]);
                // Alternate the clamped and the real index: both address one state pair.
                const int channel = (i % 2 == 0) ? c.used : c.equivalent;
                EXPECT_EQ(filter.processSample(channel, input[i]), expected);
            }
        }
    }
}

TEST(CutFilterTest, PrimingAndResetSetTheStartingLevel)
{
    struct Case
    {
        std::uint8_t type;
        float prime;
        float input;
        bool startsFromRest;
        float heldOutput;
    };
    const Case cases[] = {
        // A primed high cut fed its priming level holds it from the first sample.
        {CutFilter::highCutType, 0.8f, 0.8f, false, 0.8f},
        {CutFilter::highCutType, -0.25f, -0.25f, false, -0.25f},
        // A low cut ignores the priming value and starts from rest, like a fresh filter.
        {CutFilter::lowCutType, 0.8f, 0.8f, true, 0.0f},
        // A non-finite value primes to zero.
        {CutFilter::highCutType, std::numeric_limits<float>::quiet_NaN(), 0.0f, false, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " prime " << c.prime);
        CutFilter filter(c.type);
        CutFilter fresh(c.type);
        for (int i = 0; i < 50; ++i)
            filter.processSample(2, (i % 3) - 1.0f); // leave some state behind
        filter.resetChannel(12, c.prime);            // channel 7
        filter.reset();
        filter.resetChannel(2, c.prime);
        if (c.startsFromRest)
        {
            for (int i = 0; i < 20; ++i)
                EXPECT_EQ(filter.processSample(2, c.input), fresh.processSample(2, c.input));
            continue;
        }
        for (int i = 0; i < 2000; ++i)
        {
            if (i == 1000)
                filter.setCutoff(150.0); // moving the cutoff keeps the state: still no change
            EXPECT_NEAR(filter.processSample(2, c.input), c.heldOutput, 1e-5f) << "sample " << i;
        }
        // The other channels were cleared by reset.
        EXPECT_EQ(filter.processSample(7, 0.0f), 0.0f);
    }
}
