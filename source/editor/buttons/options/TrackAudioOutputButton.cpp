/*
 * Shows which bus a track plays to and reports plain clicks, leaving the choice of bus to the
 * owner. setOutput stores the bus and its availability; the name from outputName then feeds both
 * the painted text and what updateTexts builds. A new choice shows up once the owner calls
 * setOutput again.
 */
#include "editor/buttons/options/TrackAudioOutputButton.h"

#include "editor/buttons/drawing/ButtonDrawing.h"
#include "editor/buttons/options/OptionButtonActions.h"
#include "editor/lookandfeel/LookAndFeel.h"

#include <algorithm>

namespace velkora
{
namespace
{
constexpr int textInsetX = 6;
}

TrackAudioOutputButton::TrackAudioOutputButton() : juce::Button("Track audio output")
{
    setClickingTogglesState(false);
    setToggleable(false);
    setWantsKeyboardFocus(true);
    setMouseClickGrabsKeyboardFocus(false);
    // setOutput(0, false) matches the defaults and returns early, so the first texts have to come
    // from here.
    updateTexts();
}

void TrackAudioOutputButton::setOutput(int newBus, bool newAvailable)
{
    // Clamped before the comparison: -1 equals a stored 0 and counts as no change of bus.
    newBus = std::max(newBus, 0);
    if (newBus == bus && newAvailable == available)
        return;
    bus = newBus;
    available = newAvailable;
    updateTexts();
    repaint();
    // Comes last, because updateTexts has to set the new title before it is announced.
    announceTitleChange(*this);
}

juce::String TrackAudioOutputButton::outputName() const
{
    return bus == 0 ? juce::String("MAIN") : "OUT " + juce::String(bus);
}

juce::String TrackAudioOutputButton::getShownText() const
{
    return available ? outputName() : outputName() + " !";
}

void TrackAudioOutputButton::updateTexts()
{
    const auto name = outputName();
    const juce::String unavailable = available ? "" : "; unavailable";
    setTitle("Track audio output: " + name + unavailable);
    setDescription("Audio output bus for the selected track; press to choose an output" + unavailable);
    setTooltip("OUTPUT: " + name + (available ? "" : " (unavailable)") + " (click to choose)");
}

void TrackAudioOutputButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    paintOptionTextButton(g, *this, getShownText(),
                          available ? LookAndFeel::textColour() : LookAndFeel::dimTextColour(), textInsetX,
                          highlighted, down);
}

void TrackAudioOutputButton::clicked(const juce::ModifierKeys& modifiers)
{
    // Other clicks are dropped here. Availability is not asked, so another output can be requested
    // while the current one is unavailable.
    if (onOutputClick && isPlainOptionClick(modifiers))
        onOutputClick();
}

} // namespace velkora
