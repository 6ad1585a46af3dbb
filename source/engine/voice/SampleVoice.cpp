#include "engine/voice/SampleVoice.h"

#include "engine/voice/SampleRegion.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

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

// The fade envelope of a region: L = the region length (one less in ping-pong, at least 0) and
// c = the clamped offset into it; in = c / (fadeIn x L), out = (L - c) / (fadeOut x L), each clamped to
// 0..1 and 1 where that fade is off.
struct FadeShape
{
    FadeShape(double start, double end, bool pingPong, float in, float out) noexcept
        : regionStart(start), length(std::max(pingPong ? end - start - 1.0 : end - start, 0.0)),
          inDenominator(in * length), outDenominator(out * length), hasIn(in > 0.0f), hasOut(out > 0.0f)
    {
    }

    float at(double position) const noexcept
    {
        const double c = std::clamp(position - regionStart, 0.0, length);
        double env = 1.0;
        if (hasIn)
            env = length > 0.0 ? std::clamp(c / inDenominator, 0.0, 1.0) : 0.0;
        if (hasOut)
            env *= length > 0.0 ? std::clamp((length - c) / outDenominator, 0.0, 1.0) : 0.0;
        return static_cast<float>(env);
    }

    bool isFlat() const noexcept { return !hasIn && !hasOut; }

    double regionStart;
    double length;
    double inDenominator;
    double outDenominator;
    bool hasIn;
    bool hasOut;
};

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
    return FadeShape(regionStart, regionEnd, mode == SamplePlaybackMode::loopPingPong, in, out).at(position);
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

// What stays fixed for a whole render call: the region, the rate, the fades and the gate.
struct SampleVoice::RunContext
{
    float* const* out;
    int outChannels;
    std::array<const float*, 2> source;
    double frames;
    int lastReadable;
    double regionEndBelow;
    double loopLength;
    double span;
    double twoSpan;
    FadeShape fades;
    double endFadeLength;
    bool gated;
    int gateEnd;
    float rampSamples;

    // 1 up to the ramp before a gate end, then falling to 1 / ramp on its last sample.
    float gateLevel(int i) const noexcept
    {
        return gated ? std::clamp(static_cast<float>(gateEnd - i) / rampSamples, 0.0f, 1.0f) : 1.0f;
    }
};

