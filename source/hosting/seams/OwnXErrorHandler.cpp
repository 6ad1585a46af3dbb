// JUCE's connection to the display, through the X headers JUCE offers to the modules built on it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "hosting/seams/OwnXErrorHandler.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include <dlfcn.h>

namespace velkora
{
namespace
{
// Runs inside Xlib's callback, on whichever thread made the failed request, with that connection locked for
// the thread: another thread's request on it waits until the handler returns, whatever that thread holds
// meanwhile (the loader's lock, inside a dlopen whose constructor makes the request, say). So nothing the
// handler reaches takes a lock, asks the loader anything that takes its lock (dladdr, dl_iterate_phdr, the
// first use of a thread_local that the loader places lazily), allocates or makes a request: what it shares
// with other threads is atomics, written outside the callback under installMutex; what it keeps for its own
// thread lives on that thread's stack.
int handleOwnXError(::Display* display, XErrorEvent* event);

// Serialises acquire, release and the connection registry's writers; never taken by the handler.
std::mutex installMutex;
int holders = 0; // under installMutex
std::function<void()> swapHook; // under installMutex
std::atomic<int> heldBySwaps{0};

// Under installMutex, right after Xlib swapped in ours.
void callSwapHook()
{
    if (swapHook)
        swapHook();
}

// Where a handler's code lies: its library's record in the loader and the start of its mapping, so that
// another library mapped where an unloaded one was is not taken for it. _dl_find_object (glibc 2.35) takes
// no lock: it reads the loader's table of mappings under a version counter that dlopen and dlclose bump,
// and reads again when one came between, so the handler may ask it. dlclose unmaps a library a moment before
// it takes it from that table: one unloaded during that moment, as its handler is passed an error, is
// still called, which no check inside the process can rule out.
struct CodeHome
{
    void* mapStart = nullptr;
    void* linkMap = nullptr;
};

bool findHome(XErrorHandler handler, CodeHome& home) noexcept
{
    dl_find_object found{};
    if (handler == nullptr || _dl_find_object(reinterpret_cast<void*>(handler), &found) != 0)
        return false;
    home = {found.dlfo_map_start, found.dlfo_link_map};
    return true;
}

struct Replaced
{
    XErrorHandler handler = nullptr;
    CodeHome home;
};

bool isStillThere(const Replaced& entry) noexcept
{
    CodeHome now;
    return findHome(entry.handler, now) && now.mapStart == entry.home.mapStart
        && now.linkMap == entry.home.linkMap;
}

// What each installation of ours replaced, oldest first. The bottom is what was installed before ours first
// went in. An installation over a handler that is not ours pushes it; a release that finds ours installed
// puts the top back and pops it; a release that finds another handler over ours leaves it, and the entry
// stays, since that handler may still pass errors on to ours. A handler whose library was unloaded is
// dropped wherever it is. Bounded: a handler pushed again replaces its older entries, and the oldest entry
// above the bottom makes room.
constexpr int replacedCapacity = 8;
Replaced replaced[replacedCapacity]; // under installMutex
int replacedCount = 0;               // under installMutex

// The handler's copy of the entries, published after each change under a version that is odd while a
// writer publishes.
struct PublishedEntry
{
    std::atomic<XErrorHandler> handler{nullptr};
    std::atomic<void*> mapStart{nullptr};
    std::atomic<void*> linkMap{nullptr};
};
PublishedEntry published[replacedCapacity];
std::atomic<int> publishedCount{0};
std::atomic<unsigned> publishedVersion{0};

// Under installMutex. Each entry's stores release the odd version before them, so a reader that sees any of
// them sees the version change; no fences, which ThreadSanitizer does not follow.
void publishReplaced()
{
    const auto version = publishedVersion.load(std::memory_order_relaxed);
    publishedVersion.store(version + 1, std::memory_order_relaxed);
    for (int index = 0; index < replacedCapacity; ++index)
    {
        published[index].handler.store(replaced[index].handler, std::memory_order_release);
        published[index].mapStart.store(replaced[index].home.mapStart, std::memory_order_release);
        published[index].linkMap.store(replaced[index].home.linkMap, std::memory_order_release);
    }
    publishedCount.store(replacedCount, std::memory_order_release);
    publishedVersion.store(version + 2, std::memory_order_release);
}

// Tries a bounded number of times: a writer held up half-way leaves the last copy read, whose entries were
// each among what ours replaced, and a gone one is skipped as always.
int readReplaced(Replaced (&entries)[replacedCapacity]) noexcept
{
    constexpr int attempts = 64;
    int count = 0;
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        const auto version = publishedVersion.load(std::memory_order_acquire);
        count = std::clamp(publishedCount.load(std::memory_order_acquire), 0, replacedCapacity);
        for (int index = 0; index < count; ++index)
            entries[index] = {published[index].handler.load(std::memory_order_acquire),
                              {published[index].mapStart.load(std::memory_order_acquire),
                               published[index].linkMap.load(std::memory_order_acquire)}};
        if ((version & 1u) == 0 && publishedVersion.load(std::memory_order_relaxed) == version)
            break;
    }
    return count;
}

// Under installMutex.
void pushReplaced(const Replaced& entry)
{
    // The bottom stays whatever comes: it is where an error that no installation of ours takes ends up.
    if (replacedCount > 1)
        replacedCount = static_cast<int>(
            std::remove_if(replaced + 1, replaced + replacedCount,
                           [&entry](const Replaced& older) { return older.handler == entry.handler; })
            - replaced);
    if (replacedCount == replacedCapacity)
    {
        std::copy(replaced + 2, replaced + replacedCount, replaced + 1);
        --replacedCount;
    }
    replaced[replacedCount++] = entry;
}

// Under installMutex, outside the callback: the handler checks again, since a library can go at any time.
void dropUnloaded()
{
    replacedCount =
        static_cast<int>(std::remove_if(replaced, replaced + replacedCount,
                                        [](const Replaced& entry) { return !isStillThere(entry); })
                         - replaced);
    std::fill(replaced + replacedCount, replaced + replacedCapacity, Replaced{});
}

// Kept once ours went in (see the header). Null where the code is part of an executable.
void* pinnedModule = nullptr;
bool pinned = false; // under installMutex

// The connections of ours besides JUCE's. Bounded: past it, a connection's errors go on as a host's do.
constexpr int connectionCapacity = 64;
std::atomic<::Display*> connections[connectionCapacity] = {};
std::atomic<int> taken{0};

bool isOurs(::Display* display) noexcept
{
    if (auto* system = juce::XWindowSystem::getInstanceWithoutCreating())
        if (system->getDisplay() == display)
            return true;
    for (const auto& connection : connections)
        if (connection.load(std::memory_order_acquire) == display)
            return true;
    return false;
}

// Another handler may pass on a copy of the event, so an error is known by its content.
struct ErrorKey
{
    ::Display* display;
    unsigned long serial;
    XID resource;
    unsigned char errorCode, requestCode, minorCode;

