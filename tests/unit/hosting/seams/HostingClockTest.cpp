// The hosting clock: JUCE's counters until a test installs its own time, which then moves only when the
// test moves it.
#include "support/ScopedHostingClock.h"
#include <hosting/seams/HostingClock.h>

#include <gtest/gtest.h>

using velkora::HostingClock;

TEST(HostingClock, ReadsJucesCountersWhileNoTestTimeIsInstalled)
{
    ASSERT_FALSE(HostingClock::isInstalledForTests());
    const auto before = juce::Time::getMillisecondCounterHiRes();
    const auto read = HostingClock::millisecondCounterHiRes();
    const auto after = juce::Time::getMillisecondCounterHiRes();
    EXPECT_GE(read, before);
    EXPECT_LE(read, after);
    const auto coarse = HostingClock::millisecondCounter();
    EXPECT_LE(juce::Time::getMillisecondCounter() - coarse, 1000u);
}

TEST(HostingClock, AnInstalledTestTimeMovesOnlyWhenTheTestMovesIt)
{
    {
        velkora::ScopedHostingClock clock(5000.0);
        EXPECT_EQ(HostingClock::millisecondCounterHiRes(), 5000.0);
        juce::Thread::sleep(5);
        EXPECT_EQ(HostingClock::millisecondCounter(), 5000u);

        clock.advance(74.5);
        EXPECT_EQ(HostingClock::millisecondCounterHiRes(), 5074.5);
        EXPECT_EQ(HostingClock::millisecondCounter(), 5074u);

        // The 32-bit counter wraps as JUCE's does.
        clock.set(4294967296.0 + 30.0);
        EXPECT_EQ(HostingClock::millisecondCounter(), 30u);
    }
    EXPECT_FALSE(HostingClock::isInstalledForTests());
    EXPECT_NEAR(HostingClock::millisecondCounterHiRes(), juce::Time::getMillisecondCounterHiRes(), 1000.0);
}
