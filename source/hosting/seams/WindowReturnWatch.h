#pragma once

#include <functional>

namespace velkora
{

// Tells when a watched window comes back into view (mapped again, shown from another desktop, uncovered) or
// gets the pointer back, as the display server reports it on a connection of our own: what is selected
// there leaves JUCE's own selection on its windows alone, and JUCE ignores a window's return while it
// believes a button is held. The reports arrive on the message thread, through JUCE's event loop.
class WindowReturnWatch
{
public:
    // The first call connects, to the display JUCE's windows are on.
    explicit WindowReturnWatch(std::function<void()> onReturn);
    ~WindowReturnWatch();

    WindowReturnWatch(const WindowReturnWatch&) = delete;
    WindowReturnWatch& operator=(const WindowReturnWatch&) = delete;

    // Starts watching a window that exists at the server (an X window id). Message thread.
    void watch(unsigned long window);

private:
    void readReports();

    std::function<void()> onReturn;
    void* display = nullptr;
    bool connectionTried = false;
    int descriptor = -1;
};

} // namespace velkora