    bool operator==(const ErrorKey&) const = default;
};

ErrorKey keyOf(::Display* display, const XErrorEvent& event) noexcept
{
    return {display, event.serial, event.resourceid, event.error_code, event.request_code, event.minor_code};
}

// One error on its way down through the handlers. `entries` counts the times ours was entered for it: the
// k-th entry passes it to the k-th installation from the top, so an error that comes back round (a handler
// over ours passes it on to ours, or a copy of this library's handler does) goes one installation further
// down each time, never to a handler it already reached, and ends after at most one pass through each.
struct PassingError
{
    ErrorKey key{};
    int entries = 0;
    int depth = 0; // 0: the slot is free
    int calledCount = 0;
    XErrorHandler called[replacedCapacity] = {};
};

// An error passed straight to the bottom entry, held on the stack of the call that passes it.
struct BottomPass
{
    ErrorKey key;
    const BottomPass* outer;
};

// Errors nested inside the passing on of others (a handler that makes a failing request of its own) each
// take a slot. One nested deeper goes straight to the bottom entry, once: while it is there, the same error
// coming back to ours ends.
constexpr int passingCapacity = 4;

// The errors on their way on one thread, held on the stack of the outermost error that enters ours until
// that one returns.
struct ThreadPassing
{
    PassingError passing[passingCapacity];
    const BottomPass* bottomPasses = nullptr;
};

// This thread's record, while an error is on its way in ours. Of the initial-exec model: the loader sets
// its place aside in every thread when it loads the library, so a read is one load from the thread's own
// block, never the call into the loader (which may allocate and lock) that a library loaded later makes on
// a thread's first use of a thread_local of the default model. No thread is ever without a record.
constinit thread_local ThreadPassing* passingHere __attribute__((tls_model("initial-exec"))) = nullptr;

PassingError* routeOf(ThreadPassing& record, const ErrorKey& key) noexcept
{
    for (auto& slot : record.passing)
        if (slot.depth > 0 && slot.key == key)
            return &slot;
    for (auto& slot : record.passing)
        if (slot.depth == 0)
        {
            slot.key = key;
            slot.entries = 0;
            slot.calledCount = 0;
            return &slot;
        }
    return nullptr;
}

bool isOthersAndThere(const Replaced& entry) noexcept
{
    return entry.handler != nullptr && entry.handler != &handleOwnXError && isStillThere(entry);
}

XErrorHandler nextFor(const PassingError& error, int entry, const Replaced* entries, int count) noexcept
{
    for (int index = count - 1 - entry; index >= 0; --index)
    {
        const auto& candidate = entries[index];
        const auto* calledEnd = error.called + error.calledCount;
        if (std::find(error.called, calledEnd, candidate.handler) == calledEnd && isOthersAndThere(candidate))
            return candidate.handler;
    }
    return nullptr;
}

XErrorHandler bottomOf(const Replaced* entries, int count) noexcept
{
    for (int index = 0; index < count; ++index)
        if (isOthersAndThere(entries[index]))
            return entries[index].handler;
    return nullptr;
}

int passOn(ThreadPassing& record, ::Display* display, XErrorEvent& event)
{
    Replaced entries[replacedCapacity];
    const int count = readReplaced(entries);
    const auto key = keyOf(display, event);
    if (auto* error = routeOf(record, key))
    {
        const auto next = nextFor(*error, error->entries++, entries, count);
        if (next == nullptr || error->calledCount == replacedCapacity)
            return 0;
        error->called[error->calledCount++] = next;
        ++error->depth;
        const int result = next(display, &event);
        --error->depth;
        return result;
    }
    for (const auto* pass = record.bottomPasses; pass != nullptr; pass = pass->outer)
        if (pass->key == key)
            return 0;
    const auto bottom = bottomOf(entries, count);
    if (bottom == nullptr)
        return 0;
    const BottomPass pass{key, record.bottomPasses};
    record.bottomPasses = &pass;
    const int result = bottom(display, &event);
    record.bottomPasses = pass.outer;
    return result;
}

// Holds this thread's record on the outermost entry's stack and lets go of it however that entry ends.
class ScopedPassing
{
public:
    ScopedPassing() noexcept { passingHere = &record; }
    ~ScopedPassing() { passingHere = nullptr; }

