#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace velkora::editortest
{

// Sheets of the inspector's building blocks, for the screenshot states.
// Waveform views at 300 x 74: stereo whole and zoomed eight times with a highlighted region, fades and the
// play line; mono; region and envelope hidden.
std::unique_ptr<juce::Component> makeWaveformSheet();
// The idle hint line typing, holding with its cursor, and erasing.
std::unique_ptr<juce::Component> makeHintLineSheet();

} // namespace velkora::editortest
