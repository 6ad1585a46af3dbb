// JUCE's connection to the display, through the X headers JUCE offers to the modules built on it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "hosting/seams/OwnXErrorHandler.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include <dlfcn.h>

namespace velkora
{
namespace
{
int handleError(::Display* display, XErrorEvent* event);

// Serialises acquire and release, which hold it across XSetErrorHandler: the handler never takes it.
std::mutex installMutex;
int holders = 0; // under installMutex

// What each installation of ours replaced, oldest first. The bottom is what was installed before ours first
// went in. An installation over a handler that is not ours pushes it; a release that finds ours installed
// puts the top back and pops it; a release that finds another handler over ours leaves it, and the entry
// stays, since that handler may still pass errors on to ours. Bounded: a handler pushed again replaces its
// older entries, and the oldest entry above the bottom makes room.
constexpr int replacedCapacity = 8;
// Held only while the entries are read or edited, never across an Xlib call, since the handler takes it
// inside Xlib with a connection locked.
std::mutex replacedMutex;
XErrorHandler replaced[replacedCapacity] = {};
int replacedCount = 0; // under replacedMutex

// Kept once ours went in (see the header). Null where the code is part of an executable.
void* pinnedModule = nullptr;
bool pinned = false; // under installMutex

std::mutex connectionsMutex;
std::vector<::Display*> connections; // under connectionsMutex
std::atomic<int> taken{0};

// One error on its way through ours on this thread. Another handler may pass on a copy of the event, so an
// error is known by its content. `entries` counts the times ours was entered for it: the k-th entry passes it
// to the k-th installation from the top, so an error that comes back round goes one installation further
// down each time and the chain ends. Trivially destructible: a thread_local with a destructor would keep the
// module from being unloaded where it may be.
struct PassingError
{
    ::Display* display;
    unsigned long serial;
    XID resource;
    unsigned char errorCode, requestCode, minorCode;
    int entries;
    int depth; // 0: the slot is free
    int calledCount;
    XErrorHandler called[replacedCapacity];
};

// Errors nested inside the passing on of others (a handler that makes a failing request of its own) each
// take a slot; deeper nesting than this ends there rather than risk a round.
constexpr int passingCapacity = 4;
thread_local PassingError passing[passingCapacity];

bool isOurs(::Display* display)
{
    if (auto* system = juce::XWindowSystem::getInstanceWithoutCreating())
        if (system->getDisplay() == display)
            return true;
    const std::lock_guard<std::mutex> lock(connectionsMutex);
    return std::find(connections.begin(), connections.end(), display) != connections.end();
}

bool sameError(const PassingError& entry, ::Display* display, const XErrorEvent& event)
{
    return entry.display == display && entry.serial == event.serial && entry.resource == event.resourceid
        && entry.errorCode == event.error_code && entry.requestCode == event.request_code
        && entry.minorCode == event.minor_code;
}

PassingError* passingFor(::Display* display, const XErrorEvent& event)
{
    for (auto& entry : passing)
        if (entry.depth > 0 && sameError(entry, display, event))
            return &entry;
    for (auto& entry : passing)
        if (entry.depth == 0)
        {
            entry = PassingError{display, event.serial, event.resourceid, event.error_code, event.request_code,
                                 event.minor_code, 0, 0, 0, {}};
            return &entry;
        }
    return nullptr;
}

// Code whose library was unloaded would crash when called: dladdr knows only mapped code.
bool isLoaded(XErrorHandler handler)
{
    Dl_info info{};
    return dladdr(reinterpret_cast<void*>(handler), &info) != 0;
}

XErrorHandler nextFor(const PassingError& error, int entry)
{
    XErrorHandler entries[replacedCapacity];
    int count = 0;
    {
        const std::lock_guard<std::mutex> lock(replacedMutex);
        count = replacedCount;
        std::copy(replaced, replaced + count, entries);
    }
    for (int index = count - 1 - entry; index >= 0; --index)
    {
        const auto candidate = entries[index];
        const auto* calledEnd = error.called + error.calledCount;
        if (candidate == nullptr || candidate == &handleError
            || std::find(error.called, calledEnd, candidate) != calledEnd || !isLoaded(candidate))
            continue;
        return candidate;
    }
    return nullptr;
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
    auto* error = passingFor(display, *event);
    if (error == nullptr)
        return 0;
    const auto next = nextFor(*error, error->entries++);
    if (next == nullptr)
        return 0;
    error->called[error->calledCount++] = next;
    ++error->depth;
    const int result = next(display, event);
    --error->depth;
    return result;
}

void pushReplaced(XErrorHandler handler)
{
    const std::lock_guard<std::mutex> lock(replacedMutex);
    // The bottom stays whatever comes: it is where an error that no installation of ours takes ends up.
    if (replacedCount > 1)
        replacedCount = static_cast<int>(std::remove(replaced + 1, replaced + replacedCount, handler) - replaced);
    if (replacedCount == replacedCapacity)
    {
        std::copy(replaced + 2, replaced + replacedCount, replaced + 1);
        --replacedCount;
    }
    replaced[replacedCount++] = handler;
}

// Keeps this module loaded for the rest of the process (see the header). Under installMutex.
void pinModule()
{
    if (pinned)
        return;
    pinned = true;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&handleError), &info) != 0 && info.dli_fname != nullptr)
        pinnedModule = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NODELETE | RTLD_NOLOAD);
}
} // namespace

void OwnXErrorHandler::acquire()
{
    const std::lock_guard<std::mutex> lock(installMutex);
    if (holders++ > 0)
        return;
    pinModule();
    const auto before = XSetErrorHandler(&handleError);
    // Ours is still installed when a handler that went in over it has since put it back: what ours passes
    // errors on to stays as it was.
    if (before != &handleError)
        pushReplaced(before);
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
    if (installed != &handleError)
    {
        XSetErrorHandler(installed);
        return;
    }
    XErrorHandler back = nullptr;
    {
        const std::lock_guard<std::mutex> entriesLock(replacedMutex);
        if (replacedCount > 0)
            back = replaced[replacedCount - 1];
    }
    // With nothing known to put back, ours stays: it passes nothing on, and its module stays loaded.
    if (back == nullptr)
        return;
    XSetErrorHandler(back);
    const std::lock_guard<std::mutex> entriesLock(replacedMutex);
    if (replacedCount > 0)
        --replacedCount;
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

bool OwnXErrorHandler::isInstalled()
{
    const std::lock_guard<std::mutex> lock(installMutex);
    const auto installed = XSetErrorHandler(&handleError);
    XSetErrorHandler(installed);
    return installed == &handleError;
}

} // namespace velkora
