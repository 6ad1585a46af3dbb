#pragma once

#include <functional>
#include <map>
#include <mutex>

namespace velkora::editortest
{

// An X error handler from outside the plug-in, installed over whatever was installed: a host's, which counts
// the errors that reach it on each connection (GDK's would end the process), or another plug-in's that
// passes every error on to the handler it replaced. Alive for a scope, one that passes nothing on is also a
// trap as GDK pushes and pops it: its end puts back what it replaced, whatever is installed then. At most
// three live at a time.
class CountingXErrorHandler
{
public:
    enum class Passes
    {
        nothing,
        onToReplaced,
    };

    explicit CountingXErrorHandler(Passes passes = Passes::nothing);
    // Puts back the handler it replaced.
    ~CountingXErrorHandler();

    CountingXErrorHandler(const CountingXErrorHandler&) = delete;
    CountingXErrorHandler& operator=(const CountingXErrorHandler&) = delete;

    // The errors that reached this handler on one connection (a Display*), and on all.
    int errorsOn(void* display) const;
    int errors() const;
    // This handler is the process's installed one.
    bool isInstalled() const;
    // An error went round the handlers so often that this one stopped passing it on: it would have gone
    // round until the stack overflowed.
    bool stoppedARound() const;

    // From now on, makes `request` on the connection (a Display*) of each error it gets, inside itself,
    // until `depth` of its errors are nested one inside another: a host's handler that asks the server about
    // what failed can meet a gone window again. The request must fail. Set before errors come; errors may then
    // come on several threads at once, each nesting its own.
    void nestFailingRequests(int depth, std::function<void(void* display)> request);
    // From now on, calls `inside` inside itself on each error it gets, on the thread of the error, before
    // passing it on: a host's handler that waits there. Set before errors come.
    void callInside(std::function<void()> inside);

    // Called by the installed slot's handler.
    int take(void* display, void* event);

private:
    int slot = -1;
    Passes passes;
    // Xlib's XErrorHandler, which this header does not name.
    void (*replaced)() = nullptr;
    mutable std::mutex countsMutex;
    std::map<void*, int> counts;
    bool stopped = false; // under countsMutex
    int nestTo = 0;
    std::function<void(void*)> nestedRequest;
    std::function<void()> whileInside;
};

} // namespace velkora::editortest