// One run of sounding samples [from, from + count). It stops early: before a sample whose read
// position lies outside the window (a one-shot only moves up, so only the window's top counts for it),
// and after a sample that ends a one-shot region or (in a run without ramps) starts a loop crossfade.
// Returns the samples rendered.
template <int sourceChannels, SampleVoice::Travel travel, bool shaped, bool ramps>
int SampleVoice::renderRunOf(const RunContext& context, RunWindow window, int from, int count)
{
    constexpr bool stereo = sourceChannels == 2;
    // A one-shot run that is not shaped stays below the last readable frame and ends before the end
    // ramp, so its next frame needs no limit and its region cannot end within it.
    constexpr bool limitNext = travel != Travel::once || shaped;
    constexpr bool mayEnd = travel == Travel::once && shaped;
    // Only runs with ramps and envelopes write other than two output channels.
    const int outChannels = ramps && shaped ? context.outChannels : 2;

    const float* const s0 = context.source[0];
    const float* const s1 = stereo ? context.source[1] : nullptr;
    float* const o0 = context.out[0];
    float* const o1 = outChannels > 1 ? context.out[1] : nullptr;
    const int lastReadable = context.lastReadable;
    const float releaseDivisor = static_cast<float>(releaseLength);
    const float crossfadeDivisor = static_cast<float>(loopCrossfadeLength + 1);

    double pos = position;
    double phase = loopPhase;
    float g = gain;
    int gainLeft = gainRampRemaining;
    int jumpLeft = fadeJumpRemaining;
    int crossfadeLeft = loopCrossfadeRemaining;
    int releaseLeft = releaseRemaining;
    float last0 = lastOutput[0];
    float last1 = lastOutput[1];

    int j = 0;
    while (j < count)
    {
        if (pos >= window.above)
            break;
        if constexpr (travel != Travel::once)
        {
            if (pos < window.below)
                break;
        }
        const int i = from + j;
        ++j;

        float m = 1.0f;
        if constexpr (ramps)
        {
            m = context.gateLevel(i);
            if (gainLeft > 0)
            {
                --gainLeft;
                g = gainLeft == 0 ? gainTarget : g + gainStep;
            }
        }

        float env = 1.0f;
        if constexpr (shaped)
            env = context.fades.at(pos);
        if constexpr (ramps)
        {
            if (jumpLeft > 0)
            {
                const float glide = static_cast<float>(jumpLeft) * fadeJump / context.rampSamples;
                env = std::clamp(env + glide, 0.0f, 1.0f);
                --jumpLeft;
            }
        }

        const int k = static_cast<int>(pos);
        const auto f = static_cast<float>(pos - k);
        int next = k + 1;
        if constexpr (limitNext)
            next = std::min(next, std::max(lastReadable, k));

        float level = env * g;
        if constexpr (travel == Travel::once && shaped)
        {
            // Fade out over the last ramp before the region ends.
            const double remaining = (regionEnd - pos) / rate;
            level *= static_cast<float>(std::clamp(remaining / context.endFadeLength, 0.0, 1.0));
        }

        float v0 = (s0[k] + (s0[next] - s0[k]) * f) * level;
        float v1 = 0.0f;
        if constexpr (stereo)
            v1 = (s1[k] + (s1[next] - s1[k]) * f) * level;
        if constexpr (ramps)
        {
            if (crossfadeLeft > 0)
            {
                const float w = static_cast<float>(crossfadeLeft) / crossfadeDivisor;
                v0 = w * loopCrossfadeFrame[0] + (1.0f - w) * v0;
                if constexpr (stereo)
                    v1 = w * loopCrossfadeFrame[1] + (1.0f - w) * v1;
                --crossfadeLeft;
            }
        }

        bool stop = false;
        if constexpr (travel == Travel::loopForward)
        {
            phase += rate;
            if (phase >= context.loopLength)
            {
                phase = std::fmod(phase, context.loopLength);
                loopCrossfadeFrame = {v0, v1};
                crossfadeLeft = loopCrossfadeLength;
                stop = !ramps && crossfadeLeft > 0;
            }
            pos = std::min(context.regionEndBelow, regionStart + phase);
        }
        else if constexpr (travel == Travel::loopPingPong)
        {
            if (context.span > 0.0)
            {
                // fmod only on the wrap: below the doubled span it would return its argument.
                const double moved = phase + rate;
                phase = moved < context.twoSpan ? moved : std::fmod(moved, context.twoSpan);
                pos = phase <= context.span ? regionStart + phase : regionStart + context.twoSpan - phase;
            }
            else
            {
                pos = regionStart;
            }
        }
        else
        {
            pos += rate;
            if constexpr (mayEnd)
            {
                if (pos >= regionEnd)
                {
                    active = false;
                    stop = true;
                }
            }
        }

        const float src1 = stereo ? v1 : v0;
        float out0 = v0;
        float out1 = src1;
        [[maybe_unused]] float outRest = v0;
        if constexpr (ramps)
        {
            const float t = (releaseLeft > 0 && releaseLength > 0)
                                ? static_cast<float>(releaseLeft) / releaseDivisor
                                : 0.0f;
            out0 = (t * releaseFrame[0] + (1.0f - t) * v0) * m;
            out1 = (t * releaseFrame[1] + (1.0f - t) * src1) * m;
            outRest = (t * releaseFrame[1] + (1.0f - t) * v0) * m;
            if (releaseLeft > 0)
                --releaseLeft;
        }

        o0[i] += out0;
        last0 = out0;
        if (o1 != nullptr)
        {
            o1[i] += out1;
            last1 = out1;
        }
        if constexpr (ramps && shaped)
            for (int ch = 2; ch < outChannels; ++ch)
                context.out[ch][i] += outRest;

        if (stop)
            break;
    }

    position = pos;
    loopPhase = phase;
    gain = g;
    gainRampRemaining = gainLeft;
    fadeJumpRemaining = jumpLeft;
    loopCrossfadeRemaining = crossfadeLeft;
    releaseRemaining = releaseLeft;
    samplesPlayed += static_cast<std::uint64_t>(j);
    lastOutput = {last0, last1};
    if (!active && releaseRemaining == 0)
        lastOutput = {};
    return j;
}

