#pragma once

#include "engine/voice/SampleWaveform.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace velkora::fixtures
{

// A waveform summary made without audio: each point holds the envelope of a decaying tone at its place,
// the left channel louder than the right, the minimum a little smaller than the maximum. Point counts
// follow the import's rule (as many as frames, at most the summaries' sizes).
inline std::shared_ptr<const SampleWaveform> syntheticWaveform(const juce::String& id, int channels,
                                                               int frames, double sampleRate = 48000.0)
{
    auto waveform = std::make_shared<SampleWaveform>();
    waveform->id = id;
    waveform->frames = frames;
    waveform->sampleRate = sampleRate;
    waveform->channels = channels;
    waveform->overviewPoints = std::min(frames, SampleWaveform::maxOverviewPoints);
    waveform->detailPoints = std::min(frames, SampleWaveform::maxDetailPoints);
    const auto level = [](int channel, double place)
    {
        const double beat = std::fmod(place * 8.0, 1.0);
        return (channel == 0 ? 0.95 : 0.55) * std::exp(-4.0 * beat) * (0.6 + 0.4 * std::sin(place * 40.0));
    };
    for (int c = 0; c < std::min(channels, 2); ++c)
    {
        const auto channel = static_cast<std::size_t>(c);
        for (int i = 0; i < waveform->overviewPoints; ++i)
        {
            const double a = level(c, (i + 0.5) / waveform->overviewPoints);
            waveform->overview[channel][static_cast<std::size_t>(i)] = {static_cast<float>(-0.8 * a),
                                                                        static_cast<float>(a)};
        }
        auto& detail = waveform->detail[channel];
        detail.resize(static_cast<std::size_t>(waveform->detailPoints));
        for (int i = 0; i < waveform->detailPoints; ++i)
        {
            const double a = level(c, (i + 0.5) / waveform->detailPoints);
            detail[static_cast<std::size_t>(i)] = {static_cast<float>(-0.8 * a), static_cast<float>(a)};
        }
    }
    return waveform;
}

} // namespace velkora::fixtures
