// JUCE's connection to the display, through the X headers JUCE offers to the modules built on it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "hosting/seams/OwnXErrorHandler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <ctime>
#include <mutex>
#include <thread>

#include <dlfcn.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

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
// thread lives on that thread's stack. It waits only for a swap of Xlib's handler already on its way
// (waitForSwap).
int handleOwnXError(::Display* display, XErrorEvent* event);

// Serialises acquire, release and the connection registry's writers; never taken by the handler.
std::mutex installMutex;
int holders = 0;                // under installMutex
std::function<void()> swapHook; // under installMutex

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
// puts the top back and pops it (the bottom then stays for the handler, in standingFor); a release that finds another handler over ours leaves it, and the entry
// stays, since that handler may still pass errors on to ours. A handler whose library was unloaded is
// dropped wherever it is. Bounded: a handler pushed again replaces its older entries, and the oldest entry
// above the bottom makes room.
constexpr int replacedCapacity = 8;
Replaced replaced[replacedCapacity]; // under installMutex
int replacedCount = 0;               // under installMutex

// For the handler only, on top of those: the handler whose place ours holds without having replaced it.
// While ours is in for a moment to see what is installed, the one it found there; after the last release
// put back the bottom, that one, for an error that came to ours just before (and for a handler that kept
// ours and passes errors on to it). Ours then passes an error there first.
Replaced standingFor; // under installMutex

constexpr int publishedCapacity = replacedCapacity + 1;

struct ReplacedList
{
    Replaced entries[publishedCapacity];
    int count = 0;
};

// The handler's copy of the list, published left-right: readers copy one of two instances while the writer
// changes the other, and the writer waits for the readers of an instance to leave before it changes that
// one. A reader never waits or reads again, however often the list changes.
ReplacedList lists[2];
std::atomic<int> listToRead{0};
std::atomic<int> readerSide{0};
std::atomic<int> readersOn[2] = {};

int readReplaced(Replaced (&entries)[publishedCapacity]) noexcept
{
    const int side = readerSide.load();
    readersOn[side].fetch_add(1);
    const auto& list = lists[listToRead.load()];
    std::copy(list.entries, list.entries + list.count, entries);
    const int count = list.count;
    readersOn[side].fetch_sub(1, std::memory_order_release);
    return count;
}

// Those counted stay for a few words' work, never waiting for the thread that waits here.
void waitUntilNone(const std::atomic<int>& counted)
{
    while (counted.load(std::memory_order_acquire) != 0)
        std::this_thread::yield();
}

// Under installMutex.
void publishReplaced()
{
    ReplacedList now;
    std::copy(replaced, replaced + replacedCount, now.entries);
    now.count = replacedCount;
    if (standingFor.handler != nullptr)
        now.entries[now.count++] = standingFor;
    const int read = listToRead.load(std::memory_order_relaxed);
    lists[1 - read] = now;
    listToRead.store(1 - read);
    const int side = readerSide.load(std::memory_order_relaxed);
    waitUntilNone(readersOn[1 - side]);
    readerSide.store(1 - side);
    waitUntilNone(readersOn[side]);
    lists[read] = now;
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
    if (standingFor.handler != nullptr && !isStillThere(standingFor))
        standingFor = {};
}

// Odd from just before Xlib swaps in ours until what ours replaced is published: an error that comes to ours
// meanwhile may have come through the new installation, and waits for it. The word a futex waits on.
std::atomic<unsigned> swapGeneration{0};
static_assert(sizeof(std::atomic<unsigned>) == sizeof(unsigned) && std::atomic<unsigned>::is_always_lock_free);
std::atomic<int> heldBySwaps{0};

unsigned* futexWord() noexcept
{
    return reinterpret_cast<unsigned*>(&swapGeneration);
}

// Under installMutex, after anything that may take the loader's lock: the handler's wait must never depend
// on a thread that waits for the connection the handler holds.
void beginSwap()
{
    swapGeneration.fetch_add(1);
}

