#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace velkora
{

// A host position whose fields all follow one count (tempo n, PPQ 2n, n samples), for tests in which an
// audio thread publishes positions while another thread reads them: a read that mixes two publications
// breaks the relation. The transport stands, so the preview's own advance keeps it too.
inline juce::AudioPlayHead::PositionInfo countedHostPosition(int count)
{
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm(static_cast<double>(count));
    info.setPpqPosition(2.0 * count);
    info.setTimeInSamples(count);
    return info;
}

inline bool isCountedHostPosition(double bpm, double ppq, std::int64_t samples)
{
    return ppq == 2.0 * bpm && samples == static_cast<std::int64_t>(bpm);
}

} // namespace velkora
