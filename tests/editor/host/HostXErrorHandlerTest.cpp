// The plug-in inside a host whose X error handler ends the process on any error outside its own traps, as
// GDK's does: while an instance lives, an error on a connection of the plug-in's is taken by the plug-in's
// handler, and every other error still reaches the host's. The editor shows as a host shows it, on JUCE's
// connection inside a window of the host's own connection.
#include "editor/harness/CountingXErrorHandler.h"
#include "editor/harness/GoneWindow.h"
#include "editor/harness/HostFrame.h"
#include "editor/harness/JuceDisplayEvents.h"
#include "editor/harness/TestWindows.h"

#include <hosting/seams/OwnXErrorHandler.h>
#include <hosting/seams/WindowReturnWatch.h>
#include <support/XErrorTrap.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
// Where the errors of one request went.
struct XErrorReach
{
    int takenByThePlugIn = 0;
    int reachedTheHost = 0;
};

XErrorReach reachOfErrors(const CountingXErrorHandler& host, const std::function<void()>& request)
{
    const int taken = OwnXErrorHandler::errorsTaken();
    const int atHost = host.errors();
    request();
    return {OwnXErrorHandler::errorsTaken() - taken, host.errors() - atHost};
}
} // namespace

TEST(HostXErrorHandler, AnErrorOnAConnectionOfThePlugInsNeverReachesTheHostsHandler)
{
    CountingXErrorHandler host;
    EditorWindow window(ProjectSpec{}, WindowForm::inHostFrame);
    ASSERT_NE(juceDisplay(), nullptr);
    auto* hostConnection = window.hostFrame()->hostWindow().connection();
    GoneWindow gone;
    WindowReturnWatch watch([] {});

    struct Case
    {
        const char* name;
        std::function<void()> request;
        bool plugInsConnection;
    };
    const Case cases[] = {
        {"JUCE's connection, a parent walk's query of a window that went",
         [&] { gone.queryTreeOn(juceDisplay()); }, true},
        {"the window watch's own connection, a selection on a window that went",
         [&] { watch.watch(gone.id()); }, true},
        {"the host's own connection", [&] { gone.queryTreeOn(hostConnection); }, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int trapped = XErrorTrap::count();
        const auto reach = reachOfErrors(host, c.request);
        EXPECT_EQ(reach.takenByThePlugIn, c.plugInsConnection ? 1 : 0);
        EXPECT_EQ(reach.reachedTheHost, c.plugInsConnection ? 0 : 1);
        // The harness still counts an error the product caused, and fails the test during which it came.
        EXPECT_EQ(XErrorTrap::count(), trapped + reach.takenByThePlugIn);
        if (c.plugInsConnection)
            EXPECT_NONFATAL_FAILURE(XErrorTrap::checkErrorsThePlugInTook(), "took 1 X error");
    }
    EXPECT_EQ(host.errorsOn(juceDisplay()), 0) << "no error on JUCE's connection reached the host";
}

TEST(HostXErrorHandler, EveryInstanceHoldsThePlugInsHandlerAndTheLastPutsTheHostsBack)
{
    CountingXErrorHandler host;
    GoneWindow gone;
    auto first = std::make_unique<EditorWindow>(ProjectSpec{}, WindowForm::inHostFrame);
    auto second =
        std::make_unique<EditorWindow>(ProjectSpec{}, WindowForm::inHostFrame, juce::Point<int>(0, 800));
    EXPECT_FALSE(host.isInstalled());

    first.reset();
    const auto whileOneLives = reachOfErrors(host, [&] { gone.queryTreeOn(juceDisplay()); });
    EXPECT_EQ(whileOneLives.takenByThePlugIn, 1) << "the second instance still holds the plug-in's handler";
    EXPECT_EQ(whileOneLives.reachedTheHost, 0);
    EXPECT_NONFATAL_FAILURE(XErrorTrap::checkErrorsThePlugInTook(), "took 1 X error");

    second.reset();
    EXPECT_TRUE(host.isInstalled()) << "the host's handler is back after the last instance";
}

TEST(HostXErrorHandler, AHandlerInstalledOverThePlugInsStaysAfterTheLastInstance)
{
    CountingXErrorHandler host;
    GoneWindow gone;
    auto instance = std::make_unique<EditorWindow>(ProjectSpec{}, WindowForm::inHostFrame);
    // Another plug-in's, which passes every error on to the handler it replaced: the plug-in's.
    CountingXErrorHandler other(CountingXErrorHandler::Passes::onToReplaced);
    instance.reset();
    EXPECT_TRUE(other.isInstalled()) << "the last instance left the other handler in place";

    // A new instance puts the plug-in's over the other again. An error on the host's connection goes from
    // the plug-in's to the other, back to the plug-in's, and from there on to the host's, once.
    instance = std::make_unique<EditorWindow>(ProjectSpec{}, WindowForm::inHostFrame);
    auto* hostConnection = instance->hostFrame()->hostWindow().connection();
    gone.queryTreeOn(hostConnection);
    EXPECT_EQ(other.errorsOn(hostConnection), 1);
    EXPECT_EQ(host.errorsOn(hostConnection), 1);

    instance.reset();
    EXPECT_TRUE(other.isInstalled()) << "the last instance put back the other handler it replaced";
}
