// The sample voice's render: its envelopes and the runs of samples between the points where something
// changes. Kept apart from the rest of the voice so that the reference tools can link the old render in
// its place.
#include "engine/voice/SampleVoice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

// SSE2 is part of every x86-64 processor; elsewhere the flat one-shot run is the plain loop.
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VELKORA_VOICE_SSE2 1
#else
#define VELKORA_VOICE_SSE2 0
#endif

namespace velkora
{
namespace
{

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
    return endRun(j, last0, last1);
}

int SampleVoice::endRun(int rendered, float last0, float last1) noexcept
{
    samplesPlayed += static_cast<std::uint64_t>(rendered);
    lastOutput = {last0, last1};
    if (!active && releaseRemaining == 0)
        lastOutput = {};
    return rendered;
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

// A flat one-shot run at any rate: the level is the gain and the read position only moves up; when
// releasing, the release ramp of the previous note is the only ramp running (as after a note start)
// and lasts the whole run. Four samples at a time, the positions are summed one after the other as the
// per-sample loop sums them (so every one is the same double), and the frames, fractions,
// interpolation and release crossfade are worked out four lanes wide with the same operations in the
// same order: the result is the per-sample loop's, bit for bit.
template <int sourceChannels, bool releasing>
int SampleVoice::renderFlatOnce(const RunContext& context, double stopAt, int from, int count)
{
    constexpr bool stereo = sourceChannels == 2;
    const float* const s0 = context.source[0];
    const float* const s1 = stereo ? context.source[1] : nullptr;
    // Flat runs write the two channels of a stereo buffer.
    float* const o0 = context.out[0] + from;
    float* const o1 = context.out[1] + from;
    const float level = 1.0f * gain; // the envelope is 1
    const double step = rate;

    // The release crossfades from the frame the previous note ended on; no gate lowers it (the gate
    // level of an ungated voice is 1).
    const float releaseDivisor = static_cast<float>(releaseLength);
    const float release0 = releaseFrame[0];
    const float release1 = releaseFrame[1];
    constexpr float gateLevel = 1.0f;
    int releaseLeft = releaseRemaining;

    double pos = position;
    float last0 = lastOutput[0];
    float last1 = lastOutput[1];
    int j = 0;
#if VELKORA_VOICE_SSE2
    const __m128 levels = _mm_set1_ps(level);
    const auto crossfade = [releaseDivisor](__m128 value, float releaseFrom, int left)
    {
        const __m128 t = _mm_div_ps(_mm_cvtepi32_ps(_mm_set_epi32(left - 3, left - 2, left - 1, left)),
                                    _mm_set1_ps(releaseDivisor));
        const __m128 mixed = _mm_add_ps(_mm_mul_ps(t, _mm_set1_ps(releaseFrom)),
                                        _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), t), value));
        return _mm_mul_ps(mixed, _mm_set1_ps(gateLevel));
    };
    // Frames k and k + 1 of four reads, as the lower and the upper of each pair.
    const auto interpolate = [&levels](const float* source, int k0, int k1, int k2, int k3, __m128 fractions)
    {
        const __m128 first =
            _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(source + k0)),
                         reinterpret_cast<const __m64*>(source + k1));
        const __m128 second =
            _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(source + k2)),
                         reinterpret_cast<const __m64*>(source + k3));
        const __m128 lower = _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 upper = _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1));
        return _mm_mul_ps(_mm_add_ps(lower, _mm_mul_ps(_mm_sub_ps(upper, lower), fractions)), levels);
    };
    while (j + 4 <= count)
    {
        const double p0 = pos;
        const double p1 = p0 + step;
        const double p2 = p1 + step;
        const double p3 = p2 + step;
        // The positions only move up, so the fourth decides; anything else is left to the loop below.
        if (!(p3 < stopAt))
            break;
        if constexpr (releasing)
        {
            if (releaseLeft < 4)
                break;
        }
        pos = p3 + step;

        const __m128d lowPair = _mm_set_pd(p1, p0);
        const __m128d highPair = _mm_set_pd(p3, p2);
        const __m128i lowFrames = _mm_cvttpd_epi32(lowPair);
        const __m128i highFrames = _mm_cvttpd_epi32(highPair);
        const __m128 fractions =
            _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(lowPair, _mm_cvtepi32_pd(lowFrames))),
                          _mm_cvtpd_ps(_mm_sub_pd(highPair, _mm_cvtepi32_pd(highFrames))));
        const int k0 = _mm_cvtsi128_si32(lowFrames);
        const int k1 = _mm_cvtsi128_si32(_mm_srli_si128(lowFrames, 4));
        const int k2 = _mm_cvtsi128_si32(highFrames);
        const int k3 = _mm_cvtsi128_si32(_mm_srli_si128(highFrames, 4));

        __m128 v0 = interpolate(s0, k0, k1, k2, k3, fractions);
        __m128 v1 = v0;
        if constexpr (stereo)
            v1 = interpolate(s1, k0, k1, k2, k3, fractions);
        if constexpr (releasing)
        {
            v0 = crossfade(v0, release0, releaseLeft);
            v1 = crossfade(v1, release1, releaseLeft);
            releaseLeft -= 4;
        }
        _mm_storeu_ps(o0 + j, _mm_add_ps(_mm_loadu_ps(o0 + j), v0));
        _mm_storeu_ps(o1 + j, _mm_add_ps(_mm_loadu_ps(o1 + j), v1));
        last0 = _mm_cvtss_f32(_mm_shuffle_ps(v0, v0, _MM_SHUFFLE(3, 3, 3, 3)));
        last1 = _mm_cvtss_f32(_mm_shuffle_ps(v1, v1, _MM_SHUFFLE(3, 3, 3, 3)));
        j += 4;
    }
