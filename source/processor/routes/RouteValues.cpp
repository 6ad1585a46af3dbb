/*
 * Works out the base and modulated values of track destinations and child parameters from a list
 * of routes. For a track, accumulateTrackRoutes sums the routes first, then routeDestinationValue
 * takes the sum of one destination and applies the range and scaling that destination needs. A
 * synced instrument LENGTH reads the SPEED sum as well, so the accumulator must hold all of the
 * track's routes and not just those of the destination shown. hostedRouteValue does without the
 * accumulator and sums the amounts per source. The functions keep no state between calls.
 */
#include "processor/routes/RouteValues.h"

#include "engine/steps/StepIndex.h"
#include "processor/routes/RouteTargets.h"

#include <algorithm>
#include <limits>

namespace velkora
{
namespace
{
// Slack for comparing beat lengths as doubles, so that an entry exactly as long as the limit is
// not rejected over a rounding error.
constexpr double ladderFitTolerance = 1e-9;
// A long synced note may last this many steps of the modulated speed.
constexpr double longLengthStepLimit = 128.0;

std::int32_t modulatedInt(std::int32_t value, const ModulationAccumulator& modulation,
                          ModulationDestination destination, std::int32_t min, std::int32_t max) noexcept
{
    return applyBipolarModulationInt(value, modulation.amountFor(destination), min, max,
                                     modulationDestinationFullScale(destination));
}

// Saturates instead of wrapping: 4294967295 becomes 2147483647, not -1.
std::int32_t asSigned(std::uint32_t value) noexcept
{
    return static_cast<std::int32_t>(
        std::min<std::uint32_t>(value, std::numeric_limits<std::int32_t>::max()));
}

void setValues(RouteDestinationValue& value, double base, double modulated) noexcept
{
    value.base = base;
    value.modulated = modulated;
}

// A synced instrument length: only an entry no longer than a step follows the LENGTH modulation, and
// the shown entry is the longest, from the moved one down, that the modulated step speed still holds.
std::int32_t modulatedLadderIndex(std::int32_t index, std::int32_t storedSpeed,
                                  const ModulationAccumulator& modulation) noexcept
{
    // Clamped before the cast, so that a stored -5 or 300 reaches sanitiseStepSpeed as 0 or 255.
    const auto speed = sanitiseStepSpeed(static_cast<StepSpeed>(std::clamp(storedSpeed, 0, 255)));
    // Measured against the unmodulated speed, so an entry does not change between short and long
    // while SPEED modulation moves.
    const bool isLong = isInstrumentLengthLongerThan(index, stepSpeedInfo(speed).beats);
    const auto moved =
        isLong ? index
               : modulateInstrumentLengthIndex(index, modulation.amountFor(ModulationDestination::LENGTH));
    const auto modulatedSpeed = modulateStepSpeed(speed, modulation.amountFor(ModulationDestination::SPEED));
    // With a modulated step of 0.25 beats, a short entry may last 0.25 beats and a long one 0.25 *
    // 128 = 32 beats.
    const double limit =
        stepSpeedInfo(modulatedSpeed).beats * (isLong ? longLengthStepLimit : 1.0) + ladderFitTolerance;
    // Index 0 is never measured. It is the result when no higher entry fits, even if it exceeds
    // the limit itself.
    for (std::int32_t candidate = moved; candidate > 0; --candidate)
        if (instrumentLengthBeats(candidate) <= limit)
            return candidate;
    return 0;
}

void fillLength(RouteDestinationValue& value, const TrackDestinationBases& bases,
                const ModulationAccumulator& modulation) noexcept
{
    const float amount = modulation.amountFor(ModulationDestination::LENGTH);
    // A lengthSync of -1 means a free length; any other value is an index, and the flag set below
    // tells the reader which table it belongs to.
    if (bases.lengthSync != -1)
    {
        if (bases.isSampleTrack)
        {
            value.lengthIsPresetIndex = true;
            setValues(value, bases.lengthSync, modulateLengthPresetIndex(bases.lengthSync, amount));
        }
        else
        {
            value.lengthIsLadderIndex = true;
            setValues(value, bases.lengthSync,
                      modulatedLadderIndex(bases.lengthSync, bases.stepSpeed, modulation));
        }
        return;
    }
    if (bases.isSampleTrack)
    {
        const auto fine = asSigned(bases.lengthFine);
        // lengthFine counts hundredths of a basis point. The modulation works at that resolution
        // and the division comes last, so a stored 123456 is shown as 1234.56.
        setValues(value, fine / 100.0, applyLengthModulation(fine, amount) / 100.0);
        return;
    }
    const auto basisPoints = asSigned(bases.lengthBasisPoints);
    // A free length above 10000 is shown unmodulated: 15000 stays 15000, where the range 0 to
    // 10000 would cut it down even with no route at all.
    setValues(value, basisPoints,
              basisPoints <= 10000
                  ? modulatedInt(basisPoints, modulation, ModulationDestination::LENGTH, 0, 10000)
                  : basisPoints);
}
} // namespace

ModulationAccumulator accumulateTrackRoutes(const std::vector<ModulationRoute>& routes, int track,
                                            const std::array<float, modulationSourceCount>& sources)
{
    ModulationAccumulator accumulator;
    for (const auto& route : routes)
    {
        // The source and destination checks must come before the lines below, which use both as
        // array indices.
        if (route.track != track || route.targetKind != ModulationTargetKind::trackDestination ||
            route.bypassed || route.source >= modulationSourceCount ||
            !isValidModulationDestination(route.destination))
            continue;
        accumulateDestinationModulation(route, sources[route.source], accumulator);
        // The bit is set whatever the amount or the source's current value, so a route at 0 still
        // counts as contributing. Source 2 sets bit value 4.
        accumulator.sourceBits[static_cast<std::size_t>(route.destination)] |=
            static_cast<std::uint8_t>(1u << route.source);
    }
    return accumulator;
}

RouteDestinationValue routeDestinationValue(const TrackDestinationBases& bases,
                                            ModulationDestination destination,
                                            const ModulationAccumulator& modulation)
{
    RouteDestinationValue value;
    // Returns before the destination is used as an index; valid is still false here.
    if (!isValidModulationDestination(destination))
        return value;
    value.valid = true;
    // For LENGTH these bits name only the LENGTH routes, although SPEED routes can shift a synced
    // instrument length too.
    value.sourceBits = modulation.sourceBits[static_cast<std::size_t>(destination)];

    using D = ModulationDestination;
    switch (destination)
    {
    case D::NOTE:
        setValues(value, bases.note, modulatedInt(bases.note, modulation, destination, 0, 127));
        break;
    case D::LENGTH:
        fillLength(value, bases, modulation);
        break;
    case D::VELOCITY:
        // The floor is 1, since a MIDI note-on with velocity 0 means note-off.
        setValues(value, bases.velocity, modulatedInt(bases.velocity, modulation, destination, 1, 127));
        break;
    case D::VOLUME:
        setValues(value, bases.volumeDecibels,
                  applyScaledBipolarModulation(bases.volumeDecibels, modulation.amountFor(destination),
                                               -24.0f, 24.0f, modulationDestinationFullScale(destination)));
        break;
    case D::PAN:
        setValues(value, bases.pan, modulatedInt(bases.pan, modulation, destination, -100, 100));
        break;
    case D::LOWCUT:
    case D::HIGHCUT:
    {
        const auto hz = destination == D::LOWCUT ? bases.lowCutHz : bases.highCutHz;
        setValues(value, hz,
                  applyLogBipolarModulationInt(hz, modulation.amountFor(destination), 20, 20000,
                                               modulationDestinationFullScale(destination)));
        break;
    }
    case D::TRLENGTH:
        // The upper bound comes from the track's own length, so modulation can lengthen the
        // pattern only up to its page-aligned count.
        setValues(value, bases.patternLength,
                  modulatedInt(bases.patternLength, modulation, destination, 1,
                               pageAlignedStepCount(bases.patternLength)));
        break;
    case D::SPEED:
    {
        const auto speed = sanitiseStepSpeed(static_cast<StepSpeed>(std::clamp(bases.stepSpeed, 0, 255)));
        // The base is the stored number as it is, while the modulated value starts from the
        // clamped and sanitised speed.
        setValues(value, bases.stepSpeed,
                  static_cast<int>(modulateStepSpeed(speed, modulation.amountFor(destination))));
        break;
    }
    case D::START:
        // An instrument track takes the free start below even when startSync is set.
        if (bases.isSampleTrack && bases.startSync != -1)
        {
            value.startIsSyncIndex = true;
            setValues(value, bases.startSync,
                      modulateStartSyncIndex(bases.startSync, modulation.amountFor(destination)));
        }
        else
        {
            const auto start = asSigned(bases.startMillionths);
            setValues(value, start, modulatedInt(start, modulation, destination, 0, 1000000));
        }
        break;
    case D::FADEIN:
    case D::FADEOUT:
    {
        const auto fade =
            asSigned(destination == D::FADEIN ? bases.fadeInBasisPoints : bases.fadeOutBasisPoints);
        setValues(value, fade, modulatedInt(fade, modulation, destination, 0, 10000));
        break;
    }
    case D::PROBABILITY:
        setValues(value, bases.probability, modulatedInt(bases.probability, modulation, destination, 0, 100));
        break;
    }
    return value;
}

HostedRouteValue hostedRouteValue(const HostedModulationCatalog& catalog,
                                  const HostedParameterIdentity& identity,
                                  const std::vector<ModulationRoute>& routes, int track,
                                  const std::array<float, modulationSourceCount>& sources)
{
    HostedRouteValue value;
    if (!catalog.description.has_value())
        return value;
    const auto parameter =
        std::find_if(catalog.parameters.begin(), catalog.parameters.end(),
                     [&](const HostedModulationParameterInfo& info)
                     {
                         // Builds a full identity for each catalog parameter, so that the catalog
                         // and the routes below are matched by the same isSameParameter test.
                         return makeHostedParameterIdentity(*catalog.description, info.parameterId, info.name)
                             .isSameParameter(identity);
                     });
    if (parameter == catalog.parameters.end())
        return value;

    std::array<float, modulationSourceCount> sums{};
    for (const auto& route : routes)
    {
        if (route.targetKind != ModulationTargetKind::hostedParameter || route.bypassed ||
            route.track != track || route.source >= modulationSourceCount ||
            !route.identity.isSameParameter(identity))
            continue;
        // Amounts add up per source, so routes of 0.5 and -0.2 from one source act as a single
        // 0.3. The source values come in only with the final call.
        sums[route.source] += route.amount;
        value.sourceBits |= static_cast<std::uint8_t>(1u << route.source);
    }
    // The parameter exists, so the record is valid even when no route matched and the sums are all
    // zero.
    value.valid = true;
    value.base = parameter->value;
    value.modulated = modulateHostedParameterValue(parameter->value, sums, sources, false);
    return value;
}

} // namespace velkora
