#pragma once

#include <array>
#include <cstdint>

namespace velkora
{

// The scale families, each a 12-bit pitch-class mask (bit k = k semitones above the root).
enum class ScaleFamily : std::uint8_t
{
    major = 0,
    naturalMinor,
    harmonicMinor,
    melodicMinorAscending,
    dorian,
    phrygian,
    lydian,
    mixolydian,
    locrian,
    majorPentatonic,
    minorPentatonic,
    blues,
    wholeTone,
    diminishedHalfWhole,
    diminishedWholeHalf,
    chromatic,
};

inline constexpr int scaleFamilyCount = 16;

struct ScaleFamilyInfo
{
    const char* name; // the text of the scale menus
    std::uint16_t pitchClassMask;
};

extern const std::array<ScaleFamilyInfo, scaleFamilyCount> scaleFamilyTable;

// A root pitch class (0 is C) and a scale family.
struct ScaleSelection
{
    std::uint8_t root = 0;
    ScaleFamily family = ScaleFamily::major;

    bool operator==(const ScaleSelection&) const = default;
};

// The stored form family * 12 + root + 1 (1 to 192; 0 stands for no scale); -1 when the root is
// above 11 or the family above 15.
int scaleMenuIndex(ScaleSelection selection) noexcept;

// Whether a pitch class 0 to 11 belongs to the scale; false for any invalid input.
bool isPitchClassInScale(ScaleSelection selection, std::uint8_t pitchClass) noexcept;

} // namespace velkora
