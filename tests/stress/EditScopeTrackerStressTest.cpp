#include "processor/editing/EditScopeTracker.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace velkora
{
namespace
{

// Engines report child gestures and changes from whatever thread their child uses: scopes opened and closed
// from many threads at once must leave the count balanced and every change noted.
TEST(EditScopeTrackerStress, ConcurrentScopesStayBalanced)
{
    std::atomic<bool> shuttingDown{false}, restoring{false};
    std::atomic<int> requested{-1};
    EditScopeTracker tracker(shuttingDown, restoring, requested);

    constexpr int threadCount = 6;
    constexpr int rounds = 20000;
    std::atomic<int> outermostCloses{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < rounds; ++i)
                {
                    tracker.begin();
                    if ((i + t) % 3 == 0)
                        tracker.mark((i & 1) != 0);
                    if (tracker.end(false, false) != EditScopeTracker::Close::nothing)
                        ++outermostCloses;
                }
            });
    for (auto& thread : threads)
        thread.join();

    const auto state = tracker.getState();
    EXPECT_EQ(state.depth, 0);
    EXPECT_TRUE(state.editedSinceCapture);
    EXPECT_GE(outermostCloses.load(), 1);
    EXPECT_EQ(tracker.end(false, false), EditScopeTracker::Close::nothing);
    EXPECT_EQ(tracker.getState().depth, 0);
}

} // namespace
} // namespace velkora
