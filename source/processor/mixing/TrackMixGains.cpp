/*
 * Computes a track's stereo gains from volume, pan and modulation, and decides from its flags
 * whether it is heard.
 */
#include "processor/mixing/TrackMixGains.h"

#include <algorithm>
#include <cmath>

namespace velkora
{

PanGains panGains(int pan) noexcept
{
    const float q = static_cast<float>(std::clamp(pan, -100, 100)) / 100.0f;
    // Pan 50 gives q = 0.5 and far = cos(pi / 4), about 0.707: left gets 0.707, right stays at 1.
    const float far = std::cos(std::abs(q) * 1.57079632679489661923f);
    return {q <= 0.0f ? 1.0f : far, q >= 0.0f ? 1.0f : far};
}

PanGains trackMixGains(int volumeMilliDecibels, int pan, const ModulationAccumulator& modulation) noexcept
{
    const float decibels = applyScaledBipolarModulation(static_cast<float>(volumeMilliDecibels) / 1000.0f,
                                                        modulation.amountFor(ModulationDestination::VOLUME),
                                                        -24.0f, 24.0f, 24.0f);
    // A volume of -6000 without modulation is -6 dB, a gain of about 0.501.
    const float gain = std::pow(10.0f, decibels / 20.0f);
    const auto factors = panGains(
        applyBipolarModulationInt(pan, modulation.amountFor(ModulationDestination::PAN), -100, 100, 100.0f));
    return {gain * factors.left, gain * factors.right};
}

bool isTrackAudible(int mixFlags, bool anyTrackSoloed) noexcept
{
    // Mute wins over solo: flags 3 are silent.
    return (mixFlags & 1) == 0 && (!anyTrackSoloed || (mixFlags & 2) != 0);
}

} // namespace velkora
