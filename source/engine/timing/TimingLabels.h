#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace velkora
{

// Texts of the sync indices. The plain forms are the saved values ("free" for -1), the display
// forms what the editor shows ("FREE" for -1, long dotted presets as plain fractions).
juce::String lengthPresetLabel(std::int32_t index);
juce::String lengthPresetDisplayLabel(std::int32_t index);
juce::String startSyncLabel(std::int32_t index);
juce::String startSyncDisplayLabel(std::int32_t index);
juce::String instrumentLengthLabel(std::int32_t entry);
juce::String instrumentLengthDisplayLabel(std::int32_t entry);

} // namespace velkora
