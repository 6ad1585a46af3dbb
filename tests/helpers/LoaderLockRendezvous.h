#pragma once

// What velkora_bundle_xerror_host's "hang" mode and the library it loads on a second thread share (see
// XSyncInConstructor.cpp): the host defines it and exports it, the library's constructor reaches it by name.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velkora::loaderlock
{

// Set once; waited for with a bound, so that a wait that never ends shows as a hang of the other side.
class Signal
{
public:
    void set()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        changed.notify_all();
    }

    bool waitFor(std::chrono::milliseconds bound)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, bound, [this] { return done; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
};

struct Rendezvous
{
    void* connection = nullptr;       // the host's Display*
    Signal constructorRunning;        // the loading thread is inside dlopen, under the loader's lock
    Signal errorAtTheHostsHandler;    // the other thread's error has come through the plug-in's handler
    Signal constructorMakesARequest;  // the constructor is about to make its request on the connection
};

} // namespace velkora::loaderlock

extern "C" velkora::loaderlock::Rendezvous velkoraLoaderLockRendezvous;
