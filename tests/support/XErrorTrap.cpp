#include "support/XErrorTrap.h"

#include <hosting/seams/OwnXErrorHandler.h>

#include <gtest/gtest.h>

#include <atomic>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace velkora
{
namespace
{
std::atomic<int> errors{0};
std::atomic<int> errorsOutsideTests{0};
XErrorHandler previousHandler = nullptr;

// The plug-in's count when the trap went in; up to where its errors have been put to a test or to no
// test; and those put to no test.
int takenAtInstall = 0;
std::atomic<int> takenSeen{0};
std::atomic<int> takenOutsideTests{0};

bool insideATest()
{
    return testing::UnitTest::GetInstance()->current_test_info() != nullptr;
}

// Runs inside Xlib with its display locked: it reads only Xlib's local error texts, never the server.
int countError(Display* display, XErrorEvent* event)
{
    errors.fetch_add(1);
    if (!insideATest())
        errorsOutsideTests.fetch_add(1);
    char text[128] = {};
    XGetErrorText(display, event->error_code, text, sizeof(text));
    ADD_FAILURE() << "X error: " << text << ", request " << static_cast<int>(event->request_code) << "."
                  << static_cast<int>(event->minor_code) << " on resource 0x" << std::hex << event->resourceid;
    return 0;
}

// The plug-in's handler makes no failure of its own: its errors are put to the test that was running. A
// listener's end of a test comes before GoogleTest prints the result.
class PlugInErrorsPerTest : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo&) override
    {
        const int now = OwnXErrorHandler::errorsTaken();
        takenOutsideTests.fetch_add(now - takenSeen.exchange(now));
    }
    void OnTestEnd(const testing::TestInfo&) override { XErrorTrap::checkErrorsThePlugInTook(); }
};

PlugInErrorsPerTest* listener = nullptr;
} // namespace

XErrorTrap::XErrorTrap()
{
    takenAtInstall = OwnXErrorHandler::errorsTaken();
    takenSeen = takenAtInstall;
    listener = new PlugInErrorsPerTest;
    testing::UnitTest::GetInstance()->listeners().Append(listener);
    previousHandler = XSetErrorHandler(&countError);
}

XErrorTrap::~XErrorTrap()
{
    XSetErrorHandler(previousHandler);
    delete testing::UnitTest::GetInstance()->listeners().Release(listener);
    listener = nullptr;
}

int XErrorTrap::count()
{
    return errors.load() + OwnXErrorHandler::errorsTaken() - takenAtInstall;
}

int XErrorTrap::countOutsideTests()
{
    const int unseen = insideATest() ? 0 : OwnXErrorHandler::errorsTaken() - takenSeen.load();
    return errorsOutsideTests.load() + takenOutsideTests.load() + unseen;
}

void XErrorTrap::checkErrorsThePlugInTook()
{
    const int now = OwnXErrorHandler::errorsTaken();
    const int taken = now - takenSeen.exchange(now);
    if (taken > 0)
        ADD_FAILURE() << "X error: the plug-in's own handler took " << taken
                      << " X error(s) on its connections during this test";
}

} // namespace velkora
