#pragma once

#include <juce_core/juce_core.h>

namespace velkora
{

// One parameter of a child's authoring instance as the runtime's parameter table names it.
struct AuthoringParameter
{
    // The parameter's stable id; empty for parameters that have none.
    juce::String parameterId;
    juce::String name;
    // Position in the authoring instance's parameter list.
    int index = 0;
    // Normalised, 0 to 1.
    float value = 0.0f;
    // The parameter is automatable and has a unique render counterpart: only such parameters can be
    // locked per step, modulated or captured.
    bool mapped = false;
};

} // namespace velkora
