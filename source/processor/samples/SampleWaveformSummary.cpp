/*
 * Reduces a channel to minimum and maximum pairs by cutting it into adjoining runs of frames and
 * scanning each in turn. summariseChannel sets the bounds of a run and findFiniteRange scans it,
 * in blocks of four where SSE2 is available. A non-finite value ends the work early, with the
 * points before it already written.
 */
#include "processor/samples/SampleWaveformSummary.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velkora
{

bool findFiniteRange(const float* data, int count, SampleWaveform::Range& range) noexcept
{
    float minimum = data[0];
    float maximum = data[0];
    bool finite = true;
    int i = 0;
#if defined(__SSE2__)
    // Four lanes at a time; a lane whose magnitude is not below infinity (infinite or NaN) marks the
    // range invalid, so the lanes' minimum and maximum only matter for finite data.
    if (count >= 4)
    {
        const __m128 magnitudeMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        const __m128 infinity = _mm_set1_ps(INFINITY);
        __m128 low = _mm_loadu_ps(data);
        __m128 high = low;
        __m128 invalid = _mm_setzero_ps();
        for (; i + 4 <= count; i += 4)
        {
            const __m128 v = _mm_loadu_ps(data + i);
            low = _mm_min_ps(v, low);
            high = _mm_max_ps(v, high);
            // "Not less than" is also true for NaN, which a plain greater-or-equal would miss; the
            // mask drops the sign, so negative infinity counts too.
            invalid = _mm_or_ps(invalid, _mm_cmpnlt_ps(_mm_and_ps(v, magnitudeMask), infinity));
        }
        if (_mm_movemask_ps(invalid) != 0)
            return false;
        alignas(16) float lows[4];
        alignas(16) float highs[4];
        _mm_store_ps(lows, low);
        _mm_store_ps(highs, high);
        minimum = std::min({lows[0], lows[1], lows[2], lows[3]});
        maximum = std::max({highs[0], highs[1], highs[2], highs[3]});
    }
#endif
    // Takes what the blocks left: of 10 values, the last two. Without SSE2, or below four values,
    // it takes them all.
    for (; i < count; ++i)
    {
        const float v = data[i];
        // Tracked per value, because std::min and std::max keep the old result when v is NaN.
        finite = finite && std::isfinite(v);
        minimum = std::min(minimum, v);
        maximum = std::max(maximum, v);
    }
    if (!finite || !std::isfinite(minimum) || !std::isfinite(maximum))
        return false;
    range = {minimum, maximum};
    return true;
}

bool summariseChannel(const float* data, int frames, SampleWaveform::Range* points, int pointCount) noexcept
{
    const auto total = static_cast<std::int64_t>(frames);
    const auto count = static_cast<std::int64_t>(pointCount);
    // Point k begins at frame ceil(k x frames / points).
    std::int64_t begin = 0;
    for (std::int64_t k = 0; k < count; ++k)
    {
        // Rounds up in 64 bits, as the product can exceed an int. With 10 frames and 4 points the
        // ends are 3, 5, 8 and 10. No run is empty while pointCount is at most frames, and
        // findFiniteRange needs that to read data[0].
        const std::int64_t end = ((k + 1) * total + count - 1) / count;
        if (!findFiniteRange(data + begin, static_cast<int>(end - begin), points[k]))
            return false;
        begin = end;
    }
    return true;
}

} // namespace velkora