void endSwap()
{
    swapGeneration.fetch_add(1);
    syscall(SYS_futex, futexWord(), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Far longer than a swap takes on any machine: once Xlib has swapped in ours, the installing thread has only
// stores left before it publishes. The bound matters only to an error that came to ours by another way just as
// a swap began, while the installing thread waits for Xlib's global lock; the list already published is then
// the one that error needs.
constexpr std::chrono::seconds swapBound{10};

void waitForSwap() noexcept
{
    const auto generation = swapGeneration.load(std::memory_order_acquire);
    if ((generation & 1u) == 0)
        return;
    heldBySwaps.fetch_add(1, std::memory_order_relaxed);
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + swapBound;
    for (auto now = Clock::now(); swapGeneration.load(std::memory_order_acquire) == generation && now < deadline;
         now = Clock::now())
    {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count();
        const timespec timeout{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
        syscall(SYS_futex, futexWord(), FUTEX_WAIT_PRIVATE, generation, &timeout, nullptr, 0);
    }
}

// The errors that came to ours (on a connection not ours), each from its first step until it has read the
// list, waits for a swap included, counted on the side that was current when it came.
std::atomic<int> arrivalSide{0};
std::atomic<int> arrivedOn[2] = {};

// Under installMutex, with no swap on its way. Once Xlib no longer calls ours in some installation's place,
// an error that came to ours there just before must still find that entry: returns once every error that
// came before has read the list. One that Xlib called and that has not yet made its first step when this
// looks is not seen.
void waitForEarlierArrivals()
{
    const int side = arrivalSide.load();
    arrivalSide.store(1 - side);
    waitUntilNone(arrivedOn[side]);
}

// Counts an error that came to ours while it reads the list (see waitForEarlierArrivals).
class Arrival
{
public:
    Arrival() noexcept : side(arrivalSide.load()) { arrivedOn[side].fetch_add(1); }
    ~Arrival() { arrivedOn[side].fetch_sub(1, std::memory_order_release); }

    Arrival(const Arrival&) = delete;
    Arrival& operator=(const Arrival&) = delete;

private:
    const int side;
};

// Under installMutex, right after Xlib swapped in ours.
void callSwapHook()
{
    if (swapHook)
        swapHook();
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

// The handlers ours passed one error to; room for every entry of two lists, should the list change under it.
constexpr int calledCapacity = 2 * publishedCapacity;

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
        const bool topmost = std::none_of(entries + index + 1, entries + count,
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

int handleOwnXError(::Display* display, XErrorEvent* event)
{
    Replaced entries[publishedCapacity];
    int count = 0;
    {
        const Arrival arrival;
        if (isOurs(display))
        {
            taken.fetch_add(1);
            return 0;
        }
        waitForSwap();
        count = readReplaced(entries);
    }
    if (passingHere != nullptr)
        return passOn(*passingHere, display, *event, entries, count);
    ScopedPassing outermost;
    return passOn(outermost.record, display, *event, entries, count);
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

// Under installMutex. Xlib has no getter: what is installed shows only as the handler a new one replaces.
// Ours goes in for that moment standing for what it found, so that an error of another thread meanwhile still
// goes there first, and one on a connection of ours is still taken.
XErrorHandler lookAtInstalled()
{
    beginSwap();
    const auto installed = XSetErrorHandler(&handleOwnXError);
    callSwapHook();
    dropUnloaded();
    Replaced found{installed, {}};
    if (installed != &handleOwnXError && findHome(installed, found.home))
        standingFor = found;
    publishReplaced();
    endSwap();
    return installed;
}

// Under installMutex: what the look found goes back in place of ours. Its entry goes only once the errors
// that came to ours during the look have read it; one that the handler put back passes on to ours meanwhile
// may reach it twice.
void putBackFound(XErrorHandler installed, const Replaced& stoodForBefore)
{
    XSetErrorHandler(installed);
    waitForEarlierArrivals();
    standingFor = stoodForBefore;
    publishReplaced();
}
} // namespace

void OwnXErrorHandler::acquire()
{
    const std::lock_guard<std::mutex> lock(installMutex);
    if (holders++ > 0)
        return;
    pinModule();
    beginSwap();
    const auto before = XSetErrorHandler(&handleOwnXError);
    callSwapHook();
    // Ours is in place of the handler it stood for when one put ours back after the last release: as if it
    // had replaced that one.
    if (before == &handleOwnXError && replacedCount == 0 && standingFor.handler != nullptr)
        pushReplaced(standingFor);
    standingFor = {};
    dropUnloaded();
    // Ours is still installed when a handler that went in over it has since put it back: what ours passes
    // errors on to stays as it was. Code that was unloaded is never passed anything.
    Replaced entry{before, {}};
    if (before != &handleOwnXError && findHome(before, entry.home))
        pushReplaced(entry);
    publishReplaced();
    endSwap();
}

void OwnXErrorHandler::release()
{
    const std::lock_guard<std::mutex> lock(installMutex);
    if (holders == 0 || --holders > 0)
        return;
    const auto stoodFor = standingFor;
    const auto installed = lookAtInstalled();
    CodeHome home;
    if (installed != &handleOwnXError && findHome(installed, home))
    {
        // Another handler went in over ours and is still there: it stays, and may pass errors on to ours.
        putBackFound(installed, stoodFor);
        return;
    }
    // Ours, or one whose library was unloaded: the top of what ours replaced that is still there goes back,
    // and the list loses it only once the errors that came to ours before have read it (as for the look,
    // one that handler passes on to ours meanwhile may reach it twice). The bottom stays for the handler as
    // where ours stood. With none known, ours stays: it passes nothing on, and its module stays loaded.
    standingFor = {};
    if (replacedCount > 0)
    {
        const auto top = replaced[replacedCount - 1];
        XSetErrorHandler(top.handler);
        waitForEarlierArrivals();
        replaced[--replacedCount] = Replaced{};
        if (replacedCount == 0)
            standingFor = top;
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
    const auto stoodFor = standingFor;
    const auto installed = lookAtInstalled();
    if (installed != &handleOwnXError)
        putBackFound(installed, stoodFor);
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
