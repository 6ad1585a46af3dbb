// A host of the built bundle's library as a VST 3 host loads it (dlopen, ModuleEntry, the factory's
// component), with an X error handler of its own and no code of the plug-in's linked in, which checks where an
// error on its own connection goes after instances came and went. Prints what it saw; exits 0 when the host's
// handler got each error once, 1 when not, 2 on bad use, 3 when the set-up failed.
//   velkora_bundle_xerror_host copies <library> <copy of the library under another path>
//       loads both; makes an instance of each, the first's made and released again twice while the second's
//       lives; one error; the rest released; one more error
//   velkora_bundle_xerror_host unload <library>
//       makes an instance and releases it inside a trap (push and pop of a handler, as GDK's traps do), then
//       ModuleExit and dlclose; the library must still be mapped, and one error reaches the host's handler
//   velkora_bundle_xerror_host hang <library> <library whose constructor makes a request>
//       with an instance alive, one thread loads the second library, whose constructor (inside dlopen, under
//       the loader's lock) makes a request on the host's connection while another thread's error on it
//       passes through the plug-in's handler to the host's: both threads must finish
//   velkora_bundle_xerror_host gone-under|gone-over <library> <another plug-in's chaining handler library>
//       the other plug-in's handler goes in over the plug-in's and its library is unloaded, with the
//       plug-in's installed over it again (under: an instance released while the other's was on top, a new
//       one made) or with the other's still installed (over); then the last instance is released, and one
//       error must reach the host's handler (under: one more error before that release, too)
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include "LoaderLockRendezvous.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <dlfcn.h>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace
{
using namespace Steinberg;
using namespace velkora;

std::atomic<int> hostErrors{0};
int trapErrors = 0;
// In the hang check: the host's handler tells the loading thread that the error got through, and holds it
// there until that thread's request is on its way.
std::atomic<bool> holdErrorsAtTheHost{false};
constexpr std::chrono::milliseconds requestBound{10000};

// Counts where a host's would end the process on an error it did not expect (GDK's does).
int hostHandler(Display*, XErrorEvent*)
{
    ++hostErrors;
    if (holdErrorsAtTheHost.load())
    {
        velkoraLoaderLockRendezvous.errorAtTheHostsHandler.set();
        velkoraLoaderLockRendezvous.constructorMakesARequest.waitFor(requestBound);
    }
    return 0;
}

int trapHandler(Display*, XErrorEvent*)
{
    ++trapErrors;
    return 0;
}

// One copy of the plug-in's library, loaded as a host loads it.
struct Library
{
    std::string path;
    void* handle = nullptr;
    IPluginFactory* factory = nullptr;
    TUID componentClass{};

    bool load(const std::string& file)
    {
        path = file;
        handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
        {
            std::printf("dlopen %s: %s\n", file.c_str(), dlerror());
            return false;
        }
        using Entry = bool (*)(void*);
        using GetFactory = IPluginFactory* (*)();
        auto entry = reinterpret_cast<Entry>(dlsym(handle, "ModuleEntry"));
        auto getFactory = reinterpret_cast<GetFactory>(dlsym(handle, "GetPluginFactory"));
        if (entry == nullptr || getFactory == nullptr || !entry(handle) || (factory = getFactory()) == nullptr)
            return false;
        for (int32 index = 0; index < factory->countClasses(); ++index)
        {
            PClassInfo info{};
            if (factory->getClassInfo(index, &info) == kResultOk
                && std::strcmp(info.category, kVstAudioEffectClass) == 0)
            {
                std::memcpy(componentClass, info.cid, sizeof(TUID));
                return true;
            }
        }
        return false;
    }

    Vst::IComponent* create() const
    {
        void* made = nullptr;
        if (factory->createInstance(componentClass, Vst::IComponent_iid, &made) != kResultOk)
            return nullptr;
        return static_cast<Vst::IComponent*>(made);
    }

    void exit()
    {
        factory->release();
        factory = nullptr;
        using Exit = bool (*)();
        if (auto moduleExit = reinterpret_cast<Exit>(dlsym(handle, "ModuleExit")))
            moduleExit();
    }
};

// Xlib has no getter: the installed handler shows only as the one a new one replaces.
XErrorHandler installedHandler()
{
    const auto installed = XSetErrorHandler(&trapHandler);
    XSetErrorHandler(installed);
    return installed;
}

// An instance that left the host's handler installed would make every check here pass without a test.
bool thePlugInsHandlerWentIn()
{
    if (installedHandler() != &hostHandler)
        return true;
    std::printf("an instance left the host's handler installed\n");
    return false;
}

bool isMapped(const std::string& file)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.size() >= file.size() && line.compare(line.size() - file.size(), file.size(), file) == 0)
            return true;
    return false;
}

