// The built bundle's X error handler in a host that loads its library as hosts do, run as a process of its
// own (velkora_bundle_xerror_host), since an error going round the handlers, or to code that was unloaded,
// ends it with a crash, and handlers that wait for each other hang it: with two copies of the library in one
// process, with the library released and closed while its handler stays installed, with another library
// loading while an error is in the handlers, and with another plug-in's handler unloaded around the
// plug-in's.
#include "support/ChildProcessRunner.h"
#include "support/UniqueTempFolder.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <string>
#include <vector>

using namespace velkora;

namespace
{
juce::File bundleLibrary()
{
    const juce::File bundle(VELKORA_BUNDLE);
    return bundle.getChildFile("Contents/x86_64-linux").getChildFile(bundle.getFileNameWithoutExtension() + ".so");
}

// Generous: the host loads the library and makes up to four instances; a hang ends it after a minute.
constexpr int hostTimeoutMs = 120000;

void expectTheHostsHandlerGotEachErrorOnce(const std::vector<std::string>& arguments)
{
    const auto result = runChildProcess(VELKORA_BUNDLE_XERROR_HOST, arguments, {}, hostTimeoutMs);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_FALSE(result.timedOut) << result.output;
    EXPECT_TRUE(result.exited) << "ended by signal " << result.signal << "\n" << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
}
} // namespace

TEST(BundleXErrorHandler, TwoCopiesOfTheLibraryNeverSendAnErrorRound)
{
    ASSERT_TRUE(bundleLibrary().existsAsFile()) << bundleLibrary().getFullPathName();
    const auto folder = makeUniqueTempFolder("velkora-library-copy-");
    const auto copy = folder.getChildFile("copy.so");
    ASSERT_TRUE(bundleLibrary().copyFileTo(copy));
    expectTheHostsHandlerGotEachErrorOnce({"copies", bundleLibrary().getFullPathName().toStdString(),
                                           copy.getFullPathName().toStdString()});
    folder.deleteRecursively();
}

TEST(BundleXErrorHandler, TheLibraryStaysLoadedWhileItsHandlerMayBeCalled)
{
    ASSERT_TRUE(bundleLibrary().existsAsFile()) << bundleLibrary().getFullPathName();
    expectTheHostsHandlerGotEachErrorOnce({"unload", bundleLibrary().getFullPathName().toStdString()});
}

// One thread's error passes through the plug-in's handler to the host's while another thread is inside dlopen,
// whose library's constructor makes a request on the same connection: the first holds the connection until
// its handlers return, the second the loader's lock until its constructor does. A handler that asked the
// loader anything there would wait for the second while the second waits for the first.
TEST(BundleXErrorHandler, AnErrorInTheHandlersNeverWaitsForALibraryLoadingOnAnotherThread)
{
    ASSERT_TRUE(bundleLibrary().existsAsFile()) << bundleLibrary().getFullPathName();
    expectTheHostsHandlerGotEachErrorOnce(
        {"hang", bundleLibrary().getFullPathName().toStdString(), VELKORA_XSYNC_IN_CONSTRUCTOR});
}

// Another plug-in's handler, which passes errors on to the one it replaced, and whose library the host
// unloads without taking it out: under the plug-in's (the plug-in's went in over it again) or over it (still
// the installed one). The last release must put back only code that is still there, and the next error
// reaches the host's handler, once.
TEST(BundleXErrorHandler, TheLastReleaseNeverPutsBackAHandlerWhoseLibraryWasUnloaded)
{
    ASSERT_TRUE(bundleLibrary().existsAsFile()) << bundleLibrary().getFullPathName();
    for (const char* order : {"gone-under", "gone-over"})
    {
        SCOPED_TRACE(order);
        expectTheHostsHandlerGotEachErrorOnce(
            {order, bundleLibrary().getFullPathName().toStdString(), VELKORA_CHAINING_XERROR_HANDLER});
    }
}
