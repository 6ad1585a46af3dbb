// JUCE's connection to the display, through the X headers JUCE offers to the modules built on it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
// The handler Xlib calls, and its default, which Xlib's internal header declares: ours reads what is
// installed there instead of swapping ours in to see it.
#include <X11/Xlibint.h>

#include "hosting/seams/OwnXErrorHandler.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include <dlfcn.h>
#include <link.h>

namespace velkora
{
namespace
{
// Runs inside Xlib's callback, on whichever thread made the failed request, maybe with that connection locked
// for the thread: another thread's request on it may wait until the handler returns, whatever that thread
// holds meanwhile (the loader's lock, inside a dlopen whose constructor makes the request, say; Xlib's global
// lock, inside an XSetErrorHandler of our own). So nothing the handler reaches waits for anything, takes a
// lock, asks the loader anything that takes its lock (dladdr, dl_iterate_phdr, the first use of a
// thread_local that the loader places lazily), allocates or makes a request: what it shares with other
// threads is atomics, written outside the callback under installMutex; what it keeps for its own thread lives
// on that thread's stack. Never inlined: where its caller's code lies tells whether Xlib or another handler
// passed an error to it.
[[gnu::noinline]] int handleOwnXError(::Display* display, XErrorEvent* event);

// Serialises acquire, release and the connection registry's writers; never taken by the handler.
std::mutex installMutex;
int holders = 0;                                            // under installMutex
std::function<void(OwnXErrorHandler::SwapMoment)> swapHook; // under installMutex

// The handler Xlib calls now, as XSetErrorHandler would return it (null is Xlib's default). Xlib writes it
// under its global lock; one aligned word, so a read never sees half of a write.
XErrorHandler installedNow() noexcept
{
    const auto installed = __atomic_load_n(&_XErrorFunction, __ATOMIC_ACQUIRE);
    return installed != nullptr ? installed : &_XDefaultError;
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

bool findHome(const void* code, CodeHome& home) noexcept
{
    dl_find_object found{};
    if (code == nullptr || _dl_find_object(const_cast<void*>(code), &found) != 0)
        return false;
    home = {found.dlfo_map_start, found.dlfo_link_map};
    return true;
}

bool findHome(XErrorHandler handler, CodeHome& home) noexcept
{
    return findHome(reinterpret_cast<const void*>(handler), home);
}

struct Replaced
{
    XErrorHandler handler = nullptr;
    CodeHome home;
};

bool isStillThere(const Replaced& entry) noexcept
{
    CodeHome now;
    return findHome(entry.handler, now) && now.mapStart == entry.home.mapStart &&
           now.linkMap == entry.home.linkMap;
}

// Whether the last release put the top entry back in ours' place: going back from just before the swap until
// just after it, then back.
enum class PutBack
{
    none,
    goingBack,
    back,
};

// What each installation of ours replaced, oldest first. The bottom is what was installed before ours first
// went in, and stays whatever comes: it is where an error that no installation of ours takes ends up. An
// installation over a handler that is not ours pushes it. A release that finds ours installed puts the top
// back and keeps its entry, marked (see offersTop): an error that Xlib handed to ours just before must still
// find it. The next installation drops it, unless ours goes in over that handler again or it is the bottom.
// A release that finds another handler over ours leaves it, and the entries stay, since that handler may
// still pass errors on to ours. A handler whose library was unloaded is dropped wherever it is. Bounded: a
// handler pushed again replaces its older entries, and the oldest entry above the bottom makes room.
constexpr int replacedCapacity = 8;

struct ReplacedList
{
    Replaced entries[replacedCapacity];
    int count = 0;
    PutBack putBack = PutBack::none;
};

ReplacedList replaced; // under installMutex

// The handler's copies of the list. A reader comes in through one word that holds the index of the copy to
// read in its low bits and, above them, how many readers came in through it; the writer swaps in the next
// index with a count of none, adds the count it took to that copy's, and rewrites a copy only once as many
// readers have left it as came in. So a reader never waits, never reads twice and always copies a whole list,
// however often the list changes; and the writer never rewrites a copy that a reader is inside.
constexpr std::uint64_t listCopies = 8; // a power of two
constexpr std::uint64_t oneReader = listCopies;
ReplacedList lists[listCopies];
std::atomic<std::uint64_t> readerWord{0};
std::atomic<std::uint64_t> readersLeft[listCopies] = {};
std::uint64_t readersCameIn[listCopies] = {}; // under installMutex

ReplacedList readReplaced() noexcept
{
    const auto index = readerWord.fetch_add(oneReader, std::memory_order_acquire) % listCopies;
    const ReplacedList list = lists[index];
    readersLeft[index].fetch_add(1, std::memory_order_release);
    return list;
}

// Under installMutex. A reader is inside a copy only while it copies it: the writer waits for one to leave
// only when a reader is held up inside each of the others, and that wait is outside Xlib's callback.
void publishReplaced()
{
    const auto reading = readerWord.load(std::memory_order_relaxed) % listCopies;
    for (;;)
    {
        for (std::uint64_t step = 1; step < listCopies; ++step)
        {
            const auto index = (reading + step) % listCopies;
            if (readersLeft[index].load(std::memory_order_acquire) != readersCameIn[index])
                continue;
            lists[index] = replaced;
            const auto left = readerWord.exchange(index, std::memory_order_acq_rel);
            readersCameIn[left % listCopies] += left / oneReader;
            return;
        }
        std::this_thread::yield();
    }
}

// Under installMutex.
void pushReplaced(const Replaced& entry)
{
    auto& [entries, count, putBack] = replaced;
    // Ours goes in over the handler it replaced last, again: nothing changes.
    if (count > 0 && entries[count - 1].handler == entry.handler)
        return;
    if (count > 1)
        count = static_cast<int>(std::remove_if(entries + 1, entries + count,
                                                [&entry](const Replaced& older)
                                                { return older.handler == entry.handler; }) -
                                 entries);
    if (count == replacedCapacity)
    {
        std::copy(entries + 2, entries + count, entries + 1);
        --count;
    }
    entries[count++] = entry;
}

// Under installMutex, outside the callback: the handler checks again, since a library can go at any time.
void dropUnloaded()
{
    auto& [entries, count, putBack] = replaced;
    if (putBack != PutBack::none && count > 0 && !isStillThere(entries[count - 1]))
        putBack = PutBack::none;
    count = static_cast<int>(
        std::remove_if(entries, entries + count, [](const Replaced& entry) { return !isStillThere(entry); }) -
        entries);
    std::fill(entries + count, entries + replacedCapacity, Replaced{});
}

// Under installMutex: ours goes in over `before`.
void replaceWith(XErrorHandler before)
{
    auto& [entries, count, putBack] = replaced;
    // The handler the last release put back has since been taken out (its owner put ours back, or another
    // handler in its place), or another went in over it, which passes errors on to it if it passes any:
    // ours passes errors on to what is there now. The bottom stays.
    if (putBack != PutBack::none && count > 1 && entries[count - 1].handler != before)
        entries[--count] = Replaced{};
    putBack = PutBack::none;
    // Ours is still installed when a handler that went in over it has since put it back: what ours passes
    // errors on to stays as it was. Code that was unloaded is never passed anything.
    Replaced entry{before, {}};
    if (before != &handleOwnXError && findHome(before, entry.home))
        pushReplaced(entry);
}

// Under installMutex.
void callSwapHook(OwnXErrorHandler::SwapMoment moment)
{
    if (swapHook)
        swapHook(moment);
}

// Kept once ours went in (see the header). Null where the code is part of an executable.
void* pinnedModule = nullptr;
bool pinned = false; // under installMutex
// Xlib's own library: a handler there (its default) passes nothing on, and Xlib calls ours from there.
std::atomic<void*> xlibHome{nullptr};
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

// The handlers ours passed one error to; room for every entry of two lists, should the list change under it.
constexpr int calledCapacity = 2 * replacedCapacity;

// One error on its way down through the handlers. Each time it comes to ours, ours passes it to the topmost
// entry below every one it has reached from ours, so an error that comes back round (a handler over ours
// passes it on to ours, or a copy of this library's handler does) goes one installation further down each
// time, never to a handler it already reached, and ends after at most one pass through each. Positions are
// read anew each time: an installation that came or went on another thread meanwhile neither sends it back
// up nor makes it skip one below.
struct PassingError
{
    ErrorKey key{};
    int depth = 0; // 0: the slot is free
    int calledCount = 0;
    XErrorHandler called[calledCapacity] = {};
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
            slot.calledCount = 0;
            return &slot;
        }
    return nullptr;
}

bool isOthersAndThere(const Replaced& entry) noexcept
{
    return entry.handler != nullptr && entry.handler != &handleOwnXError && isStillThere(entry);
}

bool hasCalled(const PassingError& error, XErrorHandler handler) noexcept
{
    const auto* calledEnd = error.called + error.calledCount;
    return std::find(error.called, calledEnd, handler) != calledEnd;
}

// The lowest of the positions the error has reached, each handler at its topmost entry; the count when none.
int lowestReached(const PassingError& error, const Replaced* entries, int count) noexcept
{
    int lowest = count;
    for (int index = count - 1; index >= 0; --index)
    {
        const auto handler = entries[index].handler;
        const bool topmost =
            std::none_of(entries + index + 1, entries + count,
                         [handler](const Replaced& above) { return above.handler == handler; });
        if (topmost && hasCalled(error, handler))
            lowest = index;
    }
    return lowest;
}

XErrorHandler nextFor(const PassingError& error, const Replaced* entries, int count) noexcept
{
    for (int index = lowestReached(error, entries, count) - 1; index >= 0; --index)
        if (!hasCalled(error, entries[index].handler) && isOthersAndThere(entries[index]))
            return entries[index].handler;
    return nullptr;
}

XErrorHandler bottomOf(const Replaced* entries, int count) noexcept
{
    for (int index = 0; index < count; ++index)
        if (isOthersAndThere(entries[index]))
            return entries[index].handler;
    return nullptr;
}

int passToBottom(ThreadPassing& record, const ErrorKey& key, XErrorHandler bottom, ::Display* display,
                 XErrorEvent& event)
{
    for (const auto* pass = record.bottomPasses; pass != nullptr; pass = pass->outer)
        if (pass->key == key)
            return 0;
    if (bottom == nullptr)
        return 0;
    const BottomPass pass{key, record.bottomPasses};
    record.bottomPasses = &pass;
    const int result = bottom(display, &event);
    record.bottomPasses = pass.outer;
    return result;
}

int passOn(ThreadPassing& record, ::Display* display, XErrorEvent& event, const Replaced* entries, int count)
{
    const auto key = keyOf(display, event);
    const auto bottom = bottomOf(entries, count);
    auto* error = routeOf(record, key);
    if (error == nullptr)
        return passToBottom(record, key, bottom, display, event);
    // Past what its route can hold, an error that has not reached the bottom goes there once.
    if (error->calledCount == calledCapacity)
        return hasCalled(*error, bottom) ? 0 : passToBottom(record, key, bottom, display, event);
    const auto next = nextFor(*error, entries, count);
    if (next == nullptr)
        return 0;
    error->called[error->calledCount++] = next;
    ++error->depth;
    const int result = next(display, &event);
    --error->depth;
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

// Whether the top entry is where ours passes an error on first. Ours stands for the handler the last release
// put back only for an error that Xlib handed to ours before the swap (or that a handler which kept ours
// passes on): not for one that handler's own code passes on to ours, which it has had, nor once its owner
// has taken it out and put ours back, when ours no longer stands for it. Known by where the code that called
// ours lies: Xlib's, that handler's, or another's. The bottom stays for every error.
bool offersTop(const ReplacedList& list, const void* caller) noexcept
{
    if (list.putBack == PutBack::none || list.count < 2)
        return true;
    CodeHome callerHome;
    const auto& top = list.entries[list.count - 1];
    if (findHome(static_cast<const char*>(caller) - 1, callerHome) &&
        callerHome.linkMap == top.home.linkMap &&
        callerHome.linkMap != xlibHome.load(std::memory_order_relaxed))
        return false;
    return list.putBack == PutBack::goingBack || installedNow() != &handleOwnXError;
}

int handleOwnXError(::Display* display, XErrorEvent* event)
{
    if (isOurs(display))
    {
        taken.fetch_add(1);
        return 0;
    }
    const auto list = readReplaced();
    const int count = offersTop(list, __builtin_return_address(0)) ? list.count : list.count - 1;
    if (passingHere != nullptr)
        return passOn(*passingHere, display, *event, list.entries, count);
    ScopedPassing outermost;
    return passOn(outermost.record, display, *event, list.entries, count);
}

// Keeps this module loaded for the rest of the process (see the header), and finds Xlib's. Under
// installMutex, outside the callback, where dladdr and dlopen may take the loader's lock.
void pinModule()
{
    if (pinned)
        return;
    pinned = true;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&handleOwnXError), &info) != 0 && info.dli_fname != nullptr)
        pinnedModule = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NODELETE | RTLD_NOLOAD);
    if (void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
    {
        link_map* map = nullptr;
        if (dlinfo(xlib, RTLD_DI_LINKMAP, &map) == 0)
            xlibHome.store(map, std::memory_order_relaxed);
        dlclose(xlib);
    }
}
} // namespace

