#pragma once

#include "engine/modulation/ModulationMath.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace velkora
{

// The word a saved route uses for its destination: "NOTE" to "PROBABILITY"; empty for a value outside
// 0..12.
juce::String stateParameterName(ModulationDestination destination);

// The destination a saved word names in a document of the given schema version. Words added to the
// format later are not accepted from documents older than they are.
std::optional<ModulationDestination> parseStateParameterName(int schemaVersion, const juce::String& word);

// The matrix attribute that holds MOD source index 0..7: "source01BasisPoints" to "source08BasisPoints".
juce::String modulationSourceAttributeName(int sourceIndex);

// START, FADEIN and FADEOUT move what only a sample track has.
bool isSampleOnlyDestination(ModulationDestination destination) noexcept;

} // namespace velkora
