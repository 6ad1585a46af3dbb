#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace velkora
{

// What a synth-parameter learn shows on the route rows: the route it runs for (0 when idle), whether it
// runs, whether it holds a candidate parameter and that candidate's label ("TR 2 / SYNTH / CUTOFF").
struct ModulationLearnDisplayState
{
    std::int32_t routeId = 0;
    bool active = false;
    bool hasCandidate = false;
    juce::String label;

    bool operator==(const ModulationLearnDisplayState&) const = default;
};

} // namespace velkora
