#include "engine/timing/SegmentPlayHead.h"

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
    if (!(nanoseconds > 0.0))
        return hostTime;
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
    if (offsetSamples < 1 || !(sampleRate > 0.0))
        return;

    if (const auto samples = position.getTimeInSamples())
        position.setTimeInSamples(*samples + offsetSamples);

    const double dt = offsetSamples / sampleRate;
    if (const auto seconds = position.getTimeInSeconds())
        position.setTimeInSeconds(*seconds + dt);
    if (const auto hostTime = position.getHostTimeNs())
        position.setHostTimeNs(addNanosecondsSaturating(*hostTime, dt));

    const auto bpm = position.getBpm();
    const auto ppq = position.getPpqPosition();
    if (!bpm || !ppq || !std::isfinite(*bpm) || *bpm <= 0.0)
        return;

    const double newPpq = *ppq + *bpm * dt / 60.0;
    position.setPpqPosition(newPpq);

    const auto signature = position.getTimeSignature();
    const auto lastBarStart = position.getPpqPositionOfLastBarStart();
    if (!signature || !lastBarStart || signature->numerator <= 0 || signature->denominator <= 0)
        return;

    const double barLength = signature->numerator * 4.0 / signature->denominator;
    if (!std::isfinite(barLength) || barLength <= 0.0)
        return;

    const double bars = std::floor((newPpq - *lastBarStart) / barLength + 1e-10);
    // Only whole bar counts that fit a 64-bit integer move the bar fields.
    if (!std::isfinite(bars) || std::abs(bars) >= 9.2e18 || bars == 0.0)
        return;

    const auto wholeBars = static_cast<std::int64_t>(bars);
    position.setPpqPositionOfLastBarStart(*lastBarStart + static_cast<double>(wholeBars) * barLength);
    if (const auto barCount = position.getBarCount())
        position.setBarCount(*barCount + wholeBars);
}

} // namespace velkora