// A flat one-shot run at rate 1 from a whole frame reads whole frames: the output is the source
// scaled by the gain, which the vector operations do.
int SampleVoice::renderFlatUnitRate(const RunContext& context, double stopAt, int from, int count)
{
    int n = count;
    const double room = std::ceil(stopAt - position);
    if (std::isfinite(room) && room < static_cast<double>(count))
        n = std::max(static_cast<int>(room), 0);
    while (n > 0 && position + static_cast<double>(n - 1) >= stopAt)
        --n;
    while (n < count && position + static_cast<double>(n) < stopAt)
        ++n;
    if (n == 0)
        return 0;

    const int k = static_cast<int>(position);
    const float* const s0 = context.source[0];
    const float* const s1 = context.source[1] != nullptr ? context.source[1] : s0;
    juce::FloatVectorOperations::addWithMultiply(context.out[0] + from, s0 + k, gain, n);
    if (context.outChannels > 1)
        juce::FloatVectorOperations::addWithMultiply(context.out[1] + from, s1 + k, gain, n);
    for (int ch = 2; ch < context.outChannels; ++ch)
        juce::FloatVectorOperations::addWithMultiply(context.out[ch] + from, s0 + k, gain, n);

    const int lastFrame = k + n - 1;
    lastOutput[0] = s0[lastFrame] * gain;
    if (context.outChannels > 1)
        lastOutput[1] = s1[lastFrame] * gain;
    position += static_cast<double>(n);
    samplesPlayed += static_cast<std::uint64_t>(n);
    return n;
}

int SampleVoice::renderRun(const RunContext& context, RunShape shape, RunWindow window, int from, int count)
{
    const bool stereo = context.source[1] != nullptr;
    const auto travel = mode == SamplePlaybackMode::loopForward    ? Travel::loopForward
                        : mode == SamplePlaybackMode::loopPingPong ? Travel::loopPingPong
                                                                   : Travel::once;
    if (!shape.shaped && !shape.ramps && travel == Travel::once && rate == 1.0 &&
        position == std::floor(position))
        return renderFlatUnitRate(context, window.above, from, count);

    // Every combination is its own loop, so that none of them tests at run time what it does not use.
    const auto pick = [&](auto channels) -> int
    {
        constexpr int c = decltype(channels)::value;
        const auto ofShape = [&](auto travelConstant) -> int
        {
            constexpr Travel t = decltype(travelConstant)::value;
            if (shape.ramps)
                return shape.shaped ? renderRunOf<c, t, true, true>(context, window, from, count)
                                    : renderRunOf<c, t, false, true>(context, window, from, count);
            return shape.shaped ? renderRunOf<c, t, true, false>(context, window, from, count)
                                : renderRunOf<c, t, false, false>(context, window, from, count);
        };
        switch (travel)
        {
        case Travel::loopForward:
            return ofShape(std::integral_constant<Travel, Travel::loopForward>{});
        case Travel::loopPingPong:
            return ofShape(std::integral_constant<Travel, Travel::loopPingPong>{});
        case Travel::once:
        default:
            return ofShape(std::integral_constant<Travel, Travel::once>{});
        }
    };
    return stereo ? pick(std::integral_constant<int, 2>{}) : pick(std::integral_constant<int, 1>{});
}

