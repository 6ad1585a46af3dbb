#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velkora
{

// A track's child editor in a window of its own. Kept hidden and empty between openings; shown fully
// transparent while the child is settled, then revealed. Presses anywhere inside it, the child's editor
// included, are reported as one pointer gesture.
class HostedEditorWindow : public juce::DocumentWindow
{
public:
    HostedEditorWindow(const juce::String& title, std::function<void(HostedEditorWindow&)> onCloseRequested,
                       std::function<void(HostedEditorWindow&)> onEscape,
                       std::function<void(bool)> onPointerGesture);
    ~HostedEditorWindow() override;

    // "Hosted Instrument - Track 01" for track 0.
    static juce::String titleForTrack(int track);

    void hideEditor();
    void showTransparent();
    void revealEditor();
    // Centres the window on its display with at least 320 x 160 pixels, as every showing does.
    void centreAtShownSize();
    // Ends an open pointer gesture.
    void endPointerGesture();
    bool isPointerGestureOpen() const noexcept { return gestureOpen; }

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void closeButtonPressed() override;

    std::function<void(HostedEditorWindow&)> onCloseRequested;
    std::function<void(HostedEditorWindow&)> onEscape;
    std::function<void(bool)> onPointerGesture;

private:
    bool gestureOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HostedEditorWindow)
};

} // namespace velkora
