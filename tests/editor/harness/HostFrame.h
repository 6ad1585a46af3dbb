#pragma once

#include "editor/harness/TestWindows.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace velkora::editortest
{

// A component shown as a VST 3 host on Linux shows a plug-in's editor. JUCE's VST 3 client puts the editor
// inside a component of its own, opaque and brought to front on a click, and adds that to a window the host
// made on the host's own connection to the display. A press in that window while it is without the focus
// makes the client's component take the keyboard focus, which goes to the editor's first control that wants
// it, before the pressed control hears the press. A test of focus meets that here as a host's user does.
class HostFrame
{
public:
    // Shows the content at the top left of the host's window, placed on the screen at `frameTopLeft` and
    // sized to the content, and waits until the display shows it.
    HostFrame(juce::Component& content, juce::Point<int> frameTopLeft);
    // Takes the client's component off the display, leaving the content in it, then closes the host's window.
    ~HostFrame();

    HostFrame(const HostFrame&) = delete;
    HostFrame& operator=(const HostFrame&) = delete;

    // The client's component: the top-level component the content lives in, whose peer takes the input.
    juce::Component& clientComponent();
    // The host's window, which can take the input focus from the client's window.
    OtherProgramWindow& hostWindow() { return frame; }

private:
    class ClientComponent;
    OtherProgramWindow frame;
    std::unique_ptr<ClientComponent> client;
};

} // namespace velkora::editortest
