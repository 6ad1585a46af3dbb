#include <hosting/threads/OwnedDelayedCalls.h>

#include "support/MessageLoop.h"
#include "support/ScopedHostingClock.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace velkora
{
namespace
{

double millisecondsFrom(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Runs the message loop until a call made now, after delayMs, has run: whatever was due before it had its
// chance by then.
bool waitForACallAfter(int delayMs)
{
    OwnedDelayedCalls witness;
    bool ran = false;
    witness.callAfter(delayMs, [&ran] { ran = true; });
    return runMessageLoopUntil([&ran] { return ran; }, 5000);
}

// How an owner's calls end: cancelled or destroyed, on the message thread or on another.
struct OwnerEnd
{
    const char* what;
    bool destroy;
    bool fromAnotherThread;
};

void endCalls(std::unique_ptr<OwnedDelayedCalls>& calls, bool destroy)
{
    if (destroy)
        calls.reset();
    else
        calls->cancelAll();
}

TEST(OwnedDelayedCalls, EachCallRunsOnceOnTheMessageThreadNoEarlierThanItsDelay)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    OwnedDelayedCalls calls;
    struct Run
    {
        int delayMs;
        double afterMs = -1.0;
        int times = 0;
        bool onMessageThread = false;
    };
    std::vector<Run> runs{{60}, {20}, {40}, {30}};
    std::vector<int> order;
    const auto start = std::chrono::steady_clock::now();
    const auto work = [&](size_t index)
    {
        return [&, index]
        {
            auto& run = runs[index];
            run.afterMs = millisecondsFrom(start);
            ++run.times;
            run.onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            order.push_back(run.delayMs);
        };
    };
    for (size_t index = 0; index < 3; ++index)
        calls.callAfter(runs[index].delayMs, work(index));
    // The last one comes from another thread, as a host's thread would schedule it.
    std::thread([&] { calls.callAfter(runs[3].delayMs, work(3)); }).join();
    EXPECT_EQ(calls.pendingCount(), 4);

    ASSERT_TRUE(runMessageLoopUntil([&] { return order.size() == runs.size(); }, 5000));
    EXPECT_TRUE(waitForACallAfter(30));
    for (const auto& run : runs)
    {
        SCOPED_TRACE(run.delayMs);
        EXPECT_EQ(run.times, 1);
        EXPECT_TRUE(run.onMessageThread);
        EXPECT_GE(run.afterMs, run.delayMs - 1.0);
    }
    // The calls made on this thread run in the order they fall due (the other thread's may start late).
    std::vector<int> ownOrder;
    for (const auto delay : order)
        if (delay != runs[3].delayMs)
            ownOrder.push_back(delay);
    EXPECT_EQ(ownOrder, (std::vector<int>{20, 40, 60}));
    EXPECT_EQ(calls.pendingCount(), 0);
}

TEST(OwnedDelayedCalls, ACallOnTheHostingClockWaitsForThatClockHoweverLongTheRealOneRuns)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    ScopedHostingClock clock;
    OwnedDelayedCalls calls;
    int times = 0;
    calls.callAfterOnHostingClock(20, [&times] { ++times; });

    // The real clock runs well past the delay, several times over, while the hosting clock stands still
    // and then stops 1 ms short of it.
    EXPECT_TRUE(waitForACallAfter(70));
    EXPECT_EQ(times, 0);
    clock.advance(19);
    EXPECT_TRUE(waitForACallAfter(50));
    EXPECT_EQ(times, 0);
    EXPECT_EQ(calls.pendingCount(), 1);

    clock.advance(1);
    ASSERT_TRUE(runMessageLoopUntil([&times] { return times > 0; }, 5000));
    EXPECT_TRUE(waitForACallAfter(50));
    EXPECT_EQ(times, 1);
    EXPECT_EQ(calls.pendingCount(), 0);

    // Cancelled while it waits for the hosting clock, it never runs.
    calls.callAfterOnHostingClock(20, [&times] { ++times; });
    EXPECT_TRUE(waitForACallAfter(40));
    calls.cancelAll();
    clock.advance(40);
    EXPECT_TRUE(waitForACallAfter(50));
    EXPECT_EQ(times, 1);
}

TEST(OwnedDelayedCalls, CancelledOrGoneItDropsEveryPendingWorkAtOnceAndRunsNone)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const OwnerEnd cases[] = {
        {"cancelled on the message thread", false, false},
        {"cancelled on another thread", false, true},
        {"destroyed on the message thread", true, false},
        {"destroyed on another thread", true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto calls = std::make_unique<OwnedDelayedCalls>();
        auto held = std::make_shared<int>(0);
        const std::weak_ptr<int> watched = held;
        std::atomic<int> ran{0};
        calls->callAfter(20, [held, &ran] { ++ran; });
        calls->callAfter(40, [held, &ran] { ++ran; });
        held.reset();
        ASSERT_FALSE(watched.expired());

        const auto act = [&] { endCalls(calls, c.destroy); };
        if (c.fromAnotherThread)
            std::thread(act).join();
        else
            act();
        // What the works held went with them, before the message loop ran again.
        EXPECT_TRUE(watched.expired());

        EXPECT_TRUE(waitForACallAfter(80));
        EXPECT_EQ(ran.load(), 0);
        if (calls != nullptr)
        {
            // Cancelled, it still takes new calls.
            EXPECT_EQ(calls->pendingCount(), 0);
            calls->callAfter(10, [&ran] { ++ran; });
            EXPECT_TRUE(runMessageLoopUntil([&ran] { return ran.load() == 1; }, 5000));
        }
    }
}

TEST(OwnedDelayedCalls, AWorkMayCallAgainAndThenDestroyItsOwner)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    auto calls = std::make_unique<OwnedDelayedCalls>();
    auto* owner = calls.get();
    bool secondRan = false;
    owner->callAfter(10,
                     [&]
                     {
                         owner->callAfter(10,
                                          [&]
                                          {
                                              secondRan = true;
                                              calls.reset();
                                          });
                     });
    ASSERT_TRUE(runMessageLoopUntil([&] { return secondRan; }, 5000));
    EXPECT_EQ(calls, nullptr);
    EXPECT_TRUE(waitForACallAfter(30));
}

