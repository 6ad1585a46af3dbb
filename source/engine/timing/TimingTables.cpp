/*
 * Holds the duration tables and converts between their indices, beats and seconds. Length presets
 * read the step speed table backwards and go on as whole bars beyond it; the instrument ladder
 * puts its short entries in front of those presets. The searches from a duration back to an index
 * call the forward conversions, so both directions agree on the same values.
 */
#include "engine/timing/TimingTables.h"

#include <algorithm>
#include <cmath>

namespace velkora
{

// Rows must stay in the order of the StepSpeed values, which index them directly, and from longest
// to shortest, because the length presets mirror the index.
const std::array<StepSpeedInfo, stepSpeedCount> stepSpeedTable{{
    {StepSpeed::n4_1, "4/1", 16.0, StepSpeedKind::straight},
    {StepSpeed::n2_1D, "2/1D", 12.0, StepSpeedKind::dotted},
    {StepSpeed::n4_1T, "4/1T", 32.0 / 3.0, StepSpeedKind::triplet},
    {StepSpeed::n2_1, "2/1", 8.0, StepSpeedKind::straight},
    {StepSpeed::n1_1D, "1/1D", 6.0, StepSpeedKind::dotted},
    {StepSpeed::n2_1T, "2/1T", 16.0 / 3.0, StepSpeedKind::triplet},
    {StepSpeed::n1_1, "1/1", 4.0, StepSpeedKind::straight},
    {StepSpeed::n1_2D, "1/2D", 3.0, StepSpeedKind::dotted},
    {StepSpeed::n1_1T, "1/1T", 8.0 / 3.0, StepSpeedKind::triplet},
    {StepSpeed::n1_2, "1/2", 2.0, StepSpeedKind::straight},
    {StepSpeed::n1_4D, "1/4D", 3.0 / 2.0, StepSpeedKind::dotted},
    {StepSpeed::n1_2T, "1/2T", 4.0 / 3.0, StepSpeedKind::triplet},
    {StepSpeed::n1_4, "1/4", 1.0, StepSpeedKind::straight},
    {StepSpeed::n1_8D, "1/8D", 3.0 / 4.0, StepSpeedKind::dotted},
    {StepSpeed::n1_4T, "1/4T", 2.0 / 3.0, StepSpeedKind::triplet},
    {StepSpeed::n1_8, "1/8", 1.0 / 2.0, StepSpeedKind::straight},
    {StepSpeed::n1_16D, "1/16D", 3.0 / 8.0, StepSpeedKind::dotted},
    {StepSpeed::n1_8T, "1/8T", 1.0 / 3.0, StepSpeedKind::triplet},
    {StepSpeed::n1_16, "1/16", 1.0 / 4.0, StepSpeedKind::straight},
    {StepSpeed::n1_32D, "1/32D", 3.0 / 16.0, StepSpeedKind::dotted},
    {StepSpeed::n1_16T, "1/16T", 1.0 / 6.0, StepSpeedKind::triplet},
    {StepSpeed::n1_32, "1/32", 1.0 / 8.0, StepSpeedKind::straight},
    {StepSpeed::n1_64D, "1/64D", 3.0 / 32.0, StepSpeedKind::dotted},
    {StepSpeed::n1_32T, "1/32T", 1.0 / 12.0, StepSpeedKind::triplet},
    {StepSpeed::n1_64, "1/64", 1.0 / 16.0, StepSpeedKind::straight},
}};

// Ascending, and all shorter than preset 0 (1/16 beat), so that the whole ladder rises;
// instrumentLengthIndexForBeats relies on that.
const std::array<InstrumentLengthInfo, shortInstrumentLengthCount> shortInstrumentLengths{{
    {1.0 / 64.0, "1/256"},
    {1.0 / 48.0, "1/128T"},
    {3.0 / 128.0, "1/256D"},
    {1.0 / 32.0, "1/128"},
    {1.0 / 24.0, "1/64T"},
    {3.0 / 64.0, "1/128D"},
}};

namespace
{
// The size is 1 first stop + 7 bands of 16 + 1 closing value = 114. The first band steps by 625
// (10000, 10625 and so on to 20000), and the last ends at 1280000.
constexpr std::array<std::int32_t, 114> makeLongLengthLadder()
{
    std::array<std::int32_t, 114> ladder{};
    std::size_t next = 0;
    ladder[next++] = 10000;
    // Seven bands, each doubling the previous band's start in sixteen equal stops.
    for (std::int32_t bandStart = 10000; bandStart < 1280000; bandStart *= 2)
        for (std::int32_t stop = 1; stop <= 16; ++stop)
            ladder[next++] = bandStart + stop * bandStart / 16;
    ladder[next] = 1290000;
    return ladder;
}

double tempoOrDefault(double bpm) noexcept
{
    // Guards the divisions and products below against a zero, negative or non-finite tempo.
    return std::isfinite(bpm) && bpm > 0.0 ? bpm : 120.0;
}
} // namespace

const std::array<std::int32_t, 114> longLengthLadder = makeLongLengthLadder();

const StepSpeedInfo& stepSpeedInfo(StepSpeed speed) noexcept
{
    return stepSpeedTable[static_cast<std::size_t>(sanitiseStepSpeed(speed))];
}

double lengthPresetBeats(std::int32_t index) noexcept
{
    if (index == -1)
        return 0.0;
    // Index 25 gives (25 - 20) * 4 = 20 beats, one bar more than the 16 beats of preset 24.
    if (index > lastShortLengthPreset)
        return (static_cast<double>(index) - 20.0) * 4.0;
    const auto preset = std::max(index, 0);
    return stepSpeedTable[static_cast<std::size_t>(lastShortLengthPreset - preset)].beats;
}

double lengthPresetSeconds(std::int32_t index, double bpm) noexcept
{
    if (index == -1)
        return 0.0;
    return lengthPresetBeats(index) * 60.0 / tempoOrDefault(bpm);
}

std::int32_t nearestLengthPreset(double seconds, double bpm) noexcept
{
    // A negative or non-finite duration counts as 0 beats and ends up at preset 0.
    const double beats = std::isfinite(seconds) ? std::max(seconds, 0.0) * tempoOrDefault(bpm) / 60.0 : 0.0;

    if (beats > 16.0)
    {
        // Rounds to whole bars, halves upwards: 17 beats give 4 bars and so preset 24, 18 beats
        // give 5 bars and so index 25. The upper bound leaves room for adding 20 within 32 bits.
        const double bars = std::clamp(std::floor(beats / 4.0 + 0.5), 4.0, 2147483625.0);
        return bars == 4.0 ? lastShortLengthPreset : static_cast<std::int32_t>(bars) + 20;
    }

    // Two seconds at 120 BPM are 4 beats, which matches preset 18, "1/1", exactly.
    std::int32_t nearest = 0;
    double nearestDistance = std::abs(lengthPresetBeats(0) - beats);
    for (std::int32_t preset = 1; preset <= lastShortLengthPreset; ++preset)
    {
        const double distance = std::abs(lengthPresetBeats(preset) - beats);
        if (distance < nearestDistance) // strictly closer: of two equal ones the shorter stays
        {
            nearest = preset;
            nearestDistance = distance;
        }
    }
    return nearest;
}

double instrumentLengthBeats(std::int32_t entry) noexcept
{
    if (entry < 0 || entry >= instrumentLengthLadderSize)
        return 0.0;
    if (entry < shortInstrumentLengthCount)
        return shortInstrumentLengths[static_cast<std::size_t>(entry)].beats;
    return lengthPresetBeats(entry - shortInstrumentLengthCount);
}

bool isInstrumentLengthLongerThan(std::int32_t entry, double beats) noexcept
{
    // Free has no length to compare, so it is never longer, not even than a negative duration.
    if (entry == -1)
        return false;
    // The small margin keeps rounding in thirds of a beat from making equal lengths look
    // different.
    return instrumentLengthBeats(entry) > beats + 1e-9;
}

std::int32_t instrumentLengthIndexForBeats(double beats) noexcept
{
    // The ladder rises, so the first fit from the top is the longest: 0.25 beats stops at entry
    // 12, "1/16".
    for (std::int32_t entry = instrumentLengthLadderSize - 1; entry >= 1; --entry)
        if (instrumentLengthBeats(entry) <= beats + 1e-9)
            return entry;
    // Entry 0 is the fallback and is not compared, so a duration shorter than it, or NaN, also
    // ends here.
    return 0;
}

} // namespace velkora
