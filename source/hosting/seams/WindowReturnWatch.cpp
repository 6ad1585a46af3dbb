#include "hosting/seams/WindowReturnWatch.h"
#include "hosting/seams/JuceDisplayName.h"
#include "hosting/seams/OwnXErrorHandler.h"

#include <juce_events/juce_events.h>

// Last: Xlib's macros (None, Bool, Status) would break other headers.
#include <X11/Xlib.h>

namespace velkora
{
namespace
{
// Reads what the server reported; true when a watched window was shown or uncovered, or the pointer moved
// into it. The crossings a grab makes (a window manager's hold of a press, the end of one) come with every
// click there, and tell nothing.
bool readReturns(Display* display)
{
    bool returned = false;
    while (XPending(display) > 0)
    {
        XEvent event;
        XNextEvent(display, &event);
        const bool shown =
            event.type == VisibilityNotify && event.xvisibility.state != VisibilityFullyObscured;
        const bool entered = event.type == EnterNotify && event.xcrossing.mode == NotifyNormal;
        returned = returned || shown || entered;
    }
    return returned;
}
} // namespace

struct WindowReturnWatch::Connection
{
    explicit Connection(Display* opened) : display(opened), descriptor(ConnectionNumber(opened))
    {
        OwnXErrorHandler::addConnection(display);
    }
    ~Connection()
    {
        XCloseDisplay(display);
        OwnXErrorHandler::removeConnection(display);
    }

    Display* const display;
    const int descriptor;
};

WindowReturnWatch::WindowReturnWatch(std::function<void()> whenReturned) : onReturn(std::move(whenReturned))
{
}

WindowReturnWatch::~WindowReturnWatch()
{
    if (connection != nullptr)
        juce::LinuxEventLoop::unregisterFdCallback(connection->descriptor);
}

void WindowReturnWatch::watch(unsigned long window)
{
    if (!connectionTried)
    {
        connectionTried = true;
        if (auto* opened = XOpenDisplay(juceDisplayName()))
        {
            connection = std::make_shared<Connection>(opened);
            juce::LinuxEventLoop::registerFdCallback(
                connection->descriptor,
                [weak = std::weak_ptr<Connection>(connection), report = onReturn](int)
                {
                    if (const auto open = weak.lock())
                        if (readReturns(open->display) && report)
                            report();
                });
        }
    }
    if (connection == nullptr || window == 0)
        return;
    auto* display = connection->display;
    XSelectInput(display, static_cast<::Window>(window), VisibilityChangeMask | EnterWindowMask);
    // Done at the server before the window can go: a selection on a window already destroyed is an error.
    XSync(display, False);
    // The round trip may have read reports that the descriptor will not announce again.
    if (XEventsQueued(display, QueuedAlready) > 0 && readReturns(display) && onReturn)
        onReturn();
}

} // namespace velkora
