#pragma once

// Shared by the button tests: one click through real input, and reading back what a button drew.
#include "editor/harness/Pixels.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <set>
#include <utility>

namespace velkora::editortest
{

// One click on the button in a window of its own: a mouse button with keys held, or the Return key when
// buttonFlag is 0. JUCE delivers Return's click in a posted message.
inline void clickOnce(juce::Button& button, int buttonFlag, int keys, int width = 40, int height = 40)
{
    ComponentWindow window(button, width, height);
    SyntheticInput input(window.window());
    input.holdKeys(juce::ModifierKeys(keys));
    if (buttonFlag != 0)
        input.click({width / 2, height / 2}, buttonFlag);
    else
    {
        button.grabKeyboardFocus();
        input.key(juce::KeyPress(juce::KeyPress::returnKey));
        runMessageLoopUntilPostedMarkerRuns();
    }
    input.holdKeys({});
}

// The pixels brighter than the threshold (in their brightest channel).
inline std::set<std::pair<int, int>> inkPixels(const Pixels& pixels, int width, int height,
                                               int threshold = 200)
{
    std::set<std::pair<int, int>> ink;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (pixels.brightnessAt(x, y) > threshold)
                ink.insert({x, y});
    return ink;
}

// The brightest opaque pixel of the area: the solid ink of a text drawn on a darker surface.
inline juce::Colour brightestIn(const Pixels& pixels, juce::Rectangle<int> area)
{
    juce::Colour best;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (pixels.at(x, y).getAlpha() == 255 &&
                pixels.at(x, y).getPerceivedBrightness() > best.getPerceivedBrightness())
                best = pixels.at(x, y);
    return best;
}

} // namespace velkora::editortest
