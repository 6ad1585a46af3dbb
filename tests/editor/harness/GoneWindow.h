#pragma once

namespace velkora::editortest
{

// A window that another client made and destroyed, as a window manager destroys its frame when it lets a
// window go: the display server no longer knows its id. The client stays connected, so that the id is not
// handed out again meanwhile.
class GoneWindow
{
public:
    GoneWindow();
    ~GoneWindow();

    GoneWindow(const GoneWindow&) = delete;
    GoneWindow& operator=(const GoneWindow&) = delete;

    unsigned long id() const noexcept { return windowId; }
    // The client's own connection (a Display*): not the plug-in's, as a host's is not.
    void* connection() const noexcept { return owner; }

    // Asks for the window's parent and children on a connection (a Display*), as JUCE's parent walk does, and
    // waits for the answer, so the connection's error handler has run when this returns. JUCE's own
    // connection is asked under JUCE's lock.
    void queryTreeOn(void* display) const;

private:
    void* owner = nullptr;
    unsigned long windowId = 0;
};

} // namespace velkora::editortest
