#pragma once

#include <atomic>
#include <thread>

namespace velkora::editortest
{

// A window manager's click-to-focus as one that holds every click makes it: a synchronous passive grab of the
// left button on a window, so that the display server holds each press there, with the button already down,
// until the manager lets the press go on to the window under the pointer, 20 ms later. It runs as
// another program does, on a connection and a thread of its own. On a display whose own window manager runs
// (a test run by hand under one), that manager holds the presses, and this one does nothing.
class PressHoldingWindowManager
{
public:
    explicit PressHoldingWindowManager(unsigned long window);
    // Lets go of the window; a press it still holds goes on first.
    ~PressHoldingWindowManager();

    PressHoldingWindowManager(const PressHoldingWindowManager&) = delete;
    PressHoldingWindowManager& operator=(const PressHoldingWindowManager&) = delete;

private:
    void run();

    void* display = nullptr;
    unsigned long grabWindow = 0;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

} // namespace velkora::editortest
