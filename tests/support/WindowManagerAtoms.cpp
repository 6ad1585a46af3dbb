/*
 * Interns window-manager atom names over an X connection of its own, which stays open until
 * destruction; without a display it does nothing.
 */
#include "support/WindowManagerAtoms.h"

#include <X11/Xlib.h>

#include <initializer_list>

namespace velkora
{

WindowManagerAtoms::WindowManagerAtoms()
{
    auto* connection = XOpenDisplay(nullptr);
    if (connection == nullptr)
        return;
    // False creates an atom that does not exist yet; True would only look it up.
    for (const char* name :
         {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE"})
        XInternAtom(connection, name, False);
    XSync(connection, False);
    display = connection;
}

WindowManagerAtoms::~WindowManagerAtoms()
{
    if (display != nullptr)
        XCloseDisplay(static_cast<Display*>(display));
}

} // namespace velkora
