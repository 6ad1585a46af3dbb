#pragma once

#include <functional>

namespace velkora
{

// The process's X error handler while an instance of the plug-in lives.
//
// Xlib has one error handler per process. In a plug-in JUCE installs none of its own (it does only in a
// standalone application), so an error on JUCE's connection or on one of ours went to the host's handler,
// and GDK's, which many hosts keep installed, ends the process on any error outside its own traps. JUCE's
// parent walks and our own requests may name windows that others own and destroy at any moment (a window
// manager's frames, the host's windows), so such an error is a race we cannot avoid, only absorb. An error
// on a connection of ours is taken here; every other goes on, unchanged, to the handler that was installed
// before, so the host's handling and its traps keep working.
//
// Handlers of others may go in over ours and pass errors on to it, and ours may go in over them again, so
// ours can sit in the process's chain more than once (and a second copy of this library has a handler of
// its own). Each installation keeps what it replaced; an error passed on comes back to ours at most once
// per installation, and each return goes one installation further down, so every error ends after at most
// one pass through each handler, at the handler installed before ours first went in (unless one on the way
// passes nothing on). Errors nested in others' handling deeper than ours follows (four) go straight there,
// once. Once installed, the module stays loaded for the life of the process: a handler over ours, or a trap
// that put ours back, may call it at any later error. A handler whose library was unloaded is passed over and
// never put back.
//
// No error that is not ours is dropped. Each thread keeps its errors' way on its own stack, so any number of
// threads may be inside ours at once (the pointer to it is thread-local data of the kind the loader sets
// aside when the library loads, so the library's thread-local data, under a hundred bytes, comes from the
// process's static TLS reserve). Nothing inside ours waits: ours reads what is installed from Xlib rather
// than swapping itself in to see it, publishes what it replaces before it goes in, and the handler it puts
// back stays where an error that Xlib handed to ours just before still finds it. Past 64 connections of ours
// open at once, the errors of further ones go on as a host's do.
//
// What ours cannot see: a handler that went in over ours and was taken out by its owner while ours was
// installed over it again stays among what ours passes errors on to, as long as its code is loaded. The first
// instance made inside a host's trap while no other lives (GDK pushes its handler and the pop puts back
// whatever it replaced) puts ours over the trap's, and the pop takes ours out: until every instance has gone
// and one is made again (later acquires only count), the errors of our connections reach the host's handler,
// and the trap's handler stays among what ours replaced. A child plug-in's own connections are not ours:
// their errors go on. Xlib swaps handlers without a compare: when another handler goes in at the very moment
// ours goes in or is taken out, an error in that moment may go to the handler under the new one rather than
// through it. When ours puts back a handler that passes errors on to ours, ours tells an error that handler
// passes on from one Xlib handed to ours just before by where the calling code lies: one that such a handler
// passes on by a jump rather than a call, or that another handler of the same library passes on, is taken for
// the other kind.
class OwnXErrorHandler
{
public:
    OwnXErrorHandler() = delete;

    // Counted: the first acquire installs the handler; the last release puts back the one it replaced, but
    // only while ours is still the installed one (a host or another plug-in that installed its own over ours
    // meanwhile keeps it, and ours keeps passing errors on), or the installed one's library was unloaded; a
    // replaced handler whose library was unloaded is passed over for the one below it. Any thread but the
    // audio thread.
    static void acquire();
    static void release();

    // An Xlib connection of ours (a Display*), from its opening until after its close, so that an error
    // while it closes is still ours. JUCE's own connection is always ours and needs no entry.
    static void addConnection(void* display);
    static void removeConnection(void* display);

    // The errors the handler has taken since the process began.
    static int errorsTaken() noexcept;

    // Whether ours is the process's installed handler now, as Xlib holds it. For tests; any thread.
    static bool isInstalled();

    // ---- Test seam ----
    // The moments around Xlib's swaps of the installed handler on the thread that installs ours or puts back
    // what it replaced: just before and just after the swap, so that a test can make errors on other threads
    // or install a handler of its own there. Called under the lock of acquire and release. Empty: none. Set
    // while no instance lives.
    enum class SwapMoment
    {
        beforeInstall,
        afterInstall,
        beforePutBack,
        afterPutBack,
    };
    static void setSwapHookForTests(std::function<void(SwapMoment)> hook);
};

} // namespace velkora
