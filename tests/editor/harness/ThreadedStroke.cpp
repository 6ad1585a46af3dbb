/*
 * Plays a planned mouse stroke through XTest on a thread with its own X connection, so the test
 * thread is free to run JUCE's loop or to block meanwhile. The press and the leave to release are
 * flags passed under one mutex and condition variable, while the release is an atomic that the
 * message loop polls. The destructor gives that leave before it joins, so a held stroke can end.
 */
#include "editor/harness/ThreadedStroke.h"

#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>

#include <chrono>
#include <stdexcept>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace velkora::editortest
{

ThreadedStroke::ThreadedStroke(Plan strokePlan) : plan(std::move(strokePlan))
{
    // run() takes points.front() without asking, so an empty plan is refused before the thread
    // exists.
    if (plan.points.empty())
        throw std::logic_error("A stroke needs a point to press at");
    thread = std::thread([this] { run(); });
}

ThreadedStroke::~ThreadedStroke()
{
    letGo(); // a stroke held until let go is never left held
    thread.join();
}

bool ThreadedStroke::waitUntilReleased()
{
    return runMessageLoopUntil([this] { return released.load(); }, messageLoopEventTimeoutMs);
}

bool ThreadedStroke::waitUntilPressed()
{
    std::unique_lock<std::mutex> hold(lock);
    // The predicate is checked before the first wait, so a press already made returns at once and
    // a spurious wake-up does not count.
    return changed.wait_for(hold, std::chrono::milliseconds(messageLoopEventTimeoutMs),
                            [this] { return pressed; });
}

void ThreadedStroke::letGo()
{
    {
        const std::lock_guard<std::mutex> hold(lock);
        letGoCalled = true;
    }
    changed.notify_all();
}

void ThreadedStroke::run()
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
    {
        released = true;
        return;
    }
    const auto tell = [this]
    {
        {
            const std::lock_guard<std::mutex> hold(lock);
            pressed = true;
        }
        changed.notify_all();
    };
    const auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };

    pause(plan.pauseBeforeMs);
    const auto first = plan.points.front();
    XTestFakeMotionEvent(display, -1, first.x, first.y, CurrentTime);
    XTestFakeButtonEvent(display, plan.button, True, CurrentTime);
    if (plan.unmappedAtThePress != 0)
        XUnmapWindow(display, static_cast<Window>(plan.unmappedAtThePress));
    if (plan.raisedAtThePress != 0)
        XRaiseWindow(display, static_cast<Window>(plan.raisedAtThePress));
    // XSync returns once the server has processed the requests, so whoever tell() wakes finds the
    // press and the window changes done.
    XSync(display, False);
    tell();
    for (std::size_t i = 1; i < plan.points.size(); ++i)
    {
        pause(plan.moveIntervalMs);
        XTestFakeMotionEvent(display, -1, plan.points[i].x, plan.points[i].y, CurrentTime);
        XSync(display, False);
    }
    pause(plan.holdMs);
    if (plan.heldUntilLetGo)
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [this] { return letGoCalled; });
    }
    XTestFakeButtonEvent(display, plan.button, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    released = true;
}

} // namespace velkora::editortest
