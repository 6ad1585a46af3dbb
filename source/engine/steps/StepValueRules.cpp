/*
 * Stateless range checks for the step model's values, used by its setters before they store
 * anything. Each parameter has one plain range except the length, whose allowed values depend on
 * its size.
 */
#include "engine/steps/StepValueRules.h"

namespace velkora
{

bool isValidStepIndex(std::uint32_t step) noexcept
{
    return step <= 255;
}

bool isValidStepNote(std::uint32_t note) noexcept
{
    return note <= 127;
}

bool isValidLengthBasisPoints(std::uint32_t basisPoints) noexcept
{
    if (basisPoints <= oneStepBasisPoints)
        return true;
    // 625 basis points are 1/16 of a step, so 10625 passes and 10700 does not.
    if (basisPoints <= maxFiniteLengthBasisPoints)
        return basisPoints % 625 == 0;
    return basisPoints == infiniteLengthBasisPoints;
}

bool isValidLengthFine(std::uint32_t fine) noexcept
{
    return fine <= maxLengthFine;
}

bool isValidLengthParts(std::uint32_t whole, std::uint32_t sub) noexcept
{
    if (sub > 99)
        return false;
    // Testing the size first keeps the product small enough for 32 bits. 10000 with sub 0 gives
    // exactly 1000000 and passes; sub 1 fails. Longer lengths have no sub digits.
    if (whole <= oneStepBasisPoints)
        return whole * 100 + sub <= maxLengthFine;
    return sub == 0 && isValidLengthBasisPoints(whole);
}

bool isValidStepVelocity(std::uint32_t velocity) noexcept
{
    return velocity >= 1 && velocity <= 127;
}

bool isValidStepProbability(std::uint32_t percent) noexcept
{
    return percent <= 100;
}

bool isValidStartMillionths(std::uint32_t millionths) noexcept
{
    return millionths <= 1000000;
}

bool isValidFadeBasisPoints(std::uint32_t basisPoints) noexcept
{
    return basisPoints <= 10000;
}

bool isValidCutHz(std::uint32_t hz) noexcept
{
    return hz >= 20 && hz <= 20000;
}

bool isValidLengthSyncIndex(std::int32_t index) noexcept
{
    return index >= -1 && index <= maxLengthSyncIndex;
}

bool isValidStartSyncIndex(std::int32_t index) noexcept
{
    return index >= -1 && index <= maxStartSyncIndex;
}

bool isValidSamplePlaybackMode(SamplePlaybackMode mode) noexcept
{
    return static_cast<std::uint8_t>(mode) <= 3;
}

} // namespace velkora
