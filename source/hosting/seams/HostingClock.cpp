/*
 * Serves both counters from one of two sources, chosen on each read by an atomic flag: JUCE's
 * clock, or a settable time held in a process-wide atomic. Readers may therefore be on other
 * threads than the test that moves the time.
 */
#include "hosting/seams/HostingClock.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace velkora
{

namespace
{
std::atomic<bool> testClockInstalled{false};
std::atomic<double> testClockNow{0.0};
} // namespace

juce::uint32 HostingClock::millisecondCounter() noexcept
{
    if (!testClockInstalled.load(std::memory_order_acquire))
        return juce::Time::getMillisecondCounter();
    // The counter wraps like JUCE's does, after 2^32 ms.
    const auto now = std::floor(testClockNow.load(std::memory_order_acquire));
    // Negative times read as 0. The 64-bit step makes the wrap well defined: 4294967301.7 is
    // floored to 4294967301 and comes out as 5.
    return static_cast<juce::uint32>(static_cast<juce::uint64>(std::max(0.0, now)));
}

double HostingClock::millisecondCounterHiRes() noexcept
{
    if (!testClockInstalled.load(std::memory_order_acquire))
        return juce::Time::getMillisecondCounterHiRes();
    return testClockNow.load(std::memory_order_acquire);
}

void HostingClock::installForTests(double startMs) noexcept
{
    // The time goes in before the flag, so a reader that sees the clock installed also sees its
    // start time.
    testClockNow.store(startMs, std::memory_order_release);
    testClockInstalled.store(true, std::memory_order_release);
}

void HostingClock::setForTests(double nowMs) noexcept
{
    testClockNow.store(nowMs, std::memory_order_release);
}

void HostingClock::advanceForTests(double milliseconds) noexcept
{
    auto now = testClockNow.load(std::memory_order_relaxed);
    // A failed exchange reloads now, so advances made by several threads at once all add up.
    while (!testClockNow.compare_exchange_weak(now, now + milliseconds, std::memory_order_acq_rel))
    {
    }
}

void HostingClock::uninstallForTests() noexcept
{
    testClockInstalled.store(false, std::memory_order_release);
}

bool HostingClock::isInstalledForTests() noexcept
{
    return testClockInstalled.load(std::memory_order_acquire);
}

} // namespace velkora
