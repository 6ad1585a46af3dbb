// JUCE's connection to the display, through the X headers JUCE offers to the modules built on it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/harness/GoneWindow.h"
#include "editor/harness/JuceDisplayEvents.h"

#include <stdexcept>

namespace velkora::editortest
{

// The window is never mapped, so it never shows on screen.
GoneWindow::GoneWindow()
{
    auto* connection = XOpenDisplay(nullptr);
    if (connection == nullptr)
        throw std::runtime_error("No display for a window to destroy");
    owner = connection;
    windowId = XCreateSimpleWindow(connection, DefaultRootWindow(connection), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(connection, windowId);
    // Xlib only buffers requests; this round trip makes the server carry out both, so the id is
    // already unknown when the constructor returns.
    XSync(connection, False);
}

GoneWindow::~GoneWindow()
{
    XCloseDisplay(static_cast<::Display*>(owner));
}

void GoneWindow::queryTreeOn(void* display) const
{
    auto* connection = static_cast<::Display*>(display);
    const auto ask = [connection, this]
    {
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        // For a destroyed window the query fails and returns 0, leaving the list null; a list that
        // does come back belongs to the caller and must be freed with XFree.
        if (XQueryTree(connection, windowId, &root, &parent, &children, &count) != 0 && children != nullptr)
            XFree(children);
    };
    if (display == juceDisplay())
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        ask();
    }
    else
        ask();
}

} // namespace velkora::editortest
