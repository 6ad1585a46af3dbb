#pragma once

namespace velkora
{

// A virtual display has no window manager, so the protocol atoms one would register do not exist, and
// JUCE's X11 windows set their WM_PROTOCOLS property with a null atom, which the server refuses. This
// registers them and keeps its connection open while it lives, so that the server keeps them.
class WindowManagerAtoms
{
public:
    WindowManagerAtoms();
    ~WindowManagerAtoms();

    WindowManagerAtoms(const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator=(const WindowManagerAtoms&) = delete;

private:
    void* display = nullptr;
};

} // namespace velkora
