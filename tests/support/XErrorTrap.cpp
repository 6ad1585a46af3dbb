#include "support/XErrorTrap.h"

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

// Runs inside Xlib with its display locked: it reads only Xlib's local error texts, never the server.
int countError(Display* display, XErrorEvent* event)
{
    errors.fetch_add(1);
    if (testing::UnitTest::GetInstance()->current_test_info() == nullptr)
        errorsOutsideTests.fetch_add(1);
    char text[128] = {};
    XGetErrorText(display, event->error_code, text, sizeof(text));
    ADD_FAILURE() << "X error: " << text << ", request " << static_cast<int>(event->request_code) << "."
                  << static_cast<int>(event->minor_code) << " on resource 0x" << std::hex << event->resourceid;
    return 0;
}
} // namespace

XErrorTrap::XErrorTrap()
{
    previousHandler = XSetErrorHandler(&countError);
}

XErrorTrap::~XErrorTrap()
{
    XSetErrorHandler(previousHandler);
}

int XErrorTrap::count()
{
    return errors.load();
}

int XErrorTrap::countOutsideTests()
{
    return errorsOutsideTests.load();
}

} // namespace velkora
