#pragma once

namespace velkora
{

// Xlib's default error handler prints the error and ends the process, so one X error would take every
// later test of the run with it. While this lives, an X error is counted instead and fails the test
// during which it arrived. A process installs one before JUCE opens its display and keeps it until JUCE
// has closed it; an error outside every test (while the display closes, say) is for the process's exit
// code to report.
class XErrorTrap
{
public:
    XErrorTrap();
    ~XErrorTrap();

    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // The X errors reported since the trap was installed, and those that came while no test ran.
    static int count();
    static int countOutsideTests();
};

} // namespace velkora
