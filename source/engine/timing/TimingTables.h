#pragma once

#include <array>
#include <cstdint>

namespace velkora
{

// Step durations, from the longest ("4/1") to the shortest ("1/64"); D is dotted, T triplet.
enum class StepSpeed : std::uint8_t
{
    n4_1 = 0,
    n2_1D,
    n4_1T,
    n2_1,
    n1_1D,
    n2_1T,
    n1_1,
    n1_2D,
    n1_1T,
    n1_2,
    n1_4D,
    n1_2T,
    n1_4,
    n1_8D,
    n1_4T,
    n1_8,
    n1_16D,
    n1_8T,
    n1_16,
    n1_32D,
    n1_16T,
    n1_32,
    n1_64D,
    n1_32T,
    n1_64,
};

inline constexpr int stepSpeedCount = 25;
// The default step speed, and the one any value above the table stands for.
inline constexpr StepSpeed defaultStepSpeed = StepSpeed::n1_16;

enum class StepSpeedKind : std::uint8_t
{
    straight = 0,
    dotted = 1,
    triplet = 2,
};

struct StepSpeedInfo
{
    StepSpeed speed;
    const char* label; // the saved value and the menu text
    double beats;      // quarter notes per step
    StepSpeedKind kind;
};

extern const std::array<StepSpeedInfo, stepSpeedCount> stepSpeedTable;

constexpr bool isValidStepSpeed(StepSpeed speed) noexcept
{
    return static_cast<int>(speed) < stepSpeedCount;
}

// The speed itself, or the default for a value above the table.
constexpr StepSpeed sanitiseStepSpeed(StepSpeed speed) noexcept
{
    return isValidStepSpeed(speed) ? speed : defaultStepSpeed;
}

// The table row of a speed; a value above the table reads the default row.
const StepSpeedInfo& stepSpeedInfo(StepSpeed speed) noexcept;

// Length presets: the speed table's durations in ascending order (0 is "1/64", 24 is "4/1"), then
// whole four-beat bars (25 is five bars); -1 is free.
inline constexpr std::int32_t lastShortLengthPreset = 24;
// Start sync: -1 free, 0 the very start, n >= 1 the length preset n - 1.
// Instrument length ladder: six short entries below the shortest preset, then presets 0 to 24.
inline constexpr std::int32_t instrumentLengthLadderSize = 31;
inline constexpr std::int32_t shortInstrumentLengthCount = 6;

struct InstrumentLengthInfo
{
    double beats;
    const char* label;
};

extern const std::array<InstrumentLengthInfo, shortInstrumentLengthCount> shortInstrumentLengths;

// The stops of the long-length range in basis points of a step, ending with the unending length.
extern const std::array<std::int32_t, 114> longLengthLadder;

// 0 for -1; the preset's beats for 0 to 24 (other negatives read as 0); whole bars above 24.
double lengthPresetBeats(std::int32_t index) noexcept;
// lengthPresetBeats in seconds; a tempo that is not finite or not above 0 counts as 120 BPM.
double lengthPresetSeconds(std::int32_t index, double bpm) noexcept;
// The preset closest to a duration; of two equally close presets the shorter wins.
std::int32_t nearestLengthPreset(double seconds, double bpm) noexcept;
// The beats of a ladder entry; 0 for -1 and for any entry outside the ladder.
double instrumentLengthBeats(std::int32_t entry) noexcept;
bool isInstrumentLengthLongerThan(std::int32_t entry, double beats) noexcept;
// The largest ladder entry 1 to 30 not longer than the duration; 0 when none.
std::int32_t instrumentLengthIndexForBeats(double beats) noexcept;

} // namespace velkora
