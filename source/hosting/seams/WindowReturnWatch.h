#pragma once

#include <functional>
#include <memory>

namespace velkora
{

// Tells when a watched window comes back into view (mapped again, shown from another desktop, uncovered) or
// gets the pointer back, as the display server reports it on a connection of our own: what is selected
// there leaves JUCE's own selection on its windows alone, and JUCE ignores a window's return while it
// believes a button is held. The reports arrive on the message thread, through JUCE's event loop.
class WindowReturnWatch
{
public:
    explicit WindowReturnWatch(std::function<void()> onReturn);
    // Closes the connection; a report read after it is dropped.
    ~WindowReturnWatch();

    WindowReturnWatch(const WindowReturnWatch&) = delete;
    WindowReturnWatch& operator=(const WindowReturnWatch&) = delete;

    // Starts watching a window that exists at the server (an X window id). The first call connects, to the
    // display JUCE's windows are on; one that cannot is not tried again. Message thread.
    void watch(unsigned long window);

private:
    struct Connection;

    std::function<void()> onReturn;
    // Shared with the event loop's callback, which may still be called in the loop's turn that ends the
    // watch.
    std::shared_ptr<Connection> connection;
    bool connectionTried = false;
};

} // namespace velkora
