#pragma once

#include <hosting/seams/HostingClock.h>

namespace velkora
{

// Owns the hosting clock while it lives: it starts at `startMs` and moves only when the test moves it.
class ScopedHostingClock
{
public:
    explicit ScopedHostingClock(double startMs = 1000.0) { HostingClock::installForTests(startMs); }
    ~ScopedHostingClock() { HostingClock::uninstallForTests(); }
    ScopedHostingClock(const ScopedHostingClock&) = delete;
    ScopedHostingClock& operator=(const ScopedHostingClock&) = delete;

    void advance(double milliseconds) noexcept { HostingClock::advanceForTests(milliseconds); }
    void set(double nowMs) noexcept { HostingClock::setForTests(nowMs); }
    double now() const noexcept { return HostingClock::millisecondCounterHiRes(); }
};

} // namespace velkora
