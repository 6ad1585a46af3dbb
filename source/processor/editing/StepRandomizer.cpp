/*
 * Supplies the parts of a step randomisation: a check of the raw arguments, the set of steps
 * covered, the notes allowed, and the drawn values. The functions share no state. Values are drawn
 * without regard to the step mask, so the value for a given step is the same whichever steps are
 * covered.
 */
#include "processor/editing/StepRandomizer.h"

#include "engine/steps/StepIndex.h"

#include <algorithm>

namespace velkora
{

namespace
{
// Changing any of these three constants changes the values that every seed gives.
constexpr std::uint64_t lcgMultiplier = 0x5DEECE66Dull;
constexpr std::uint64_t lcgIncrement = 11;
constexpr std::uint64_t lcgMask = (1ull << 48) - 1;

// Only the low 48 bits of the seed matter, since the first pick masks the rest away.
class StepValueGenerator
{
public:
    explicit StepValueGenerator(std::uint64_t seed) noexcept : state(seed) {}

    // A uniform choice of 0 to n - 1 from the generator's top 32 bits.
    std::uint32_t pick(std::uint32_t n) noexcept
    {
        // Wrapping modulo 2^64 and then masking is the same as reducing modulo 2^48.
        state = (state * lcgMultiplier + lcgIncrement) & lcgMask;
        // The low bits of a generator with a power-of-two modulus repeat quickly, so the lowest 16
        // are dropped.
        const auto r = static_cast<std::uint32_t>(state >> 16);
        // Scales r to the range without a division or a retry, so each pick advances the state
        // exactly once. With n = 128, r = 2^31 gives 64.
        return static_cast<std::uint32_t>((static_cast<std::uint64_t>(r) * n) >> 32);
    }

private:
    std::uint64_t state;
};
} // namespace

bool isValidStepRandomization(std::uint8_t kind, std::uint8_t scope, std::uint8_t constraint,
                              std::uint8_t range) noexcept
{
    if (kind > 6 || scope > 1 || constraint > 1 || range > 4)
        return false;
    const bool inScale = constraint == static_cast<std::uint8_t>(StepRandomizationConstraint::inScale);
    if (inScale && kind != static_cast<std::uint8_t>(StepParameterKind::note))
        return false;
    // A range other than 0 needs the scale constraint, which the test above has already tied to
    // notes.
    return range == 0 || inScale;
}

StepMask stepRandomizationMask(StepRandomizationScope scope, const StepMask& enabledSteps,
                               int patternLength) noexcept
{
    // The pattern length plays no part here, so enabled steps past its end stay in the mask.
    if (scope == StepRandomizationScope::activeSteps)
        return enabledSteps;
    StepMask mask;
    // A length of 0 or less counts as 1, so the mask is never empty.
    const int count = pageAlignedStepCount(std::clamp(patternLength, 1, stepsPerPattern));
    for (int step = 0; step < count; ++step)
        mask.add(step);
    return mask;
}

std::vector<std::uint32_t> scaleNoteCandidates(ScaleSelection scale, StepNoteRandomizationRange range,
                                               std::uint32_t trackNote)
{
    int low = 0;
    int high = 127;
    if (range >= 1 && range <= 4)
    {
        // The minimum is taken while still unsigned, so a huge track note becomes 127 and not a
        // negative number.
        const int note = static_cast<int>(std::min<std::uint32_t>(trackNote, 127));
        // The window is cut at the ends of the MIDI range, not shifted: note 60 with range 2 gives
        // 48 to 72, but note 3 with range 1 gives 0 to 9.
        low = std::max(0, note - 6 * range);
        high = std::min(127, note + 6 * range);
    }
    std::vector<std::uint32_t> candidates;
    for (int note = low; note <= high; ++note)
        if (isPitchClassInScale(scale, static_cast<std::uint8_t>(note % 12)))
            candidates.push_back(static_cast<std::uint32_t>(note));
    return candidates;
}

TrackStepModel::StepValues drawRandomStepValues(StepParameterKind kind,
                                                const std::vector<std::uint32_t>& candidates,
                                                std::uint64_t seed) noexcept
{
    StepValueGenerator generator(seed);
    TrackStepModel::StepValues values{};
    // Each kind takes one pick per step, which keeps the sequence in line with the step index.
    for (auto& value : values)
    {
        switch (kind)
        {
        case StepParameterKind::note:
            // An empty list falls back to all 128 notes, so the scale no longer limits the result.
            value = candidates.empty()
                        ? generator.pick(128)
                        : candidates[generator.pick(static_cast<std::uint32_t>(candidates.size()))];
            break;
        case StepParameterKind::length:
        case StepParameterKind::fadeIn:
        case StepParameterKind::fadeOut:
            // The argument of pick is exclusive, so this includes both 0 and 10000.
            value = generator.pick(10001);
            break;
        case StepParameterKind::velocity:
            // Shifted to 1 to 127, so a velocity of 0 is never drawn.
            value = generator.pick(127) + 1;
            break;
        case StepParameterKind::start:
            value = generator.pick(1000001);
            break;
        case StepParameterKind::probability:
            value = generator.pick(101);
            break;
        }
    }
    return values;
}

} // namespace velkora