    ScopedPassing(const ScopedPassing&) = delete;
    ScopedPassing& operator=(const ScopedPassing&) = delete;

    ThreadPassing record;
};

int handleOwnXError(::Display* display, XErrorEvent* event)
{
    if (isOurs(display))
    {
        taken.fetch_add(1);
        return 0;
    }
    if (passingHere != nullptr)
        return passOn(*passingHere, display, *event);
    ScopedPassing outermost;
    return passOn(outermost.record, display, *event);
}

// Keeps this module loaded for the rest of the process (see the header). Under installMutex, outside the
// callback, where dladdr may take the loader's lock.
void pinModule()
{
    if (pinned)
        return;
    pinned = true;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&handleOwnXError), &info) != 0 && info.dli_fname != nullptr)
        pinnedModule = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NODELETE | RTLD_NOLOAD);
}
} // namespace

void OwnXErrorHandler::acquire()
{
    const std::lock_guard<std::mutex> lock(installMutex);
    if (holders++ > 0)
        return;
    pinModule();
    const auto before = XSetErrorHandler(&handleOwnXError);
    callSwapHook();
    dropUnloaded();
    // Ours is still installed when a handler that went in over it has since put it back: what ours passes
    // errors on to stays as it was. Code that was unloaded is never passed anything.
    Replaced entry{before, {}};
    if (before != &handleOwnXError && findHome(before, entry.home))
        pushReplaced(entry);
    publishReplaced();
}

void OwnXErrorHandler::release()
{
    const std::lock_guard<std::mutex> lock(installMutex);
    if (holders == 0 || --holders > 0)
        return;
    // Xlib has no getter: what is installed shows only as the handler a new one replaces. Ours goes in for
    // that moment, so that an error on one of our connections made by another thread meanwhile is still
    // taken.
    const auto installed = XSetErrorHandler(&handleOwnXError);
    callSwapHook();
    dropUnloaded();
    CodeHome home;
    if (installed != &handleOwnXError && findHome(installed, home))
    {
        // Another handler went in over ours and is still there: it stays, and may pass errors on to ours.
        XSetErrorHandler(installed);
        publishReplaced();
        return;
    }
    // Ours, or one whose library was unloaded: the top of what ours replaced that is still there goes back.
    // With none known, ours stays: it passes nothing on, and its module stays loaded.
    if (replacedCount > 0)
    {
        XSetErrorHandler(replaced[replacedCount - 1].handler);
        replaced[--replacedCount] = Replaced{};
    }
    publishReplaced();
}

void OwnXErrorHandler::addConnection(void* display)
{
    if (display == nullptr)
        return;
    const std::lock_guard<std::mutex> lock(installMutex);
    for (auto& connection : connections)
        if (connection.load(std::memory_order_relaxed) == nullptr)
        {
            connection.store(static_cast<::Display*>(display), std::memory_order_release);
            return;
        }
}

void OwnXErrorHandler::removeConnection(void* display)
{
    if (display == nullptr)
        return;
    const std::lock_guard<std::mutex> lock(installMutex);
    for (auto& connection : connections)
        if (connection.load(std::memory_order_relaxed) == display)
        {
            connection.store(nullptr, std::memory_order_release);
            return;
        }
}

int OwnXErrorHandler::errorsTaken() noexcept
{
    return taken.load();
}

bool OwnXErrorHandler::isInstalled()
{
    const std::lock_guard<std::mutex> lock(installMutex);
    const auto installed = XSetErrorHandler(&handleOwnXError);
    callSwapHook();
    XSetErrorHandler(installed);
    return installed == &handleOwnXError;
}

void OwnXErrorHandler::setSwapHookForTests(std::function<void()> hook)
{
    const std::lock_guard<std::mutex> lock(installMutex);
    swapHook = std::move(hook);
}

int OwnXErrorHandler::errorsHeldBySwapsForTests() noexcept
{
    return heldBySwaps.load();
}

} // namespace velkora
