#pragma once

#include <array>
#include <cstdint>

namespace velkora
{

// Second-order state-variable filter (topology-preserving transform, Butterworth damping) used as a
// track's low cut (high-pass) or high cut (low-pass). The cutoff may move every sample: only the
// coefficients change, the integrator states carry on, so sweeps do not click.
class CutFilter
{
public:
    static constexpr std::uint8_t lowCutType = 0;
    static constexpr std::uint8_t highCutType = 1;
    static constexpr int maxChannels = 8;

    // Type 1 is the high cut; every other value is a low cut.
    explicit CutFilter(std::uint8_t type);

    // A rate that is not finite or not above 0 becomes 44100; the cutoff is kept within the new range.
    void setSampleRate(double rate);

    // Clamped to 1 Hz .. 0.49 x the sample rate; a non-finite value gives the upper bound.
    void setCutoff(double hz);

    void reset();

    // Primes one channel: a high cut starts at `value` (when finite) instead of rising from zero;
    // a low cut always starts from rest.
    void resetChannel(int channel, float value);

    float processSample(int channel, float x)
    {
        auto& s = state[static_cast<std::size_t>(clampChannel(channel))];
        const float band = a1 * s.ic1eq + a2 * (x - s.ic2eq);
        const float low = s.ic2eq + a2 * s.ic1eq + a3 * (x - s.ic2eq);
        s.ic1eq = 2.0f * band - s.ic1eq;
        s.ic2eq = 2.0f * low - s.ic2eq;
        return isHighCut() ? low : x - sqrt2 * band - low;
    }

    bool isHighCut() const { return type == highCutType; }
    std::uint8_t getType() const { return type; }
    double getSampleRate() const { return sampleRate; }
    double getCutoff() const { return cutoff; }

private:
    struct ChannelState
    {
        float ic1eq = 0.0f;
        float ic2eq = 0.0f;
    };

    static constexpr float sqrt2 = 1.4142135f;

    static int clampChannel(int channel)
    {
        return channel < 0 ? 0 : (channel >= maxChannels ? maxChannels - 1 : channel);
    }
    void updateCoefficients();

    std::uint8_t type;
    double sampleRate = 44100.0;
    double cutoff = 1000.0;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
    std::array<ChannelState, maxChannels> state{};
};

} // namespace velkora
