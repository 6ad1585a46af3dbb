/*
 * Converts between knob travel, LENGTH values and cut frequencies. The LENGTH travel has two parts
 * that meet at one step: a linear part, then one spaced evenly by ladder index, however far apart
 * the stops lie. The forward mappings and the inverse must use the same travel shares, or a knob
 * would jump when its value is read back. The functions keep no state.
 */
#include "editor/inspector/InspectorValueRanges.h"

#include <algorithm>
#include <cmath>

namespace velkora
{
namespace
{
constexpr double firstTravelShare = 0.4;
constexpr double ladderTravelShare = 1.0 - firstTravelShare;
constexpr int lastLadderIndex = static_cast<int>(noteLengthLadder.size()) - 1; // 113

double ladderAt(int index) noexcept
{
    return static_cast<double>(noteLengthLadder[static_cast<std::size_t>(index)]);
}

// Index of the first stop not below the value (the ladder's size when none).
int firstStopAtLeast(double value) noexcept
{
    // The binary search relies on the ladder ascending: 10625 finds index 1, 10700 finds index 2.
    const auto it =
        std::lower_bound(noteLengthLadder.begin(), noteLengthLadder.end(), value,
                         [](std::int32_t stop, double v) { return static_cast<double>(stop) < v; });
    return static_cast<int>(it - noteLengthLadder.begin());
}

// Index of the first stop above the value.
int firstStopAbove(double value) noexcept
{
    const auto it =
        std::upper_bound(noteLengthLadder.begin(), noteLengthLadder.end(), value,
                         [](double v, std::int32_t stop) { return v < static_cast<double>(stop); });
    return static_cast<int>(it - noteLengthLadder.begin());
}

double clampPosition(double position) noexcept
{
    // std::clamp cannot bring NaN into range, so every non-finite position, +infinity included,
    // becomes 0.
    return std::isfinite(position) ? std::clamp(position, 0.0, 1.0) : 0.0;
}
} // namespace

double proportionToNoteLength(double position) noexcept
{
    const double p = clampPosition(position);
    if (p <= firstTravelShare)
        return p / firstTravelShare * oneStepLength;
    const double q = std::clamp((p - firstTravelShare) / ladderTravelShare, 0.0, 1.0);
    // Rounding to an index makes the upper travel land only on stops; position 1 gives index 113,
    // INF.
    return ladderAt(static_cast<int>(std::round(lastLadderIndex * q)));
}

double noteLengthToProportion(double value) noexcept
{
    const double v =
        std::isfinite(value) ? std::clamp(value, 0.0, static_cast<double>(infiniteNoteLength)) : 0.0;
    if (v <= oneStepLength)
        return v / oneStepLength * firstTravelShare;
    // v is above one step here, so i is at least 1 and i - 1 stays valid. For 20000, i is 16 and
    // the fraction 1, giving 0.4 + 0.6 * 16 / 113, about 0.485.
    const int i = std::min(firstStopAtLeast(v), lastLadderIndex);
    const double below = ladderAt(i - 1);
    const double fraction = (v - below) / (ladderAt(i) - below);
    return firstTravelShare + ladderTravelShare * ((i - 1) + fraction) / lastLadderIndex;
}

double snapNoteLength(double value) noexcept
{
    if (!std::isfinite(value))
        return 0.0;
    if (value <= oneStepLength)
        return std::round(std::max(value, 0.0));
    // The middle is 1285000; exactly there the comparison fails and INF wins.
    if (value > longestFiniteNoteLength)
        return infiniteNoteLength - value > value - longestFiniteNoteLength ? longestFiniteNoteLength
                                                                            : infiniteNoteLength;
    // A sixteenth is 625, so 10400 becomes 17 * 625 = 10625. The grid stays this fine above two
    // steps, where ladder stops lie further apart.
    constexpr double sixteenth = oneStepLength / 16.0;
    return std::round(value / sixteenth) * sixteenth;
}

juce::NormalisableRange<double> instrumentLengthRange()
{
    juce::NormalisableRange<double> range(
        0.0, infiniteNoteLength,
        [](double, double, double position) { return proportionToNoteLength(position); },
        [](double, double, double value) { return noteLengthToProportion(value); },
        [](double, double, double value) { return snapNoteLength(value); });
    range.interval = 1.0;
    return range;
}

double stepNoteLength(double value, int direction) noexcept
{
    // At exactly one step, down moves by a basis point (9999) but up goes to the next stop
    // (10625).
    if (value < oneStepLength || (value == oneStepLength && direction < 0))
        return value + direction;
    if (direction > 0)
    {
        const int above = firstStopAbove(value);
        return above > lastLadderIndex ? static_cast<double>(infiniteNoteLength) : ladderAt(above);
    }
    const int atLeast = firstStopAtLeast(value);
    return atLeast > 0 ? ladderAt(atLeast - 1) : static_cast<double>(oneStepLength);
}

double proportionToNoteLengthSteps(double position) noexcept
{
    const double p = clampPosition(position);
    if (p <= firstTravelShare)
        return p / firstTravelShare;
    const double m = lastLadderIndex * std::clamp((p - firstTravelShare) / ladderTravelShare, 0.0, 1.0);
    // Capping i at 112 keeps i + 1 on the ladder: at position 1, m - i is 1 and the result is 129
    // steps.
    const int i = std::min(static_cast<int>(std::floor(m)), lastLadderIndex - 1);
    return (ladderAt(i) + (ladderAt(i + 1) - ladderAt(i)) * (m - i)) / oneStepLength;
}

int instrumentLengthIndexToValue(int index, StepSpeed speed) noexcept
{
    if (index == -1)
        return oneStepLength;
    const double stepBeats = stepSpeedInfo(speed).beats; // a speed above the table reads the default row
    if (!(stepBeats > 0.0))
        return oneStepLength;
    // An entry of 1 beat at 0.25 beats per step gives 4 steps, 40000. The cap at 128 steps means
    // INF never comes out.
    const double steps = std::clamp(instrumentLengthBeats(index) / stepBeats, 0.0, 128.0);
    // Nearest-even, as every integer taken from a knob value.
    return static_cast<int>(std::nearbyint(steps * oneStepLength));
}

juce::NormalisableRange<double> makeCutoffRange()
{
    constexpr double low = 20.0, high = 20000.0;
    // Equal travel multiplies the frequency equally: halfway is 20 * sqrt(1000), about 632 Hz.
    // Clamping before the logarithm keeps zero and negative values out of it.
    juce::NormalisableRange<double> range(
        low, high, [](double s, double e, double position) { return s * std::pow(e / s, position); },
        [](double s, double e, double value)
        { return std::log(std::clamp(value, s, e) / s) / std::log(e / s); },
        [](double s, double e, double value) { return std::clamp(std::round(value), s, e); });
    range.interval = 1.0;
    return range;
}

int countSelectedSteps(const StepMask& mask) noexcept
{
    return mask.count();
}

} // namespace velkora
