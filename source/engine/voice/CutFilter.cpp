#include "engine/voice/CutFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velkora
{

CutFilter::CutFilter(std::uint8_t filterType) : type(filterType)
{
    updateCoefficients();
}

void CutFilter::setSampleRate(double rate)
{
    sampleRate = (std::isfinite(rate) && rate > 0.0) ? rate : 44100.0;
    // A cutoff kept from a higher rate could lie above the new Nyquist frequency, where the
    // coefficients turn the filter unstable, so it is brought into the new range.
    setCutoff(cutoff);
}

void CutFilter::setCutoff(double hz)
{
    const double upper = 0.49 * sampleRate;
    // max before min: below a 2.05 Hz rate the ceiling is under 1 Hz and wins.
    cutoff = std::isfinite(hz) ? std::min(std::max(hz, 1.0), upper) : upper;
    updateCoefficients();
}

void CutFilter::reset()
{
    state.fill({});
}

void CutFilter::resetChannel(int channel, float value)
{
    auto& s = state[static_cast<std::size_t>(clampChannel(channel))];
    s.ic1eq = 0.0f;
    s.ic2eq = (isHighCut() && std::isfinite(value)) ? value : 0.0f;
}

void CutFilter::updateCoefficients()
{
    const auto g = static_cast<float>(std::tan(std::numbers::pi * cutoff / sampleRate));
    a1 = 1.0f / ((g + sqrt2) * g + 1.0f);
    a2 = a1 * g;
    a3 = a2 * g;
}

} // namespace velkora
