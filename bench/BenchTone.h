#pragma once

#include "engine/voice/SampleAsset.h"

#include <cmath>
#include <memory>

namespace velkora::bench
{

// A one-second stereo tone at 48 kHz: played at 44.1 kHz its reads interpolate, as most samples do.
inline std::shared_ptr<const SampleAsset> makeBenchTone()
{
    auto asset = std::make_shared<SampleAsset>();
    asset->name = "tone";
    asset->sampleRate = 48000.0;
    asset->audio.setSize(2, 48000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < asset->audio.getNumSamples(); ++i)
            asset->audio.setSample(c, i, std::sin(0.02f * static_cast<float>(i + c)));
    asset->waveform = std::make_shared<SampleWaveform>();
    return asset;
}

} // namespace velkora::bench