#endif
    for (; j < count; ++j)
    {
        if (pos >= stopAt)
            break;
        const int k = static_cast<int>(pos);
        const auto f = static_cast<float>(pos - k);
        float v0 = (s0[k] + (s0[k + 1] - s0[k]) * f) * level;
        float v1 = v0;
        if constexpr (stereo)
            v1 = (s1[k] + (s1[k + 1] - s1[k]) * f) * level;
        if constexpr (releasing)
        {
            const float t = (releaseLeft > 0 && releaseLength > 0)
                                ? static_cast<float>(releaseLeft) / releaseDivisor
                                : 0.0f;
            v0 = (t * release0 + (1.0f - t) * v0) * gateLevel;
            v1 = (t * release1 + (1.0f - t) * v1) * gateLevel;
            if (releaseLeft > 0)
                --releaseLeft;
        }
        pos += step;
        o0[j] += v0;
        o1[j] += v1;
        last0 = v0;
        last1 = v1;
    }

    position = pos;
    releaseRemaining = releaseLeft;
    return endRun(j, last0, last1);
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
    if (!shape.shaped && !shape.ramps && travel == Travel::once)
        return stereo ? renderFlatOnce<2, false>(context, window.above, from, count)
                      : renderFlatOnce<1, false>(context, window.above, from, count);
    // The run after a note start: only the release of the previous note ramps, to the run's end.
    if (!shape.shaped && travel == Travel::once && !context.gated && gainRampRemaining == 0 &&
        fadeJumpRemaining == 0 && loopCrossfadeRemaining == 0 && releaseLength > 0 &&
        releaseRemaining >= count)
        return stereo ? renderFlatOnce<2, true>(context, window.above, from, count)
                      : renderFlatOnce<1, true>(context, window.above, from, count);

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
    const int rangeEnd = startSample + numSamples;
    const bool gateReached = gateEndSample < rangeEnd;

    // A voice that reads nothing and has no release ramp left adds nothing. It leaves the buffer
    // untouched, so that the buffer stays marked clear for the mixer, and ends as a silent run would.
    if (!(active && readable && regionEnd > position && position < static_cast<double>(frames)) &&
        (releaseLength <= 0 || releaseRemaining <= 0))
    {
        for (std::size_t ch = 0; ch < static_cast<std::size_t>(std::min(bufferChannels, 2)); ++ch)
            lastOutput[ch] = 0.0f;
        if (!active && releaseRemaining == 0)
            lastOutput = {};
        if (gateReached)
            resetPlayback();
        return;
    }

    const bool stereoSource = readable && asset->getNumChannels() >= 2;
    const bool looping = isLooping(mode);
    const double span = std::max(regionEnd - regionStart - 1.0, 0.0);

    const RunContext context{
        buffer.getArrayOfWritePointers(), // also marks the buffer as not clear (it is written below)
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
