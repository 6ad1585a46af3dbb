/*
 * Runs writer and reader threads against one SnapshotSlots object and counts reads that were mixed
 * or went back in sequence. Each run seeds the slots with a filled value, starts the threads,
 * sleeps for the given time, raises a stop flag and joins the threads before it inspects the
 * slots. The writers' mutex also guards the next sequence number, while results are gathered in
 * atomic counters. The test repeats this for several thread counts with three and four slots.
 */
#include <engine/track/SnapshotSlots.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace velkora
{
namespace
{

// A value that shows whether it was read whole: every word derives from the same sequence number.
struct Stamped
{
    std::uint64_t sequence = 0;
    std::array<std::uint64_t, 61> words{};

    static std::uint64_t wordFor(std::uint64_t sequence, std::size_t i)
    {
        // Multiplication binds before the xor, and overflow wraps. The factor is odd, so two
        // different sequences never give the same word at the same index; sequence 0 gives 1, 2, 3
        // and so on.
        return sequence * 0x9E3779B97F4A7C15ull ^ (i + 1);
    }

    void fill(std::uint64_t newSequence)
    {
        sequence = newSequence;
        for (std::size_t i = 0; i < words.size(); ++i)
            words[i] = wordFor(newSequence, i);
    }

    bool whole() const
    {
        for (std::size_t i = 0; i < words.size(); ++i)
            if (words[i] != wordFor(sequence, i))
                return false;
        return true;
    }
};

struct StressResult
{
    std::uint64_t published = 0;
    std::uint64_t refused = 0;
    std::uint64_t reads = 0;
    std::uint64_t torn = 0;
    std::uint64_t wentBack = 0;
};

// Several writers (serialised by a mutex, as every owner of slots does) publish as fast as they can while
// several readers pin, read slowly or quickly, and check what they read.
template <std::size_t N> StressResult runStress(int writers, int readers, std::chrono::milliseconds duration)
{
    Stamped initial;
    // A default value has zero words, but sequence 0 expects word 0 to be 1, so without this
    // whole() would call it torn.
    initial.fill(0); // readers may come before the first publication
    SnapshotSlots<Stamped, N> slots(initial);
    std::mutex writerMutex;
    std::uint64_t nextSequence = 1;
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> published{0}, refused{0}, reads{0}, torn{0}, wentBack{0};

    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back(
            [&]
            {
                while (!stop.load(std::memory_order_relaxed))
                {
                    std::lock_guard<std::mutex> lock(writerMutex);
                    // The number moves on only after a successful publish, so a refused one is
                    // tried again and the published sequences run 1, 2, 3 without gaps.
                    const auto sequence = nextSequence;
                    if (slots.publish([sequence](Stamped& s) { s.fill(sequence); }) >= 0)
                    {
                        ++nextSequence;
                        published.fetch_add(1, std::memory_order_relaxed);
                    }
                    else
                        refused.fetch_add(1, std::memory_order_relaxed);
                }
            });

    for (int r = 0; r < readers; ++r)
        threads.emplace_back(
            [&, r]
            {
                std::uint64_t last = 0;
                std::uint64_t count = 0;
                while (!stop.load(std::memory_order_relaxed))
                {
                    const auto index = slots.acquire();
                    const auto& value = slots.read(index);
                    const auto sequence = value.sequence;
                    bool ok = value.whole();
                    // some readers hold their slot for a while, so that writers meet pinned slots
                    if ((r % 2) == 1)
                    {
                        std::this_thread::yield();
                        // Comparing the sequence matters too: a slot completely refilled during
                        // the yield would pass whole() with a new number.
                        ok = ok && value.whole() && value.sequence == sequence;
                    }
                    slots.release(index);

                    if (!ok)
                        torn.fetch_add(1, std::memory_order_relaxed);
                    // Equal is fine: a reader may meet the same snapshot twice.
                    if (sequence < last)
                        wentBack.fetch_add(1, std::memory_order_relaxed);
                    last = sequence;
                    ++count;
                }
                reads.fetch_add(count, std::memory_order_relaxed);
            });

    std::this_thread::sleep_for(duration);
    stop = true;
    // The threads use this function's locals by reference and add their read counts as they leave,
    // so the totals are complete only after the joins.
    for (auto& t : threads)
        t.join();

    for (int i = 0; i < static_cast<int>(N); ++i)
        EXPECT_EQ(slots.readerCount(i), 0);
    EXPECT_TRUE(slots.read(slots.currentSlot()).whole());

    return {published.load(), refused.load(), reads.load(), torn.load(), wentBack.load()};
}

TEST(SnapshotSlotsStress, EveryReadSnapshotIsWholeAndNeverOlderThanTheLast)
{
    struct Case
    {
        int slots;
        int writers;
        int readers;
    };
    const Case cases[] = {{3, 1, 1}, {3, 2, 4}, {4, 1, 1}, {4, 2, 4}, {4, 3, 6}};
    for (const auto& c : cases)
    {
        const auto duration = std::chrono::milliseconds(400);
        // The slot count is a template argument, so the runtime value picks an instantiation;
        // anything but 3 runs with four slots.
        const auto result = c.slots == 3 ? runStress<3>(c.writers, c.readers, duration)
                                         : runStress<4>(c.writers, c.readers, duration);
        SCOPED_TRACE(::testing::Message()
                     << c.slots << " slots, " << c.writers << " writers, " << c.readers << " readers");
        EXPECT_EQ(result.torn, 0u);
        EXPECT_EQ(result.wentBack, 0u);
        EXPECT_GT(result.published, 0u);
        EXPECT_GT(result.reads, 0u);
    }
}

} // namespace
} // namespace velkora
