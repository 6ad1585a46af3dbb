#pragma once

#include <map>
#include <mutex>

namespace velkora::editortest
{

// An X error handler from outside the plug-in, installed over whatever was installed: a host's, which counts
// the errors that reach it on each connection (GDK's would end the process), or another plug-in's that
// passes every error on to the handler it replaced. At most two live at a time.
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

    // Called by the installed slot's handler.
    int take(void* display, void* event);

private:
    int slot = -1;
    Passes passes;
    // Xlib's XErrorHandler, which this header does not name.
    void (*replaced)() = nullptr;
    mutable std::mutex countsMutex;
    std::map<void*, int> counts;
};

} // namespace velkora::editortest
