#pragma once

namespace velkora
{

// Xlib's default error handler prints the error and ends the process, so one X error would take every
// later test of the run with it. While this lives, an X error is counted instead and fails the test
// during which it arrived. A process installs one before JUCE opens its display and keeps it until JUCE
// has closed it; an error outside every test (while the display closes, say) is for the process's exit
// code to report.
//
// While a plug-in instance lives, the plug-in's own handler is installed over this one and takes the errors
// on the plug-in's connections (JUCE's among them) without passing them on. Those are counted too, from the
// plug-in's count, and fail the test during which they came when it ends.
class XErrorTrap
{
public:
    XErrorTrap();
    ~XErrorTrap();

    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // The X errors reported since the trap was installed, and those that came while no test ran; both
    // include the ones the plug-in's handler took.
    static int count();
    static int countOutsideTests();

    // Fails the running test once when the plug-in's handler took errors since the test began or since the
    // last call; every test's end calls it. Test thread.
    static void checkErrorsThePlugInTook();
};

} // namespace velkora
