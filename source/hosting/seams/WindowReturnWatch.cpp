#include "hosting/seams/WindowReturnWatch.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

// Last: Xlib's macros (None, Bool, Status) would break other headers.
#include <X11/Xlib.h>

namespace velkora
{
namespace
{
Display* connectionOf(void* display)
{
    return static_cast<Display*>(display);
}

// The name JUCE opens its own connection with.
const char* displayName()
{
    const char* name = std::getenv("DISPLAY");
    return name != nullptr && *name != '\0' ? name : ":0.0";
}
} // namespace

WindowReturnWatch::WindowReturnWatch(std::function<void()> whenReturned) : onReturn(std::move(whenReturned))
{
}

WindowReturnWatch::~WindowReturnWatch()
{
    if (display == nullptr)
        return;
    juce::LinuxEventLoop::unregisterFdCallback(descriptor);
    XCloseDisplay(connectionOf(display));
}

void WindowReturnWatch::watch(unsigned long window)
{
    if (!connectionTried)
    {
        connectionTried = true;
        display = XOpenDisplay(displayName());
        if (display != nullptr)
        {
            descriptor = ConnectionNumber(connectionOf(display));
            juce::LinuxEventLoop::registerFdCallback(descriptor, [this](int) { readReports(); });
        }
    }
    auto* connection = connectionOf(display);
    if (connection == nullptr || window == 0)
        return;
    XSelectInput(connection, static_cast<::Window>(window), VisibilityChangeMask | EnterWindowMask);
    // Done at the server before the window can go: a selection on a window already destroyed is an error.
    XSync(connection, False);
    // The round trip may have read reports that the descriptor will not announce again.
    if (XEventsQueued(connection, QueuedAlready) > 0)
        readReports();
}

void WindowReturnWatch::readReports()
{
    auto* connection = connectionOf(display);
    bool returned = false;
    while (XPending(connection) > 0)
    {
        XEvent event;
        XNextEvent(connection, &event);
        // A window shown or uncovered, or the pointer moved into it. The crossings a grab makes (a window
        // manager's hold of a press, the end of one) come with every click there, and tell nothing.
        const bool shown =
            event.type == VisibilityNotify && event.xvisibility.state != VisibilityFullyObscured;
        const bool entered = event.type == EnterNotify && event.xcrossing.mode == NotifyNormal;
        returned = returned || shown || entered;
    }
    if (returned && onReturn)
        onReturn();
}

} // namespace velkora
