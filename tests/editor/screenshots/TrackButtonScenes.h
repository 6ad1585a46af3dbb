#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace velkora::editortest
{

// Sheets of the track rows' buttons, for the screenshot states.
// Every header button at its row size, plain, hovered, pressed, focused and disabled, in each of the states
// the row pushes into it (pages, solo and mute, the playback orders, the number's selection and latency
// dot, a long source name).
std::unique_ptr<juce::Component> makeTrackHeaderButtonSheet();
// Step buttons off and on, on a beat slot, in each surface state, disabled, and one with the focus outline.
std::unique_ptr<juce::Component> makeStepButtonSheet();

} // namespace velkora::editortest
