#pragma once

#include "engine/modulation/ModulationMath.h"
#include "engine/modulation/ModulationRoute.h"

#include <array>
#include <cstdint>

namespace velkora
{

// What the audio thread needs of the track routes for one block: the usable TRACK routes in list order,
// in fixed storage so that reading them never allocates.
struct RouteSnapshot
{
    struct Entry
    {
        std::int32_t id = 0;
        std::uint8_t source = 0;
        std::int32_t track = 0;
        ModulationDestination destination = ModulationDestination::NOTE;
        float amount = 0.0f;
    };

    std::uint64_t serial = 0;
    std::uint16_t count = 0;
    std::array<Entry, maxModulationRoutes> entries{};

    // Adds every usable entry, with its source's current value, to its track's accumulator. Entries naming
    // a source, track or destination outside the current ranges are skipped. accumulatorOf(track) gives the
    // ModulationAccumulator of a track index below trackCount.
    template <typename AccumulatorOf>
    void accumulate(const std::array<float, modulationSourceCount>& sourceValues, int trackCount,
                    AccumulatorOf&& accumulatorOf) const
    {
        for (std::size_t i = 0; i < count; ++i)
        {
            const auto& entry = entries[i];
            if (entry.source >= modulationSourceCount || entry.track < 0 || entry.track >= trackCount ||
                !isValidModulationDestination(entry.destination))
                continue;
            ModulationAccumulator& accumulator = accumulatorOf(entry.track);
            accumulateDestinationModulation(entry, sourceValues[entry.source], accumulator);
            accumulator.sourceBits[static_cast<std::size_t>(entry.destination)] |=
                static_cast<std::uint8_t>(1u << entry.source);
        }
    }
};

} // namespace velkora
