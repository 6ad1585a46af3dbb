// The sample voice as it rendered before it rendered in runs: one sample at a time, every envelope and
// ramp evaluated per sample. It is linked in place of the library's voice by the reference render
// tool, which the equivalence tests and the reference benchmarks run, so that the current voice is
// proven to play what this one played. Keep it as it is: it is the yardstick, not code to maintain.
#include "engine/voice/SampleVoice.h"

#include "engine/voice/SampleRegion.h"

#include <algorithm>
#include <cmath>

namespace velkora
{
namespace
{

float clampPercentToFraction(float percent)
{
    return std::isfinite(percent) ? std::clamp(percent, 0.0f, 100.0f) * 0.01f : 0.0f;
}

double largestBelow(double value)
{
    return std::nextafter(value, -std::numeric_limits<double>::infinity());
}

bool isPositiveFinite(double value)
{
    return std::isfinite(value) && value > 0.0;
}

bool hasPlayableAudio(const SampleAsset* asset)
{
    return asset != nullptr && asset->getNumFrames() > 0 && asset->getNumChannels() > 0 &&
           isPositiveFinite(asset->sampleRate);
}

} // namespace

SamplePlaybackMode SampleVoice::validMode(SamplePlaybackMode requested)
{
    return static_cast<std::uint8_t>(requested) <= 3 ? requested : SamplePlaybackMode::oneShot;
}

void SampleVoice::prepare(double sampleRate)
{
    outputSampleRate = isPositiveFinite(sampleRate) ? sampleRate : 44100.0;
    const double samples = std::ceil(outputSampleRate * 0.01);
    ramp = samples >= static_cast<double>(std::numeric_limits<std::int32_t>::max())
               ? std::numeric_limits<std::int32_t>::max()
               : std::max(1, static_cast<int>(samples));
    resetPlayback();
}

void SampleVoice::resetPlayback()
{
    gain = gainTarget = 1.0f;
    gainStep = 0.0f;
    gainRampRemaining = 0;
    rate = 1.0;
    position = regionStart = regionEnd = loopPhase = 0.0;
    samplesPlayed = 0;
    syncLengthSeconds = syncLengthBeats = 0.0;
    mode = SamplePlaybackMode::oneShot;
    loopCrossfadeFrame = {};
    loopCrossfadeRemaining = loopCrossfadeLength = 0;
    fadeIn = fadeOut = fadeJump = 0.0f;
    fadeJumpRemaining = 0;
    lastOutput = {};
    releaseFrame = {};
    releaseRemaining = releaseLength = 0;
    active = false;
}

void SampleVoice::startRamp()
{
    releaseFrame = lastOutput;
    releaseRemaining = releaseLength = ramp;
}

void SampleVoice::updateLoopCrossfadeLength()
{
    // A quarter of the loop at most, so that short loops are not smeared across their whole length.
    loopCrossfadeLength = 0;
    if (mode == SamplePlaybackMode::loopForward)
    {
        const double quarter = std::floor((regionEnd - regionStart) / rate * 0.25);
        loopCrossfadeLength = static_cast<int>(std::clamp(quarter, 0.0, static_cast<double>(ramp)));
    }
}

void SampleVoice::start(const SampleAsset* asset, float startPercent, float lengthPercent, int semitones,
                        float newGain, SamplePlaybackMode newMode, double newSyncLengthSeconds,
                        double newSyncLengthBeats, double startSyncSeconds, float fadeInPercent,
                        float fadeOutPercent)
{
    mode = validMode(newMode);
    loopPhase = 0.0;
    samplesPlayed = 0;
    syncLengthSeconds = isPositiveFinite(newSyncLengthSeconds) ? newSyncLengthSeconds : 0.0;
    syncLengthBeats =
        (syncLengthSeconds > 0.0 && isPositiveFinite(newSyncLengthBeats)) ? newSyncLengthBeats : 0.0;
    loopCrossfadeRemaining = loopCrossfadeLength = 0;
    startRamp(); // crossfades from whatever sounded last

    if (!hasPlayableAudio(asset) || !std::isfinite(newGain))
    {
        active = false;
        return;
    }

    const int frames = asset->getNumFrames();
    auto region = computeSampleRegion(frames, semitones, startPercent, lengthPercent);
    applySyncedSampleStart(region, frames, asset->sampleRate, startSyncSeconds, lengthPercent);
    applySyncedSampleLength(region, frames, asset->sampleRate * region.playbackRatio, syncLengthSeconds,
                            mode == SamplePlaybackMode::loopPingPong);

    position = regionStart = region.startFrame;
    regionEnd = region.endFrame;
    rate = asset->sampleRate / outputSampleRate * region.playbackRatio;

    gain = gainTarget = std::clamp(newGain, 0.0f, 1.0f);
    gainStep = 0.0f;
    gainRampRemaining = 0;
    fadeIn = clampPercentToFraction(fadeInPercent);
    fadeOut = clampPercentToFraction(fadeOutPercent);
    fadeJump = 0.0f;
    fadeJumpRemaining = 0;

    active = isPositiveFinite(rate) && regionEnd > regionStart;
    if (active)
        updateLoopCrossfadeLength();
}

void SampleVoice::retarget(const SampleAsset* asset, float startPercent, float lengthPercent,
                           SamplePlaybackMode newMode, double newSyncLengthSeconds, double elapsedSeconds,
                           double newSyncLengthBeats, Transpose transpose, double startSyncSeconds)
{
    if (!active || !hasPlayableAudio(asset))
        return;

    newMode = validMode(newMode);
    const bool looping = isLooping(newMode);
    const bool pingPong = newMode == SamplePlaybackMode::loopPingPong;
    const int frames = asset->getNumFrames();

    auto region =
        computeSampleRegion(frames, transpose.present ? transpose.semitones : 0, startPercent, lengthPercent);
    applySyncedSampleStart(region, frames, asset->sampleRate, startSyncSeconds, lengthPercent);

    const double newRate =
        (looping && transpose.present) ? asset->sampleRate / outputSampleRate * region.playbackRatio : rate;
    if (!isPositiveFinite(newRate))
        return;
    const bool rateChanged = newRate != rate;

    const double sync = isPositiveFinite(newSyncLengthSeconds) ? newSyncLengthSeconds : 0.0;
    const double beats = (sync > 0.0 && isPositiveFinite(newSyncLengthBeats)) ? newSyncLengthBeats : 0.0;

    double newEnd = region.endFrame;
    const double framesPerSecond = outputSampleRate * newRate;
    if (sync > 0.0 && isPositiveFinite(framesPerSecond))
        newEnd = std::min(framesPerSecond * sync + region.startFrame + (pingPong ? 1.0 : 0.0),
                          static_cast<double>(frames));

    if (region.startFrame == regionStart && newEnd == regionEnd && newMode == mode && newRate == rate &&
        sync == syncLengthSeconds && beats == syncLengthBeats)
        return;

    if (region.startFrame >= newEnd)
    {
        release();
        return;
    }

    const bool descending =
        mode == SamplePlaybackMode::loopPingPong && loopPhase > std::max(regionEnd - regionStart - 1.0, 0.0);
    const bool regionChanged = region.startFrame != regionStart || newEnd != regionEnd ||
                               sync != syncLengthSeconds || beats != syncLengthBeats;
    const bool wasOneShotOrGate = mode == SamplePlaybackMode::oneShot || mode == SamplePlaybackMode::gate;
    const bool shortened =
        wasOneShotOrGate && newEnd != regionEnd &&
        static_cast<double>(std::max(releaseLength, 1)) * rate > std::min(newEnd, regionEnd) - position;
    const bool modeChanged = newMode != mode;
    const double previousPosition = position;

    regionStart = region.startFrame;
    regionEnd = newEnd;
    rate = newRate;
    syncLengthSeconds = sync;
    syncLengthBeats = beats;
    mode = newMode;

    const double span = std::max(regionEnd - regionStart - 1.0, 0.0);
    const double limit = pingPong ? regionStart + span : largestBelow(regionEnd);
    position = std::clamp(position, regionStart, limit);
    loopPhase = position - regionStart;
    if (pingPong && descending)
        loopPhase = 2.0 * span - loopPhase;

    if (looping && (regionChanged || rateChanged))
    {
        // Re-align the loop to how long the note has played, so that an edit lands where an
        // unedited loop would be now.
        double played = static_cast<double>(samplesPlayed) * rate;
        if (sync > 0.0 && std::isfinite(elapsedSeconds) && elapsedSeconds >= 0.0)
            played = rate * elapsedSeconds * outputSampleRate;
        const double cycle = pingPong ? 2.0 * span : regionEnd - regionStart;
        double u = (cycle > 0.0 && std::isfinite(played)) ? std::fmod(played, cycle) : 0.0;
        const double tolerance =
            std::min(std::max(std::abs(played), cycle) * std::ldexp(1.0, -48), cycle * 1e-9);
        if (u <= tolerance || cycle - u <= tolerance)
            u = 0.0;
        loopPhase = u;
        if (pingPong && u > span)
            u = 2.0 * span - u;
        if (regionStart + u >= regionStart)
            position = std::min(limit, regionStart + u);
    }

    if (position != previousPosition || modeChanged || shortened || loopCrossfadeRemaining > 0)
        startRamp();

    loopCrossfadeRemaining = 0;
    updateLoopCrossfadeLength();
}

void SampleVoice::setGain(float newGain)
{
    if (!active || !std::isfinite(newGain))
        return;
    const float target = std::clamp(newGain, 0.0f, 1.0f);
    if (target == gainTarget)
        return;
    gainTarget = target;
    gainRampRemaining = ramp;
    gainStep = (target - gain) / static_cast<float>(ramp);
}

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

void SampleVoice::setFades(float fadeInPercent, float fadeOutPercent)
{
    if (!active || !std::isfinite(fadeInPercent) || !std::isfinite(fadeOutPercent))
        return;
    const float newIn = clampPercentToFraction(fadeInPercent);
    const float newOut = clampPercentToFraction(fadeOutPercent);
    if (newIn == fadeIn && newOut == fadeOut)
        return;
    const float current = smoothedFadeEnvelope();
    fadeIn = newIn;
    fadeOut = newOut;
    fadeJump = current - fadeEnvelope(newIn, newOut);
    fadeJumpRemaining = ramp;
}

void SampleVoice::release()
{
    if (!active)
        return;
    active = false;
    if (lastOutput[0] == 0.0f && lastOutput[1] == 0.0f)
    {
        releaseFrame = {};
        releaseRemaining = releaseLength = 0;
        return;
    }
    startRamp();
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