// The voice reads nothing (inactive, no asset, or its position past what the asset holds), and
// nothing changes that could make it read again within this call: only what remains of a release
// ramp sounds.
void SampleVoice::renderSilentVoice(const RunContext& context, int from, int count)
{
    const int tail = releaseLength > 0 ? std::min(count, releaseRemaining) : 0;
    const float divisor = static_cast<float>(releaseLength);
    for (int j = 0; j < tail; ++j)
    {
        const int i = from + j;
        const float m = context.gateLevel(i);
        const float t = static_cast<float>(releaseRemaining) / divisor;
        for (int ch = 0; ch < context.outChannels; ++ch)
        {
            const float value = t * releaseFrame[ch == 0 ? 0u : 1u] * m;
            context.out[ch][i] += value;
            if (ch < 2)
                lastOutput[static_cast<size_t>(ch)] = value;
        }
        --releaseRemaining;
    }
    if (tail < count)
        for (int ch = 0; ch < std::min(context.outChannels, 2); ++ch)
            lastOutput[static_cast<size_t>(ch)] = 0.0f;
    if (!active && releaseRemaining == 0)
        lastOutput = {};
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

    const bool readable = hasPlayableAudio(asset);
    const int frames = readable ? asset->getNumFrames() : 0;
    const bool stereoSource = readable && asset->getNumChannels() >= 2;
    const bool looping = isLooping(mode);
    const double span = std::max(regionEnd - regionStart - 1.0, 0.0);

    const RunContext context{
        buffer.getArrayOfWritePointers(), // also marks the buffer as not clear
        bufferChannels,
        {readable ? asset->audio.getReadPointer(0) : nullptr,
         stereoSource ? asset->audio.getReadPointer(1) : nullptr},
        static_cast<double>(frames),
        looping ? std::min(static_cast<int>(std::ceil(regionEnd)), frames) - 1 : frames - 1,
        largestBelow(regionEnd),
        regionEnd - regionStart,
        span,
        2.0 * span,
        FadeShape(regionStart, regionEnd, mode == SamplePlaybackMode::loopPingPong, fadeIn, fadeOut),
        static_cast<double>(std::max(releaseLength, 1)),
        gateEndSample != noGateEnd,
        gateEndSample,
        static_cast<float>(ramp)};

    const int rangeEnd = startSample + numSamples;
    const bool gateReached = gateEndSample < rangeEnd;
    const int end = gateReached ? gateEndSample : rangeEnd;
    // The gate ramp lowers the level from the sample after gateEnd - ramp on.
    const std::int64_t gateRampStart = context.gated ? static_cast<std::int64_t>(gateEndSample) - ramp + 1
                                                     : std::numeric_limits<std::int64_t>::max();
    constexpr double infinity = std::numeric_limits<double>::infinity();

    // Where the envelope is exactly 1 (no fade, and for a one-shot no end fade), with a margin that
    // keeps rounding out of it: between the fade-in and the fade-out (or a one-shot's end ramp). A
    // region of no length with a fade has an envelope of 0 throughout.
    double flatFrom = -infinity;
    double flatUntil = infinity;
    if (context.fades.length <= 0.0 && !context.fades.isFlat())
    {
        flatFrom = infinity;
        flatUntil = -infinity;
    }
    else
    {
        const double margin = 1e-9 * (std::abs(regionStart) + std::abs(regionEnd) + 1.0);
        if (context.fades.hasIn)
            flatFrom = regionStart + context.fades.inDenominator + margin;
        if (context.fades.hasOut)
            flatUntil = regionStart + (context.fades.length - context.fades.outDenominator) - margin;
        if (!looping)
            flatUntil = std::min({flatUntil, regionEnd - context.endFadeLength * rate * (1.0 + 1e-9) - margin,
                                  static_cast<double>(context.lastReadable)});
    }

    for (int i = startSample; i < end;)
    {
        // The position is also checked against this asset's length, so that an asset swapped under a
        // sounding note can never be read out of bounds.
        if (!(active && readable && regionEnd > position && position < context.frames))
        {
            renderSilentVoice(context, i, end - i);
            break;
        }

        const int remaining = end - i;
        const int transient =
            std::max({releaseRemaining, gainRampRemaining, fadeJumpRemaining, loopCrossfadeRemaining});
        RunShape shape;
        int count = 0;
        if (i >= gateRampStart)
        {
            shape.ramps = true;
            count = remaining;
        }
        else if (transient > 0)
        {
            shape.ramps = true;
            count = std::min(remaining, transient);
        }
        else
        {
            count = static_cast<int>(std::min<std::int64_t>(remaining, gateRampStart - i));
        }

        // A run stays on its side of the flat stretch's edges; a loop crosses them both ways.
        RunWindow window{-infinity, infinity};
        if (bufferChannels != 2)
        {
            // Only runs with ramps and envelopes write other than two output channels.
            shape = {true, true};
        }
        else if (position >= flatFrom && position < flatUntil)
        {
            window = {flatFrom, flatUntil};
        }
        else
        {
            shape.shaped = true;
            window = position < flatFrom ? RunWindow{-infinity, flatFrom} : RunWindow{flatUntil, infinity};
        }
        window.above = std::min(window.above, context.frames);
        const int done = renderRun(context, shape, window, i, count);
        jassert(done > 0);
        if (done <= 0)
            break; // cannot happen: every run starts below its stop position
        i += done;
    }

    if (gateReached)
        resetPlayback();
}

} // namespace velkora
