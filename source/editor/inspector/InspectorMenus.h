#pragma once

#include "engine/timing/TimingTables.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace velkora
{

// The inspector's SPEED menu: the speeds (ids 1 to 25, the base speed ticked), a separator, then the
// "MODULATION" section with "ADD MODULATOR" ("M1" to "M8", ids 1101 to 1108; a source already routed to
// SPEED ticked and disabled) and "CLEAR MODULATION" (1109, enabled only with a routed source).
juce::PopupMenu makeInspectorStepSpeedMenu(StepSpeed baseSpeed, std::uint8_t speedSources);

} // namespace velkora