// A window the host made and destroyed: asking about it fails.
Window goneWindow(Display* display)
{
    const auto window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(display, window);
    XSync(display, False);
    return window;
}

// One BadWindow on the host's connection, waited for.
void askAbout(Display* display, Window gone)
{
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, gone, &attributes);
    XSync(display, False);
}

void makeOneError(Display* display)
{
    askAbout(display, goneWindow(display));
}

bool expectHostErrors(int expected, const char* when)
{
    std::printf("%s: the host's handler got %d error(s), the trap %d\n", when, hostErrors.load(), trapErrors);
    std::fflush(stdout);
    return hostErrors == expected;
}

int runCopies(Display* display, const std::string& first, const std::string& second)
{
    Library a, b;
    if (!a.load(first) || !b.load(second))
        return 3;
    if (!isMapped(first) || !isMapped(second))
    {
        std::printf("the two copies are not both mapped\n");
        return 3;
    }
    auto* instanceOfA = a.create();
    auto* instanceOfB = b.create();
    if (instanceOfA == nullptr || instanceOfB == nullptr || !thePlugInsHandlerWentIn())
        return 3;
    for (int time = 0; time < 2; ++time)
    {
        instanceOfA->release();
        if ((instanceOfA = a.create()) == nullptr)
            return 3;
    }
    makeOneError(display);
    bool ok = expectHostErrors(1, "both instances live");
    instanceOfA->release();
    instanceOfB->release();
    makeOneError(display);
    ok = expectHostErrors(2, "both released") && ok;
    a.exit();
    b.exit();
    return ok ? 0 : 1;
}

// Loads the bundle's library and makes one instance, whose creation installs the plug-in's handler; null
// when either fails.
Vst::IComponent* loadWithAnInstance(Library& library, const std::string& file)
{
    if (!library.load(file))
        return nullptr;
    auto* instance = library.create();
    return instance != nullptr && thePlugInsHandlerWentIn() ? instance : nullptr;
}

int runUnload(Display* display, const std::string& file)
{
    Library library;
    auto* instance = loadWithAnInstance(library, file);
    if (instance == nullptr)
        return 3;
    const auto trapped = XSetErrorHandler(&trapHandler);
    instance->release();
    XSetErrorHandler(trapped);
    library.exit();
    dlclose(library.handle);
    const bool mapped = isMapped(file);
    std::printf("after dlclose the library is %s\n", mapped ? "still mapped" : "unmapped");
    std::fflush(stdout);
    makeOneError(display);
    return expectHostErrors(1, "after the library's release") && mapped ? 0 : 1;
}

