#include "processor/childeditor/HostedEditorWindow.h"

namespace velkora
{

// Placeholder bodies until the window lands.
HostedEditorWindow::HostedEditorWindow(const juce::String& title,
                                       std::function<void(HostedEditorWindow&)> closeRequested,
                                       std::function<void(HostedEditorWindow&)> escape,
                                       std::function<void(bool)> pointerGesture)
    : juce::DocumentWindow(title, juce::Colour(0xff111111), juce::DocumentWindow::allButtons, true),
      onCloseRequested(std::move(closeRequested)), onEscape(std::move(escape)),
      onPointerGesture(std::move(pointerGesture))
{
}

HostedEditorWindow::~HostedEditorWindow() = default;

juce::String HostedEditorWindow::titleForTrack(int track)
{
    return "Hosted Instrument - Track " + juce::String(track + 1).paddedLeft('0', 2);
}

void HostedEditorWindow::hideEditor() {}
void HostedEditorWindow::showTransparent() {}
void HostedEditorWindow::revealEditor() {}
void HostedEditorWindow::endPointerGesture() {}
void HostedEditorWindow::mouseDown(const juce::MouseEvent&) {}
void HostedEditorWindow::mouseUp(const juce::MouseEvent&) {}
bool HostedEditorWindow::keyPressed(const juce::KeyPress&) { return false; }
void HostedEditorWindow::closeButtonPressed() {}

} // namespace velkora
