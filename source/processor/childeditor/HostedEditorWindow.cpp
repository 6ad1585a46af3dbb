#include "processor/childeditor/HostedEditorWindow.h"

#include <algorithm>

namespace velkora
{

namespace
{
// Every showing re-centres the window with at least this size; the user may make it smaller afterwards.
constexpr int minimumShownWidth = 320;
constexpr int minimumShownHeight = 160;
} // namespace

HostedEditorWindow::HostedEditorWindow(const juce::String& title,
                                       std::function<void(HostedEditorWindow&)> closeRequested,
                                       std::function<void(HostedEditorWindow&)> escape,
                                       std::function<void(bool)> pointerGesture)
    : juce::DocumentWindow(title, juce::Colour(0xff111111), juce::DocumentWindow::allButtons, true),
      onCloseRequested(std::move(closeRequested)), onEscape(std::move(escape)),
      onPointerGesture(std::move(pointerGesture))
{
    setUsingNativeTitleBar(true);
    setResizable(true, false);
    // Presses inside the child's editor reach the window too: they are the user's edits.
    addMouseListener(this, true);
}

HostedEditorWindow::~HostedEditorWindow()
{
    endPointerGesture();
    removeMouseListener(this);
    onCloseRequested = nullptr;
    onEscape = nullptr;
    onPointerGesture = nullptr;
}

juce::String HostedEditorWindow::titleForTrack(int track)
{
    return "Hosted Instrument - Track " + juce::String(track + 1).paddedLeft('0', 2);
}

void HostedEditorWindow::hideEditor()
{
    endPointerGesture();
    setVisible(false);
    setAlpha(1.0f);
    setInterceptsMouseClicks(true, true);
    clearContentComponent();
}

void HostedEditorWindow::showTransparent()
{
    if (getContentComponent() == nullptr)
        return;
    centreAtShownSize();
    // Not seen and not clickable while the child is brought back to where it was.
    setInterceptsMouseClicks(false, false);
    setAlpha(0.0f);
    setVisible(true);
}

void HostedEditorWindow::revealEditor()
{
    if (getContentComponent() == nullptr)
        return;
    centreAtShownSize();
    setInterceptsMouseClicks(true, true);
    setAlpha(1.0f);
    setVisible(true);
    toFront(true);
}

void HostedEditorWindow::centreAtShownSize()
{
    centreWithSize(std::max(getWidth(), minimumShownWidth), std::max(getHeight(), minimumShownHeight));
}

void HostedEditorWindow::endPointerGesture()
{
    if (!gestureOpen)
        return;
    gestureOpen = false;
    if (onPointerGesture)
        onPointerGesture(false);
}

// The window listens to itself as well as to its children, so a press on the window itself arrives twice:
// the open flag makes the pair one gesture.
void HostedEditorWindow::mouseDown(const juce::MouseEvent&)
{
    if (gestureOpen || !onPointerGesture)
        return;
    gestureOpen = true;
    onPointerGesture(true);
}

void HostedEditorWindow::mouseUp(const juce::MouseEvent&)
{
    endPointerGesture();
}

bool HostedEditorWindow::keyPressed(const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    if (key.getKeyCode() != juce::KeyPress::escapeKey || modifiers.isShiftDown() || modifiers.isCtrlDown() ||
        modifiers.isAltDown() || !onEscape)
        return false;
    onEscape(*this);
    return true;
}

void HostedEditorWindow::closeButtonPressed()
{
    endPointerGesture();
    if (onCloseRequested)
        onCloseRequested(*this);
    else
        hideEditor();
}

} // namespace velkora
