#include "editor/harness/CountingXErrorHandler.h"

#include <stdexcept>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace velkora::editortest
{
namespace
{
constexpr int slotCount = 3;
// How deep handlers of these may be nested in passing errors on, on one thread: a chain of the handlers a
// test installs is far shorter, so deeper means an error goes round.
constexpr int deepestPass = 16;
thread_local int passDepth = 0;
// How deep this thread's errors are nested inside a handler's own failing requests.
thread_local int nesting = 0;
// Xlib's handler takes no context: each live handler has a slot and a function of its own.
CountingXErrorHandler* slots[slotCount] = {};

template <int Slot> int handleInSlot(Display* display, XErrorEvent* event)
{
    auto* handler = slots[Slot];
    return handler != nullptr ? handler->take(display, event) : 0;
}

XErrorHandler functionOf(int slot)
{
    return slot == 0 ? &handleInSlot<0> : slot == 1 ? &handleInSlot<1> : &handleInSlot<2>;
}
} // namespace

CountingXErrorHandler::CountingXErrorHandler(Passes passing) : passes(passing)
{
    for (int s = 0; s < slotCount && slot < 0; ++s)
        if (slots[s] == nullptr)
            slot = s;
    if (slot < 0)
        throw std::logic_error("Three counting X error handlers live already");
    slots[slot] = this;
    replaced = reinterpret_cast<void (*)()>(XSetErrorHandler(functionOf(slot)));
}

CountingXErrorHandler::~CountingXErrorHandler()
{
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(replaced));
    slots[slot] = nullptr;
}

int CountingXErrorHandler::errorsOn(void* display) const
{
    const std::lock_guard<std::mutex> lock(countsMutex);
    const auto found = counts.find(display);
    return found != counts.end() ? found->second : 0;
}

int CountingXErrorHandler::errors() const
{
    const std::lock_guard<std::mutex> lock(countsMutex);
    int all = 0;
    for (const auto& entry : counts)
        all += entry.second;
    return all;
}

bool CountingXErrorHandler::isInstalled() const
{
    // Xlib has no getter: the installed handler shows only as the one a new one replaces.
    const auto installed = XSetErrorHandler(functionOf(slot));
    XSetErrorHandler(installed);
    return installed == functionOf(slot);
}

int CountingXErrorHandler::take(void* display, void* event)
{
    {
        const std::lock_guard<std::mutex> lock(countsMutex);
        ++counts[display];
        if (passDepth >= deepestPass)
            stopped = true;
    }
    if (whileInside)
        whileInside();
    if (nesting + 1 < nestTo)
    {
        ++nesting;
        nestedRequest(display);
        --nesting;
    }
    if (passes != Passes::onToReplaced || replaced == nullptr || passDepth >= deepestPass)
        return 0;
    ++passDepth;
    const int result =
        reinterpret_cast<XErrorHandler>(replaced)(static_cast<Display*>(display), static_cast<XErrorEvent*>(event));
    --passDepth;
    return result;
}

void CountingXErrorHandler::nestFailingRequests(int depth, std::function<void(void* display)> request)
{
    nestTo = depth;
    nestedRequest = std::move(request);
}

void CountingXErrorHandler::callInside(std::function<void()> inside)
{
    whileInside = std::move(inside);
}

bool CountingXErrorHandler::stoppedARound() const
{
    const std::lock_guard<std::mutex> lock(countsMutex);
    return stopped;
}

} // namespace velkora::editortest
