#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace velkora::editortest
{

// Sheets that show the look-and-feel by itself, for the screenshot states.
// Text buttons in every surface state, with and without each drawing property, focused and disabled.
std::unique_ptr<juce::Component> makeButtonSheet();
// Help cards: a title with a body, one paragraph, and the STEP card on a screen too short for it.
std::unique_ptr<juce::Component> makeHelpCardSheet();
// The pixel font at heights 9 to 19, kerning 0 and 0.04, beside the fallback font.
std::unique_ptr<juce::Component> makeFontSheet();

} // namespace velkora::editortest
