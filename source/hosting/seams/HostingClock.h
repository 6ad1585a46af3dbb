#pragma once

#include <juce_core/juce_core.h>

namespace velkora
{

// The millisecond clock every hosting time limit reads (debounces, restore windows, late values, opening
// and reopening deadlines). It reads JUCE's millisecond counters unless a test installed its own time,
// so tests step through those limits without sleeping. The plug-in never installs one.
class HostingClock
{
public:
    HostingClock() = delete;

    static juce::uint32 millisecondCounter() noexcept;
    static double millisecondCounterHiRes() noexcept;

    // ---- Test seam ----
    // From here on both counters read `startMs`, moved only by the calls below, until uninstalled. A test
    // that installs it owns the time and leaves it uninstalled where code waits on the test's own thread.
    static void installForTests(double startMs) noexcept;
    static void setForTests(double nowMs) noexcept;
    static void advanceForTests(double milliseconds) noexcept;
    static void uninstallForTests() noexcept;
    static bool isInstalledForTests() noexcept;
};

} // namespace velkora
