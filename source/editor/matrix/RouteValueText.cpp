/*
 * Turns modulation values into the texts of the matrix. The same number can be a note, a preset
 * index, basis points or decibels, so formatRouteDestinationValueText picks the reading from the
 * destination and the flags in RouteValueFormat. Most whole-number readings pass through
 * roundedInt and the unsigned-scale percentages through fixedText, which keep not-a-number, huge
 * values and negative zero out of the result. The functions share no mutable state and can be
 * called in any order.
 */
#include "editor/matrix/RouteValueText.h"

#include "editor/values/ValueText.h"
#include "engine/steps/StepTypes.h"
#include "engine/timing/TimingLabels.h"
#include "engine/timing/TimingTables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace velkora
{
namespace
{
// The value rounded as knobs round (halves to even), kept inside int; not-a-number reads 0.
int roundedInt(double value)
{
    // Tested first because std::clamp lets not-a-number through and converting it to int is
    // undefined.
    if (std::isnan(value))
        return 0;
    // Both int limits are exact as doubles, so clamping after rounding keeps the cast in range:
    // 1.0e12 gives 2147483647.
    constexpr auto low = static_cast<double>(std::numeric_limits<int>::min());
    constexpr auto high = static_cast<double>(std::numeric_limits<int>::max());
    return static_cast<int>(std::clamp(roundHalfEven(value), low, high));
}

// Fixed-point with exactly `decimals` decimals; a value that reads as zero carries no minus sign.
juce::String fixedText(double value, int decimals)
{
    // JUCE writes fixed-point numbers into a small stack buffer: keep the digits before the point few.
    auto text = juce::String(std::clamp(value, -1.0e12, 1.0e12), decimals);
    // With one decimal, -0.04 is written as "-0.0" and becomes "0.0". "-0.1" contains another
    // digit and keeps its sign.
    if (text.startsWithChar('-') && text.containsOnly("-0."))
        text = text.substring(1);
    return text;
}

// Indexed by the numeric value of ModulationDestination, so the order here must follow the enum.
const std::array<const char*, modulationDestinationCount> destinationNames{
    "NOTE", "LENGTH", "VELOCITY", "VOL", "PAN", "LOW CUT", "HIGH CUT",
    "TR LENGTH", "SPEED", "START", "FADE IN", "FADE OUT", "PROB"};

juce::String lengthText(double value, const RouteValueFormat& format)
{
    // The index flags come before the track kind, because an index must be looked up and not
    // scaled. Without a flag, 2500 on a sample track reads "25.0000%".
    if (format.lengthIsPresetIndex)
        return lengthPresetDisplayLabel(roundedInt(value));
    if (format.lengthIsLadderIndex)
        return instrumentLengthDisplayLabel(roundedInt(value));
    if (format.sampleTrack)
        return fixedText(value / 100.0, 4) + "%"; // basis points of the sample
    return formatStepLengthText(roundedInt(value));
}
} // namespace

juce::String modulationDestinationName(ModulationDestination destination)
{
    // A negative value turns into a very large unsigned index, so the single upper bound catches
    // both ends.
    const auto index = static_cast<std::size_t>(destination);
    return index < destinationNames.size() ? destinationNames[index] : "?";
}

juce::String formatRouteDestinationValueText(ModulationDestination destination, double value,
                                             const RouteValueFormat& format)
{
    using D = ModulationDestination;
    // There is no default case; a value outside the enum leaves the switch and gives the empty
    // string.
    switch (destination)
    {
    case D::NOTE:
        // On sample tracks note 60 is the unshifted pitch, so 67 reads "7 ST" and 55 reads "-5
        // ST".
        if (format.sampleTrack)
            return juce::String(roundedInt(value) - 60) + " ST";
        return formatNoteText(std::clamp(roundedInt(value), 0, 127));
    case D::LENGTH:
        return lengthText(value, format);
    case D::VELOCITY:
    case D::TRLENGTH:
        return juce::String(roundedInt(value));
    case D::VOLUME:
        return formatSignedValue(static_cast<float>(value)) + " dB";
    case D::PAN:
        return formatPanText(roundedInt(value));
    case D::LOWCUT:
        return formatCutoffText(StepToneKind::lowCut, value);
    case D::HIGHCUT:
        return formatCutoffText(StepToneKind::highCut, value);
    case D::SPEED:
        // The value is an index into the speeds. It is clamped before the cast so that a modulated
        // value past either end shows the nearest speed.
        return stepSpeedInfo(static_cast<StepSpeed>(std::clamp(roundedInt(value), 0, stepSpeedCount - 1))).label;
    case D::START:
        if (format.startIsSyncIndex)
            return startSyncDisplayLabel(roundedInt(value));
        // 1000000 is the whole sample, so 250000 reads "25.0000%".
        return fixedText(value / 10000.0, 4) + "%"; // millionths of the sample
    case D::FADEIN:
    case D::FADEOUT:
        // Fades arrive in hundredths of a percent: 1250 reads "12.5%".
        return fixedText(value / 100.0, 1) + "%";
    case D::PROBABILITY:
        return juce::String(roundedInt(value)) + "%";
    }
    return {};
}

juce::String formatRouteDestinationValue(ModulationDestination destination, double base, double modulated,
                                         const RouteValueFormat& format)
{
    return "BASE " + formatRouteDestinationValueText(destination, base, format) + "  >  " +
           formatRouteDestinationValueText(destination, modulated, format);
}

juce::String formatHostedRouteValue(float base, float modulated)
{
    return "BASE " + fixedText(static_cast<double>(base) * 100.0, 1) + "%  >  " +
           fixedText(static_cast<double>(modulated) * 100.0, 1) + "%";
}

juce::String formatPanText(int pan)
{
    if (pan == 0)
        return "CENTER";
    // Widened before taking the magnitude, because the lowest int has no positive counterpart in
    // int.
    const auto magnitude = std::abs(static_cast<long long>(pan));
    return (pan < 0 ? "L " : "R ") + juce::String(magnitude);
}

juce::String formatRouteAmountText(double amount)
{
    if (std::isnan(amount))
        amount = 0.0;
    // Snapping to the grid first keeps a tiny binary error from deciding a half. 0.125 stays
    // 0.125, becomes 12.5 and rounds away from zero to "+13%"; -0.125 gives "-13%".
    const auto onGrid = std::round(std::clamp(amount, -1.0, 1.0) * 1000.0) / 1000.0;
    const auto percent = static_cast<int>(std::round(onGrid * 100.0));
    // The threshold lies halfway between zero and the first grid step, 0.001. A minus sign comes
    // from the number itself.
    return (onGrid > 0.0005 ? "+" : "") + juce::String(percent) + "%";
}

} // namespace velkora
