// JUCE's connection to the display, through the X headers JUCE offers to the modules built on it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "hosting/seams/OwnXErrorHandler.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace velkora
{
namespace
{
std::mutex installMutex;
int holders = 0; // under installMutex
// Where an error that is not ours goes: the handler ours replaced. Kept when a release leaves another
// handler installed over ours, since that one may still pass errors on to ours.
std::atomic<XErrorHandler> replacedHandler{nullptr};
// What ours replaced at the installation before. A handler installed over ours that passes errors on to ours
// stays when our last instance goes; the next installation puts ours over it again, so an error that comes
// back to ours while ours passes it on went round through that one, and goes on to what was under ours
// when that one came in, or it would go round for ever.
std::atomic<XErrorHandler> replacedBefore{nullptr};
thread_local int passingOn = 0;

std::mutex connectionsMutex;
std::vector<::Display*> connections; // under connectionsMutex
std::atomic<int> taken{0};

bool isOurs(::Display* display)
{
    if (auto* system = juce::XWindowSystem::getInstanceWithoutCreating())
        if (system->getDisplay() == display)
            return true;
    const std::lock_guard<std::mutex> lock(connectionsMutex);
    return std::find(connections.begin(), connections.end(), display) != connections.end();
}

// Runs inside Xlib, on whichever thread made the failed request, with that connection locked: it makes no
// request of its own.
int handleError(::Display* display, XErrorEvent* event)
{
    if (isOurs(display))
    {
        taken.fetch_add(1);
        return 0;
    }
    const auto next = passingOn > 0 ? replacedBefore.load() : replacedHandler.load();
    if (next == nullptr)
        return 0;
    ++passingOn;
    const int result = next(display, event);
    --passingOn;
    return result;
}
} // namespace

void OwnXErrorHandler::acquire()
{
    const std::lock_guard<std::mutex> lock(installMutex);
    if (holders++ > 0)
        return;
    const auto replaced = XSetErrorHandler(&handleError);
    // Ours is still installed when a handler that went in over it has since put it back: what ours passes
    // errors on to stays as it was.
    if (replaced == &handleError)
        return;
    const auto before = replacedHandler.exchange(replaced);
    replacedBefore = before != nullptr ? before : replaced;
}

void OwnXErrorHandler::release()
{
    const std::lock_guard<std::mutex> lock(installMutex);
    if (holders == 0 || --holders > 0)
        return;
    // Xlib has no getter: what is installed shows only as the handler a new one replaces. Ours goes in for
    // that moment, so that an error on one of our connections made by another thread meanwhile is still
    // taken, and whatever was installed goes back unless it was ours.
    const auto installed = XSetErrorHandler(&handleError);
    XSetErrorHandler(installed == &handleError ? replacedHandler.load() : installed);
}

void OwnXErrorHandler::addConnection(void* display)
{
    if (display == nullptr)
        return;
    const std::lock_guard<std::mutex> lock(connectionsMutex);
    connections.push_back(static_cast<::Display*>(display));
}

void OwnXErrorHandler::removeConnection(void* display)
{
    const std::lock_guard<std::mutex> lock(connectionsMutex);
    const auto found = std::find(connections.begin(), connections.end(), static_cast<::Display*>(display));
    if (found != connections.end())
        connections.erase(found);
}

int OwnXErrorHandler::errorsTaken() noexcept
{
    return taken.load();
}

} // namespace velkora
