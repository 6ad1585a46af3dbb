#include "editor/harness/PressHoldingWindowManager.h"

#include <chrono>
#include <stdexcept>

#include <poll.h>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace velkora::editortest
{
namespace
{
Display* connectionOf(void* display)
{
    return static_cast<Display*>(display);
}

// A window manager that runs names its check window on the root window, as the desktop's standards ask.
bool runsAWindowManager(Display* connection)
{
    const auto check = XInternAtom(connection, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == 0)
        return false;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const bool named = XGetWindowProperty(connection, DefaultRootWindow(connection), check, 0, 1, False,
                                          XA_WINDOW, &type, &format, &items, &after, &data) == Success &&
                       items == 1;
    if (data != nullptr)
        XFree(data);
    return named;
}
} // namespace

PressHoldingWindowManager::PressHoldingWindowManager(unsigned long window) : grabWindow(window)
{
    auto* connection = XOpenDisplay(nullptr);
    if (connection == nullptr)
        throw std::runtime_error("No display for the window manager");
    if (runsAWindowManager(connection))
    {
        XCloseDisplay(connection);
        return;
    }
    display = connection;
    XGrabButton(connection, Button1, AnyModifier, static_cast<Window>(grabWindow), False, ButtonPressMask,
                GrabModeSync, GrabModeAsync, 0, 0);
    // The grab holds from here on: the server has it before the first click is made.
    XSync(connection, False);
    thread = std::thread([this] { run(); });
}

PressHoldingWindowManager::~PressHoldingWindowManager()
{
    if (display == nullptr)
        return;
    stopping = true;
    thread.join();
    auto* connection = connectionOf(display);
    XAllowEvents(connection, ReplayPointer, CurrentTime);
    XUngrabButton(connection, Button1, AnyModifier, static_cast<Window>(grabWindow));
    XCloseDisplay(connection);
}

void PressHoldingWindowManager::run()
{
    auto* connection = connectionOf(display);
    constexpr int stopCheckMs = 10;
    while (!stopping)
    {
        if (XPending(connection) == 0)
        {
            pollfd readable{ConnectionNumber(connection), POLLIN, 0};
            poll(&readable, 1, stopCheckMs);
            continue;
        }
        XEvent event{};
        XNextEvent(connection, &event);
        if (event.type != ButtonPress)
            continue;
        // The manager's own work on the click (focus, raise) before the press goes on.
        constexpr int replayDelayMs = 20;
        std::this_thread::sleep_for(std::chrono::milliseconds(replayDelayMs));
        XAllowEvents(connection, ReplayPointer, CurrentTime);
        XFlush(connection);
    }
}

} // namespace velkora::editortest
