#pragma once

#include "engine/steps/StepTypes.h"

#include <cstdint>

namespace velkora
{

// What a knob's parameter menu offers for the value under it, set by the knob's owner. Identity and
// serial are the owner's own tokens (the inspector uses track, step and parameter, and its content
// counter); only their changes matter. Each context counts a revision that grows by one whenever a
// setter stores anything different, so a menu choice made for older content can be told apart.

// Whether the value carries an internal parameter lock that the menu can clear.
struct KnobLockContext
{
    bool hasLock = false;
    int identity = -1;
    std::uint64_t serial = 0;
    std::uint64_t revision = 0;

    // Stores the fields; true when any of them changed (the revision then grew).
    bool store(bool newHasLock, int newIdentity, std::uint64_t newSerial) noexcept;
};

// Whether the menu offers randomising the value's step parameter, and whether in-scale choices apply.
struct KnobRandomizeContext
{
    bool offered = false;
    int identity = -1;
    std::uint64_t serial = 0;
    StepParameterKind kind = StepParameterKind::note;
    int scale = 0; // a scale's stored value (family x 12 + root + 1), 0 for none; only notes keep one
    std::uint64_t revision = 0;

    // A kind above 6 withdraws the offer; kinds other than the note store no scale, and a scale outside
    // 1 to 192 is stored as none. True when anything stored changed.
    bool store(bool newOffered, int newIdentity, StepParameterKind newKind, int newScale,
               std::uint64_t newSerial) noexcept;
};

// Whether the menu offers adding and clearing modulation, and which MOD sources already reach the value.
struct KnobModulationContext
{
    bool offered = false;
    int identity = -1;
    std::uint64_t serial = 0;
    std::uint8_t sourceMask = 0; // bit n: MOD n + 1 is routed to the value
    std::uint64_t revision = 0;

    // Without an offer, identity -1 and an empty mask are stored. True when anything stored changed.
    bool store(bool newOffered, int newIdentity, std::uint8_t newSourceMask, std::uint64_t newSerial) noexcept;
};

} // namespace velkora
