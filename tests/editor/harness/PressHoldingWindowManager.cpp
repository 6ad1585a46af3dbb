#include "editor/harness/PressHoldingWindowManager.h"

#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>

#include <chrono>
#include <stdexcept>

#include <poll.h>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace velkora::editortest
{
namespace
{
Display* connectionOf(void* display)
{
    return static_cast<Display*>(display);
}
} // namespace

PressHoldingWindowManager::PressHoldingWindowManager(unsigned long window, int replayDelayMs)
    : grabWindow(window), delayMs(replayDelayMs)
{
    auto* connection = XOpenDisplay(nullptr);
    if (connection == nullptr)
        throw std::runtime_error("No display for the window manager");
    display = connection;
    XGrabButton(connection, Button1, AnyModifier, static_cast<Window>(grabWindow), False, ButtonPressMask,
                GrabModeSync, GrabModeAsync, 0, 0);
    // The grab holds from here on: the server has it before the first click is made.
    XSync(connection, False);
    thread = std::thread([this] { run(); });
}

PressHoldingWindowManager::~PressHoldingWindowManager()
{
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
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        XAllowEvents(connection, ReplayPointer, CurrentTime);
        XFlush(connection);
        ++replayed;
    }
}

bool PressHoldingWindowManager::waitUntilPressesReplayed(int count)
{
    return runMessageLoopUntil([this, count] { return replayed.load() >= count; }, messageLoopEventTimeoutMs);
}

} // namespace velkora::editortest
