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
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <dlfcn.h>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace
{
using namespace Steinberg;

int hostErrors = 0;
int trapErrors = 0;

// Counts where a host's would end the process on an error it did not expect (GDK's does).
int hostHandler(Display*, XErrorEvent*)
{
    ++hostErrors;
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

// One BadWindow on the host's connection: a window it made and destroyed, asked about and waited for.
void makeOneError(Display* display)
{
    const auto window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(display, window);
    XSync(display, False);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    XSync(display, False);
}

bool expectHostErrors(int expected, const char* when)
{
    std::printf("%s: the host's handler got %d error(s), the trap %d\n", when, hostErrors, trapErrors);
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

int runUnload(Display* display, const std::string& file)
{
    Library library;
    if (!library.load(file))
        return 3;
    auto* instance = library.create();
    if (instance == nullptr || !thePlugInsHandlerWentIn())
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
} // namespace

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
    std::fflush(stdout);
    // The libraries' threads and statics are theirs to end; what this checks is over.
    std::_Exit(result);
}
