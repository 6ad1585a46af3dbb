/*
 * Checks how pairs of begin and end hold back callbacks handed to enqueueOrCall. At depth 0 a
 * callback runs inside that very call; at a greater depth it is queued, and the end that brings
 * the depth back to 0 runs the queue in the order of arrival. The tests record each call in a
 * vector, so that order, moment and thread can be compared afterwards.
 */
#include <hosting/runtime/NotificationDeferral.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace velkora
{
namespace
{

TEST(NotificationDeferral, NestedPairsReleaseEverythingInOrderOnlyAtTheOutermostEnd)
{
    NotificationDeferral deferral;
    std::vector<int> calls;

    deferral.begin();
    deferral.enqueueOrCall([&] { calls.push_back(1); });
    deferral.begin();
    EXPECT_EQ(deferral.getDepth(), 2);
    deferral.enqueueOrCall([&] { calls.push_back(2); });
    deferral.enqueueOrCall([&] { calls.push_back(3); });

    deferral.end();
    EXPECT_TRUE(calls.empty()) << "the inner end releases nothing";
    EXPECT_EQ(deferral.getDepth(), 1);

    deferral.end();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(deferral.getDepth(), 0);

    // A second release finds the queue empty.
    deferral.begin();
    deferral.end();
    EXPECT_EQ(calls.size(), 3u);
}

TEST(NotificationDeferral, AnUnmatchedEndDoesNothingAndLaterPairsStillDefer)
{
    NotificationDeferral deferral;
    std::vector<int> calls;

    deferral.end();
    deferral.end();
    EXPECT_EQ(deferral.getDepth(), 0);
    deferral.enqueueOrCall([&] { calls.push_back(1); });
    EXPECT_EQ(calls, (std::vector<int>{1})) << "without a pair open a notification is called at once";

    // The stray ends must not have left the depth below zero: one begin defers again.
    deferral.begin();
    deferral.enqueueOrCall([&] { calls.push_back(2); });
    EXPECT_EQ(calls.size(), 1u);
    deferral.end();
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
}

// The depth belongs to the object, not to a thread: a pair opened here also holds back what
// another thread enqueues. The callback notes the thread it runs on, which must be the one calling
// end.
TEST(NotificationDeferral, NotificationsFromOtherThreadsAreHeldAndReleasedOnTheEndingThread)
{
    NotificationDeferral deferral;
    std::vector<std::thread::id> callers;

    deferral.begin();
    std::thread other([&]
                      { deferral.enqueueOrCall([&] { callers.push_back(std::this_thread::get_id()); }); });
    other.join();
    EXPECT_TRUE(callers.empty());

    deferral.end();
    ASSERT_EQ(callers.size(), 1u);
    EXPECT_EQ(callers.front(), std::this_thread::get_id());
}

// Expected course: the end brings the depth to 0 and calls the first callback, which records 1,
// has 2 called at once, then opens a pair and queues 4. The 3 was already part of the batch being
// released, so it still runs although the depth is 1 again. Only the last end lets 4 go.
TEST(NotificationDeferral, AReleasedNotificationMayNotifyAgainOrOpenANewPair)
{
    NotificationDeferral deferral;
    std::vector<int> calls;

    deferral.begin();
    deferral.enqueueOrCall(
        [&]
        {
            calls.push_back(1);
            // Released outside the mutex with the depth back at 0: called at once.
            deferral.enqueueOrCall([&] { calls.push_back(2); });
            // A pair opened from a receiver holds what follows until its own end.
            deferral.begin();
            deferral.enqueueOrCall([&] { calls.push_back(4); });
        });
    deferral.enqueueOrCall([&] { calls.push_back(3); });
    deferral.end();

    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(deferral.getDepth(), 1);
    deferral.end();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3, 4}));
}

} // namespace
} // namespace velkora
