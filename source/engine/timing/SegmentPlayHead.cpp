/*
 * Copies a host position and moves its times forward by an offset, all in the constructor, so
 * getPosition only hands out the stored result. A sample, seconds or nanosecond time the host left
 * out stays unset.
 */
#include "engine/timing/SegmentPlayHead.h"

#include "hosting/audio/MusicalPositionAdvance.h"

#include <cmath>
#include <limits>

namespace velkora
{
namespace
{

std::uint64_t addNanosecondsSaturating(std::uint64_t hostTime, double seconds) noexcept
{
    constexpr auto maxValue = std::numeric_limits<std::uint64_t>::max();
    const double nanoseconds = std::round(seconds * 1.0e9);
    // The negated test also catches NaN.
    if (!(nanoseconds > 0.0))
        return hostTime;
    // The limit is 2^64; converting a double that large to the integer type would be undefined.
    if (nanoseconds >= 18446744073709551616.0)
        return maxValue;
    const auto add = static_cast<std::uint64_t>(nanoseconds);
    return add > maxValue - hostTime ? maxValue : hostTime + add;
}

} // namespace

SegmentPlayHead::SegmentPlayHead(const juce::AudioPlayHead::PositionInfo& source, int offsetSamples,
                                 double sampleRate)
    : position(source)
{
    // Without an offset or a rate above 0 (NaN fails too) the position stays the host's own.
    if (offsetSamples < 1 || !(sampleRate > 0.0))
        return;

    if (const auto samples = position.getTimeInSamples())
        position.setTimeInSamples(*samples + offsetSamples);

    const double dt = offsetSamples / sampleRate;
    if (const auto seconds = position.getTimeInSeconds())
        position.setTimeInSeconds(*seconds + dt);
    if (const auto hostTime = position.getHostTimeNs())
        position.setHostTimeNs(addNanosecondsSaturating(*hostTime, dt));

    position = withMusicalTimeAdvanced(position, dt, false);
}

} // namespace velkora
