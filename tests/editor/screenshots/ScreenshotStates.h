#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace velkora::editortest
{

// What one state keeps alive while it is captured, and the window to write as <state>.png. Any other
// window shown meanwhile (a call-out, a menu) is written as <state>-callout.png, the editor's help card
// as <state>-help.png.
class ScreenshotScene
{
public:
    virtual ~ScreenshotScene() = default;
    virtual juce::Component& window() = 0;
};

// One named state of the editor: a project, an editor size and what was done to it.
struct ScreenshotState
{
    juce::String name;
    std::function<std::unique_ptr<ScreenshotScene>()> build;
};

// Every state, in the order they are written. New states are added to this one list.
const std::vector<ScreenshotState>& screenshotStates();

} // namespace velkora::editortest
