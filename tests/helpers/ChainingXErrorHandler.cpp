// Another plug-in's X error handler, in a library of its own: it goes in over whatever is installed and
// passes every error on to the handler it replaced. A host unloads the library without taking it out.
#include <X11/Xlib.h>

namespace
{
XErrorHandler replacedByThis = nullptr;

int passOn(Display* display, XErrorEvent* event)
{
    return replacedByThis != nullptr ? replacedByThis(display, event) : 0;
}
} // namespace

// Installs the handler and returns it, so that the host can tell it from others.
extern "C" __attribute__((visibility("default"))) XErrorHandler velkoraChainingXErrorHandlerInstall()
{
    replacedByThis = XSetErrorHandler(&passOn);
    return &passOn;
}
