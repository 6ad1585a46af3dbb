// A library whose constructor makes a request on the host's X connection, as a library's static set-up may:
// it runs inside dlopen, with the loader's lock held. It waits (bounded) until an error of another thread on
// that connection has reached the host's handler, so that the request is made while that error is still in
// the handlers: a handler that waits for the loader's lock meanwhile never gets there, and after the bound
// the request waits for the connection that thread holds, so both stop.
#include "LoaderLockRendezvous.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace
{
// Far longer than the other thread needs to reach the host's handler on a loaded machine.
constexpr std::chrono::milliseconds errorBound{5000};

__attribute__((constructor)) void requestWhileLoading()
{
    auto& rendezvous = velkoraLoaderLockRendezvous;
    rendezvous.constructorRunning.set();
    rendezvous.errorAtTheHostsHandler.waitFor(errorBound);
    rendezvous.constructorMakesARequest.set();
    XSync(static_cast<Display*>(rendezvous.connection), False);
}
} // namespace
