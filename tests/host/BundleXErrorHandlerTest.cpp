// The built bundle's X error handler in a host that loads its library as hosts do, run as a process of its
// own (velkora_bundle_xerror_host), since an error going round the handlers ends it with a crash: with two
// copies of the library in one process, and with the library released and closed while its handler stays
// installed.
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

// Generous: the host loads the library and makes up to four instances.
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