// Xlib has no compare-and-swap: ours reads what is installed, publishes the list as if it had replaced that,
// and only then swaps in, so that no error reaches ours before its list does; should another handler have
// gone in or out between the read and the swap, ours replaced that one instead, and the list is published
// again.
void OwnXErrorHandler::acquire()
{
    const std::lock_guard<std::mutex> lock(installMutex);
    if (holders++ > 0)
        return;
    pinModule();
    dropUnloaded();
    const auto kept = replaced;
    const auto found = installedNow();
    replaceWith(found);
    publishReplaced();
    callSwapHook(SwapMoment::beforeInstall);
    const auto before = XSetErrorHandler(&handleOwnXError);
    callSwapHook(SwapMoment::afterInstall);
    if (before != found)
    {
        replaced = kept;
        replaceWith(before);
        publishReplaced();
    }
}

void OwnXErrorHandler::release()
{
    const std::lock_guard<std::mutex> lock(installMutex);
    if (holders == 0 || --holders > 0)
        return;
    dropUnloaded();
    const auto installed = installedNow();
    CodeHome home;
    // Another handler went in over ours and is still there: it stays, and may pass errors on to ours. With
    // none known to put back, ours stays: it passes nothing on, and its module stays loaded.
    if ((installed != &handleOwnXError && findHome(installed, home)) || replaced.count == 0)
    {
        publishReplaced();
        return;
    }
    // Ours, or one whose library was unloaded: the top of what ours replaced goes back, and its entry stays
    // marked (see offersTop).
    replaced.putBack = PutBack::goingBack;
    publishReplaced();
    callSwapHook(SwapMoment::beforePutBack);
    const auto swapped = XSetErrorHandler(replaced.entries[replaced.count - 1].handler);
    callSwapHook(SwapMoment::afterPutBack);
    if (swapped != installed)
    {
        // Another handler went in over ours between the read and the swap: it goes back in its place, over
        // ours, which stays among what it passes errors on to.
        XSetErrorHandler(swapped);
        replaced.putBack = PutBack::none;
    }
    else
        replaced.putBack = PutBack::back;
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
    return installedNow() == &handleOwnXError;
}

void OwnXErrorHandler::setSwapHookForTests(std::function<void(SwapMoment)> hook)
{
    const std::lock_guard<std::mutex> lock(installMutex);
    swapHook = std::move(hook);
}

} // namespace velkora
