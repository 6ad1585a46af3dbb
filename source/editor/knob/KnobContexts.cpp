/*
 * Replaces a knob menu context as a whole and reports whether that changed anything. Input is
 * brought to its stored form before it is compared. Two inputs that come to the same state
 * therefore count as no change and leave the revision alone.
 */
#include "editor/knob/KnobContexts.h"

#include <tuple>

namespace velkora
{

bool KnobLockContext::store(bool newHasLock, int newIdentity, std::uint64_t newSerial) noexcept
{
    const auto next = std::make_tuple(newHasLock, newIdentity, newSerial);
    if (std::tie(hasLock, identity, serial) == next)
        return false;
    std::tie(hasLock, identity, serial) = next;
    ++revision;
    return true;
}

bool KnobRandomizeContext::store(bool newOffered, int newIdentity, StepParameterKind newKind, int newScale,
                                 std::uint64_t newSerial) noexcept
{
    if (!isValidStepParameterKind(newKind))
    {
        newOffered = false;
        newKind = StepParameterKind::note;
    }
    // The top of the range is family 15 with root 11: 15 x 12 + 11 + 1 = 192.
    if (newKind != StepParameterKind::note || newScale < 1 || newScale > 192)
        newScale = 0;

    const auto next = std::make_tuple(newOffered, newIdentity, newSerial, newKind, newScale);
    if (std::tie(offered, identity, serial, kind, scale) == next)
        return false;
    std::tie(offered, identity, serial, kind, scale) = next;
    ++revision;
    return true;
}

bool KnobModulationContext::store(bool newOffered, int newIdentity, std::uint8_t newSourceMask,
                                  std::uint64_t newSerial) noexcept
{
    // The serial is still stored as given, so new content moves the revision even while nothing is
    // offered.
    if (!newOffered)
    {
        newIdentity = -1;
        newSourceMask = 0;
    }
    const auto next = std::make_tuple(newOffered, newIdentity, newSerial, newSourceMask);
    if (std::tie(offered, identity, serial, sourceMask) == next)
        return false;
    std::tie(offered, identity, serial, sourceMask) = next;
    ++revision;
    return true;
}

} // namespace velkora
