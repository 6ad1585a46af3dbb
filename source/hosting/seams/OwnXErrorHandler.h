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
// process's static TLS reserve). While ours goes in, an error that comes to it waits
// the moment until ours knows what it replaced; while ours stands in to see what is installed, or another
// handler goes back in its place, an error that came to ours there still goes to that handler first. Past 64
// connections of ours open at once, the errors of further ones go on as a host's do.
//
// What ours cannot see: a handler that went in over ours and was taken out by its owner while ours was
// installed over it again stays among what ours passes errors on to, as long as its code is loaded. An
// instance made inside a host's trap (GDK pushes its handler and the pop puts back whatever it replaced)
// puts ours over the trap's, and the pop takes ours out: until the first acquire after that instance has
// gone, the errors of our connections reach the host's handler, and the trap's handler stays among what ours
// replaced. A child plug-in's own connections are not ours: their errors go on. When ours puts another handler
// back in its place, an error that Xlib handed to ours just before, on a thread held up before the handler's
// first step until after that, goes on below that handler; one that handler passes on to ours in the same
// moment may reach it twice.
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

    // Whether ours is the process's installed handler now. Xlib has no getter: ours goes in for a moment to
    // see what was installed. For tests; any thread but the audio thread.
    static bool isInstalled();

    // ---- Test seam ----
    // Called on the thread that installs ours or looks at what is installed (acquire, release, isInstalled)
    // each time Xlib has just swapped the installed handler for ours, before ours knows what it replaced, so
    // that a test can make errors on other threads inside that moment. Empty: none. Set while no instance
    // lives.
    static void setSwapHookForTests(std::function<void()> hook);
    // The errors that have waited inside ours for such a moment to end, since the process began.
    static int errorsHeldBySwapsForTests() noexcept;
};

} // namespace velkora
