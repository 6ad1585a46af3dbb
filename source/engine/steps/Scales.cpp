/*
 * Holds the scale table and answers two questions about a root and family, its menu number and
 * whether a pitch class belongs to it, after checking both for range.
 */
#include "engine/steps/Scales.h"

namespace velkora
{

// Indexed by the ScaleFamily value, so the rows must keep the order of the enum.
const std::array<ScaleFamilyInfo, scaleFamilyCount> scaleFamilyTable{{
    {"MAJOR", 0xAB5},
    {"NATURAL MINOR", 0x5AD},
    {"HARMONIC MINOR", 0x9AD},
    {"MELODIC MINOR ASC", 0xAAD},
    {"DORIAN", 0x6AD},
    {"PHRYGIAN", 0x5AB},
    {"LYDIAN", 0xAD5},
    {"MIXOLYDIAN", 0x6B5},
    {"LOCRIAN", 0x56B},
    {"MAJOR PENTATONIC", 0x295},
    {"MINOR PENTATONIC", 0x4A9},
    {"BLUES", 0x4E9},
    {"WHOLE TONE", 0x555},
    {"DIMINISHED H-W", 0x6DB},
    {"DIMINISHED W-H", 0xB6D},
    {"CHROMATIC", 0xFFF},
}};

namespace
{
bool isValidSelection(ScaleSelection selection) noexcept
{
    return selection.root <= 11 && static_cast<int>(selection.family) < scaleFamilyCount;
}
} // namespace

int scaleMenuIndex(ScaleSelection selection) noexcept
{
    if (!isValidSelection(selection))
        return -1;
    // Root 2 of family 4 gives 4 * 12 + 2 + 1 = 51.
    return static_cast<int>(selection.family) * 12 + selection.root + 1;
}

bool isPitchClassInScale(ScaleSelection selection, std::uint8_t pitchClass) noexcept
{
    if (!isValidSelection(selection) || pitchClass >= 12)
        return false;
    // Adding 12 keeps the remainder from going negative: pitch class 0 over root 2 gives interval
    // 10.
    const int interval = (pitchClass - selection.root + 12) % 12;
    const auto mask = scaleFamilyTable[static_cast<std::size_t>(selection.family)].pitchClassMask;
    return ((mask >> interval) & 1u) != 0;
}

} // namespace velkora