// Works that fall due in one round are each reached by the end of their owner, also when that end comes
// from the round itself or from another thread while the round runs.
TEST(OwnedDelayedCalls, AWorkDueInARoundWhoseOwnerEndsBeforeItStartsNeverStarts)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const OwnerEnd cases[] = {
        {"cancelled by the round's first work", false, false},
        {"destroyed by the round's first work", true, false},
        {"cancelled on another thread while the first work runs", false, true},
        {"destroyed on another thread while the first work runs", true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto calls = std::make_unique<OwnedDelayedCalls>();
        auto* owner = calls.get();
        const auto end = [&] { endCalls(calls, c.destroy); };
        std::atomic<bool> firstRunning{false};
        std::atomic<bool> ended{false};
        std::atomic<int> laterRuns{0};
        std::thread other;
        if (c.fromAnotherThread)
            other = std::thread(
                [&]
                {
                    while (!firstRunning.load())
                        std::this_thread::yield();
                    end();
                    ended = true;
                });

        const auto scheduled = juce::Time::getMillisecondCounterHiRes();
        owner->callAfter(5,
                         [&]
                         {
                             firstRunning = true;
                             if (!c.fromAnotherThread)
                             {
                                 end();
                                 return;
                             }
                             // Held until the other thread has ended the owner, within a generous bound.
                             const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                             while (!ended.load() && std::chrono::steady_clock::now() < limit)
                                 std::this_thread::yield();
                         });
        for (int i = 0; i < 3; ++i)
            owner->callAfter(5, [&laterRuns] { ++laterRuns; });
        // All four are due before the message loop runs again, so one round takes them together.
        while (juce::Time::getMillisecondCounterHiRes() < scheduled + 10.0)
            std::this_thread::yield();

        EXPECT_TRUE(runMessageLoopUntil([&] { return firstRunning.load(); }, 5000));
        if (other.joinable())
            other.join();
        EXPECT_TRUE(ended.load() || !c.fromAnotherThread);
        EXPECT_TRUE(waitForACallAfter(30));
        EXPECT_EQ(laterRuns.load(), 0);
        if (calls != nullptr)
            EXPECT_EQ(calls->pendingCount(), 0);
    }
}

} // namespace
} // namespace velkora
