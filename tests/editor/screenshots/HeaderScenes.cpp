/*
 * Brings an open editor into the states of the header screenshots, mostly through its real
 * controls. Controls are looked up by component id and clicked with synthetic input. Functions
 * that open another window wait for it and throw on a timeout, so a capture can't go ahead without
 * it.
 */
#include "editor/screenshots/HeaderScenes.h"

#include "editor/harness/ComponentSearch.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>

#include <stdexcept>

namespace velkora::editortest
{
namespace
{
juce::Component& control(EditorWindow& window, const char* id)
{
    auto* found = findById(window.editor(), id);
    if (found == nullptr)
        throw std::runtime_error(std::string("No control ") + id);
    return *found;
}

// The pointer is placed and the window focused before the click, at the same point.
void clickOn(EditorWindow& window, const char* id)
{
    const auto at = centreInWindow(control(window, id));
    focusAndPointAt(window.editor(), at);
    SyntheticInput(window.editor()).click(at);
}
} // namespace

void setHeaderValues(EditorWindow& window)
{
    const struct
    {
        const char* id;
        double value;
    } values[]{{"modulation-source-1", 0.0},   {"modulation-source-2", 0.125}, {"modulation-source-3", 0.5},
               {"modulation-source-4", 1.0},   {"output", -60.0}};
    // A missing id throws, while a control that isn't a slider is skipped. Synchronous
    // notification means the listeners have run before the next knob is set.
    for (const auto& v : values)
        if (auto* knob = dynamic_cast<juce::Slider*>(&control(window, v.id)))
            knob->setValue(v.value, juce::sendNotificationSync);
}

void showPlayPending(EditorWindow& window)
{
    // The tick after this one restarts the blink at its lit phase; the editor's own timer stops, or it would
    // move the blink on to its dark phase while the picture is taken.
    window.editor().stopTimer();
    // Only marks the change as pending; the picture needs one more tick from the caller to show
    // it.
    window.processor().transportChangePending = true;
}

void switchToTriggerMode(EditorWindow& window)
{
    clickOn(window, "editor-play-mode");
}

void openScaleMenu(EditorWindow& window)
{
    clickOn(window, "global-scale");
    if (!runMessageLoopUntil([] { return findShownCallout() != nullptr; }, messageLoopEventTimeoutMs))
        throw std::runtime_error("The scale menu did not open");
    waitForFocusedCallout();
}

void showOutputHelpCard(EditorWindow& window)
{
    clickOn(window, "editor-help-toggle");
    const auto at = centreInWindow(control(window, "output"));
    // The pointer has to leave the help button for the knob, as the card appears only after it
    // rests there.
    pointAt(window.editor(), at);
    SyntheticInput(window.editor()).moveTo(at);
    auto* help = window.editor().getHelpWindow();
    if (!runMessageLoopUntil([help] { return help->isVisible(); }, messageLoopEventTimeoutMs))
        throw std::runtime_error("The OUTPUT card did not show");
}

} // namespace velkora::editortest
