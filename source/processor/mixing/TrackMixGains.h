#pragma once

#include "engine/modulation/ModulationMath.h"

namespace velkora
{

// Left and right factors of a pan position -100..100: the side the track is panned toward keeps full
// level, the far side falls with cos(|pan| * pi / 2); the centre is not attenuated.
struct PanGains
{
    float left = 1.0f;
    float right = 1.0f;
};
PanGains panGains(int pan) noexcept;

// A track's left and right gains for one block: its volume and pan moved by the block's VOLUME and PAN
// modulation, then the pan law.
PanGains trackMixGains(int volumeMilliDecibels, int pan, const ModulationAccumulator& modulation) noexcept;

// Mute (bit 0) silences a track; while any track is soloed (bit 1), only soloed tracks are heard.
bool isTrackAudible(int mixFlags, bool anyTrackSoloed) noexcept;

} // namespace velkora