int runHang(Display* display, const std::string& file, const std::string& requestingLibrary)
{
    Library library;
    auto* instance = loadWithAnInstance(library, file);
    if (instance == nullptr)
        return 3;
    const auto gone = goneWindow(display);
    auto& rendezvous = velkoraLoaderLockRendezvous;
    rendezvous.connection = display;
    holdErrorsAtTheHost = true;

    // Far beyond what both need on a loaded machine; the constructor gives up its wait well before.
    constexpr std::chrono::milliseconds finishBound{60000};
    loaderlock::Signal loaded, asked;
    std::thread loading(
        [&]
        {
            if (dlopen(requestingLibrary.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr)
                std::printf("dlopen %s: %s\n", requestingLibrary.c_str(), dlerror());
            loaded.set();
        });
    std::thread erring(
        [&]
        {
            rendezvous.constructorRunning.waitFor(finishBound);
            askAbout(display, gone);
            asked.set();
        });
    const auto deadline = std::chrono::steady_clock::now() + finishBound;
    const auto left = [deadline]
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    };
    const bool erred = asked.waitFor(left());
    const bool didLoad = loaded.waitFor(left());
    if (!erred || !didLoad)
    {
        std::printf("hung: the erring thread %s, the loading thread %s\n", erred ? "finished" : "never finished",
                    didLoad ? "finished" : "never finished");
        std::fflush(stdout);
        std::_Exit(1);
    }
    erring.join();
    loading.join();
    holdErrorsAtTheHost = false;
    std::printf("both threads finished\n");
    instance->release();
    library.exit();
    return expectHostErrors(1, "after the error during the load") ? 0 : 1;
}

// Another plug-in's library, which installs a handler that passes errors on to the one it replaced.
struct ChainingLibrary
{
    std::string path;
    void* handle = nullptr;
    XErrorHandler handler = nullptr;

    bool loadAndInstall(const std::string& file)
    {
        path = file;
        handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        using Install = XErrorHandler (*)();
        auto install = handle != nullptr ? reinterpret_cast<Install>(dlsym(handle, "velkoraChainingXErrorHandlerInstall"))
                                         : nullptr;
        if (install == nullptr)
        {
            std::printf("the chaining handler's library %s did not load\n", file.c_str());
            return false;
        }
        handler = install();
        return true;
    }

    // Closed as a host closes a plug-in's library, its handler left installed wherever it is.
    bool unload()
    {
        dlclose(handle);
        Dl_info info{};
        const bool gone = !isMapped(path) && dladdr(reinterpret_cast<void*>(handler), &info) == 0;
        std::printf("after dlclose the chaining handler's library is %s\n", gone ? "unmapped" : "still mapped");
        return gone;
    }
};

int runGone(Display* display, const std::string& file, const std::string& chaining, bool under)
{
    Library library;
    ChainingLibrary other;
    auto* instance = loadWithAnInstance(library, file);
    if (instance == nullptr || !other.loadAndInstall(chaining))
        return 3;
    if (under)
    {
        // The other's is on top, so the release leaves it there; the next instance installs the plug-in's
        // over it.
        instance->release();
        if (installedHandler() != other.handler || (instance = library.create()) == nullptr)
            return 3;
        if (installedHandler() == other.handler)
        {
            std::printf("the new instance did not install the plug-in's handler over the other\n");
            return 3;
        }
    }
    if (!other.unload())
        return 3;
    bool ok = true;
    if (under)
    {
        // The plug-in's, installed, passes the error on past the handler that is gone.
        makeOneError(display);
        ok = expectHostErrors(1, "with the other's library gone from under the instance");
    }
    instance->release();
    std::printf("the last instance released\n");
    std::fflush(stdout);
    makeOneError(display);
    library.exit();
    return expectHostErrors(under ? 2 : 1, "after the last release") && ok ? 0 : 1;
}
} // namespace

// Reached by name from the library the hang check loads.
velkora::loaderlock::Rendezvous velkoraLoaderLockRendezvous;

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::string mode = argv[1];
    XInitThreads();
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
    {
        std::printf("no display\n");
        return 3;
    }
    XSetErrorHandler(&hostHandler);
    int result = 2;
    if (mode == "copies" && argc >= 4)
        result = runCopies(display, argv[2], argv[3]);
    else if (mode == "unload")
        result = runUnload(display, argv[2]);
    else if (mode == "hang" && argc >= 4)
        result = runHang(display, argv[2], argv[3]);
    else if ((mode == "gone-under" || mode == "gone-over") && argc >= 4)
        result = runGone(display, argv[2], argv[3], mode == "gone-under");
    std::fflush(stdout);
    // The libraries' threads and statics are theirs to end; what this checks is over.
    std::_Exit(result);
}
