// The sample voice's render as it was before it rendered in runs: one sample at a time, every envelope
// and ramp evaluated per sample. It defines everything of the library's SampleVoiceRender.cpp, so the
// reference render tool and the reference benchmarks, which link it ahead of the library, get the old
// render with the rest of the voice unchanged; the equivalence tests compare the two. Keep it as it
// is: it is the yardstick, not code to maintain.
#include "engine/voice/SampleVoice.h"

#include <algorithm>
#include <cmath>

namespace velkora
{

float SampleVoice::fadeEnvelope(float in, float out) const
{
    double length = regionEnd - regionStart;
    if (mode == SamplePlaybackMode::loopPingPong)
        length -= 1.0;
    length = std::max(length, 0.0);
    const double c = std::clamp(position - regionStart, 0.0, length);

    double env = 1.0;
    if (in > 0.0f)
        env = length > 0.0 ? std::clamp(c / (in * length), 0.0, 1.0) : 0.0;
    if (out > 0.0f)
        env *= length > 0.0 ? std::clamp((length - c) / (out * length), 0.0, 1.0) : 0.0;
    return static_cast<float>(env);
}

float SampleVoice::smoothedFadeEnvelope() const
{
    const float env = fadeEnvelope(fadeIn, fadeOut);
    if (fadeJumpRemaining <= 0)
        return env;
    const float glide = static_cast<float>(fadeJumpRemaining) * fadeJump / static_cast<float>(ramp);
    return std::clamp(env + glide, 0.0f, 1.0f);
}

void SampleVoice::render(const SampleAsset* asset, juce::AudioBuffer<float>& buffer, int startSample,
                         int numSamples, int gateEndSample)
{
    const int bufferChannels = buffer.getNumChannels();
    if (numSamples < 1 || startSample < 0 || bufferChannels < 1 ||
        startSample > buffer.getNumSamples() - numSamples)
        return;
    if (startSample >= gateEndSample)
    {
        resetPlayback();
        return;
    }

    auto* const* out = buffer.getArrayOfWritePointers(); // also marks the buffer as not clear
    const bool readable = hasPlayableAudio(asset);
    const int frames = readable ? asset->getNumFrames() : 0;
    const int sourceChannels = readable ? std::min(asset->getNumChannels(), 2) : 0;
    const bool stereoSource = sourceChannels == 2;
    const float rampSamples = static_cast<float>(ramp);
    const int end = startSample + numSamples;

    // One output sample on: the read position by the playback mode.
    const auto advance = [this](const std::array<float, 2>& frame)
    {
        switch (mode)
        {
        case SamplePlaybackMode::loopForward:
        {
            const double length = regionEnd - regionStart;
            loopPhase += rate;
            if (loopPhase >= length)
            {
                loopPhase = std::fmod(loopPhase, length);
                loopCrossfadeFrame = frame;
                loopCrossfadeRemaining = loopCrossfadeLength;
            }
            position = std::min(largestBelow(regionEnd), regionStart + loopPhase);
            break;
        }
        case SamplePlaybackMode::loopPingPong:
        {
            const double span = std::max(regionEnd - regionStart - 1.0, 0.0);
            if (span > 0.0)
            {
                loopPhase = std::fmod(loopPhase + rate, 2.0 * span);
                position = loopPhase <= span ? regionStart + loopPhase : regionStart + 2.0 * span - loopPhase;
            }
            else
            {
                position = regionStart;
            }
            break;
        }
        case SamplePlaybackMode::oneShot:
        case SamplePlaybackMode::gate:
        default:
            position += rate;
            if (position >= regionEnd)
                active = false;
            break;
        }
    };

    for (int i = startSample; i < end; ++i)
    {
        if (i >= gateEndSample)
        {
            resetPlayback();
            return;
        }
        const float gateLevel =
            gateEndSample == noGateEnd
                ? 1.0f
                : std::clamp(static_cast<float>(gateEndSample - i) / rampSamples, 0.0f, 1.0f);

        std::array<float, 2> frame{};
        // The position is also checked against this asset's length, so that an asset swapped under a
        // sounding note can never be read out of bounds.
        if (active && readable && regionEnd > position && position < static_cast<double>(frames))
        {
            ++samplesPlayed;
            if (gainRampRemaining > 0)
            {
                --gainRampRemaining;
                gain = gainRampRemaining == 0 ? gainTarget : gain + gainStep;
            }

            const float env = smoothedFadeEnvelope();
            if (fadeJumpRemaining > 0)
                --fadeJumpRemaining;

            const bool looping = isLooping(mode);
            const int k = static_cast<int>(position);
            const auto f = static_cast<float>(position - k);
            const int lastReadable =
                looping ? std::min(static_cast<int>(std::ceil(regionEnd)), frames) - 1 : frames - 1;
            const int next = std::min(k + 1, std::max(lastReadable, k));

            float level = env * gain;
            if (!looping)
            {
                // Fade out over the last ramp before the region ends.
                const double remaining = (regionEnd - position) / rate;
                level *= static_cast<float>(
                    std::clamp(remaining / static_cast<double>(std::max(releaseLength, 1)), 0.0, 1.0));
            }

            for (int c = 0; c < sourceChannels; ++c)
            {
                const float* s = asset->audio.getReadPointer(c);
                float v = (s[k] + (s[next] - s[k]) * f) * level;
                if (loopCrossfadeRemaining > 0)
                {
                    const float w = static_cast<float>(loopCrossfadeRemaining) /
                                    static_cast<float>(loopCrossfadeLength + 1);
                    v = w * loopCrossfadeFrame[static_cast<size_t>(c)] + (1.0f - w) * v;
                }
                frame[static_cast<size_t>(c)] = v;
            }
            if (loopCrossfadeRemaining > 0)
                --loopCrossfadeRemaining;

            advance(frame);
        }

        const float t = (releaseRemaining > 0 && releaseLength > 0)
                            ? static_cast<float>(releaseRemaining) / static_cast<float>(releaseLength)
                            : 0.0f;
        for (int ch = 0; ch < bufferChannels; ++ch)
        {
            const float src = (stereoSource && ch == 1) ? frame[1] : frame[0];
            const float value = (t * releaseFrame[ch == 0 ? 0u : 1u] + (1.0f - t) * src) * gateLevel;
            out[ch][i] += value;
            if (ch < 2)
                lastOutput[static_cast<size_t>(ch)] = value;
        }

        if (releaseRemaining > 0)
            --releaseRemaining;
        if (!active && releaseRemaining == 0)
            lastOutput = {};
    }
}

} // namespace velkora
