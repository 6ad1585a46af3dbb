/*
 * Exercises a fixed set of value slots in which a writer publishes into a free slot while readers
 * keep older ones pinned. One counter names the current slot as its remainder by the slot count,
 * and per-slot reader counts tell the writer which slots to skip. The tests drive this through
 * scripted pins and publishes, scoped pins that release themselves, and direct acquire and release
 * calls, which must be paired by hand.
 */
#include <engine/track/SnapshotSlots.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velkora
{
namespace
{

// Runs a script against four slots: 'p' pins the current slot and keeps it, 'u' publishes the next value,
// 'r' releases the oldest kept pin. Returns the slot each publish took (-1 when none was free).
template <std::size_t N> std::vector<int> runScript(SnapshotSlots<int, N>& slots, const std::string& script)
{
    std::vector<int> published;
    std::vector<int> pinned;
    int nextValue = 1;
    for (const auto op : script)
    {
        if (op == 'p')
            pinned.push_back(slots.acquire());
        else if (op == 'r')
        {
            // Pins leave in the order they were taken, so a script needs an earlier unreleased 'p'
            // for each 'r'; front() on an empty vector is undefined.
            slots.release(pinned.front());
            pinned.erase(pinned.begin());
        }
        else
            published.push_back(slots.publishValue(nextValue++));
    }
    // Drops the pins the script left held, so the caller can expect reader counts of zero
    // afterwards.
    for (const auto index : pinned)
        slots.release(index);
    return published;
}

TEST(SnapshotSlots, NewSetHoldsTheInitialValueInEverySlotAndNamesSlotZero)
{
    SnapshotSlots<int, 4> slots(42);
    EXPECT_EQ(slots.publishCounter(), 0u);
    EXPECT_EQ(slots.currentSlot(), 0);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(slots.read(i), 42);
        EXPECT_EQ(slots.readerCount(i), 0);
    }
    EXPECT_EQ(*slots.pin(), 42);
}

TEST(SnapshotSlots, CounterMovesToTheNextMultipleOfTheSlotCountPlusTheSlot)
{
    struct Case
    {
        std::uint64_t now;
        int slot;
        std::uint64_t expected3;
        std::uint64_t expected4;
    };
    // With three slots, counter 4 and slot 2 give 6 + 2 = 8, and 8 % 3 is slot 2 again.
    const Case cases[] = {
        {0, 1, 4, 5}, {0, 0, 3, 4}, {4, 2, 8, 10}, {5, 0, 6, 8}, {8, 0, 9, 12}, {11, 1, 13, 13},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ((SnapshotSlots<int, 3>::nextCounter(c.now, c.slot)), c.expected3) << c.now << "/" << c.slot;
        EXPECT_EQ((SnapshotSlots<int, 4>::nextCounter(c.now, c.slot)), c.expected4) << c.now << "/" << c.slot;
        // The counter must grow even when slot 0 is taken, so every publish yields a new value.
        EXPECT_GT((SnapshotSlots<int, 3>::nextCounter(c.now, c.slot)), c.now);
    }

    SnapshotSlots<int, 4> four;
    std::vector<std::uint64_t> counters;
    for (int i = 0; i < 5; ++i)
    {
        four.publishValue(i);
        counters.push_back(four.publishCounter());
    }
    // Modulo 4 these are slots 1, 2, 3, 0, 1; the wrap to slot 0 moves 15 only to 16.
    EXPECT_EQ(counters, (std::vector<std::uint64_t>{5, 10, 15, 16, 21}));

    SnapshotSlots<int, 3> three;
    counters.clear();
    for (int i = 0; i < 4; ++i)
    {
        three.publishValue(i);
        counters.push_back(three.publishCounter());
    }
    EXPECT_EQ(counters, (std::vector<std::uint64_t>{4, 8, 9, 13}));
}

TEST(SnapshotSlots, WriterSkipsPinnedSlotsAndRefusesWhenAllOthersAreHeld)
{
    struct Case
    {
        const char* script;
        std::vector<int> four;
        std::vector<int> three;
    };
    // In "pupupu" with three slots, slots 0 and 1 are pinned and slot 2 is both current and
    // pinned, so the last publish returns -1.
    const Case cases[] = {
        {"uuu", {1, 2, 3}, {1, 2, 0}},
        // a pin on the first slot makes the writer wrap past it
        {"puuu", {1, 2, 3}, {1, 2, 1}},
        {"pupupu", {1, 2, 3}, {1, 2, -1}},
        {"pupupupu", {1, 2, 3, -1}, {1, 2, -1, -1}},
        // releasing the oldest pin frees its slot for the pending publication
        {"pupupupuru", {1, 2, 3, -1, 0}, {1, 2, -1, -1, 0}},
        {"pupuruu", {1, 2, 3, 0}, {1, 2, 0, 2}},
    };
    for (const auto& c : cases)
    {
        SnapshotSlots<int, 4> four(0);
        SnapshotSlots<int, 3> three(0);
        EXPECT_EQ(runScript(four, c.script), c.four) << c.script;
        EXPECT_EQ(runScript(three, c.script), c.three) << c.script;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(four.readerCount(i), 0) << c.script;
    }
}

TEST(SnapshotSlots, PinnedReaderKeepsItsValueWhileNewerValuesArePublished)
{
    SnapshotSlots<std::string, 3> slots(std::string("first"));
    auto held = slots.pin();
    const char* newer[] = {"second", "third", "fourth", "fifth"};
    std::vector<int> taken;
    for (const auto* value : newer)
        taken.push_back(slots.publishValue(value));
    // The pin on slot 0 leaves the writer only slots 1 and 2 to alternate between.
    EXPECT_EQ(taken, (std::vector<int>{1, 2, 1, 2}));
    EXPECT_EQ(*held, "first");
    EXPECT_EQ(*slots.pin(), "fifth");

    held.reset();
    EXPECT_EQ(slots.readerCount(0), 0);
    EXPECT_EQ(slots.publishValue("sixth"), 0);
    EXPECT_EQ(*slots.pin(), "sixth");
}

TEST(SnapshotSlots, PinsReleaseExactlyOnceAcrossMoves)
{
    SnapshotSlots<int, 3> slots(7);
    {
        auto a = slots.pin();
        EXPECT_EQ(slots.readerCount(0), 1);
        auto b = std::move(a);
        EXPECT_EQ(slots.readerCount(0), 1);
        auto c = slots.pin();
        EXPECT_EQ(slots.readerCount(0), 2);
        // Move assignment must give up c's own pin before taking over b's, so the count falls from
        // 2 to 1.
        c = std::move(b);
        EXPECT_EQ(slots.readerCount(0), 1);
        EXPECT_EQ(*c, 7);
    }
    EXPECT_EQ(slots.readerCount(0), 0);
}

TEST(SnapshotSlots, FailedPublishCallsNoFillAndWritableVisitSkipsCurrentAndPinned)
{
    SnapshotSlots<int, 3> slots(0);
    const auto first = slots.acquire();  // slot 0
    slots.publishValue(1);               // slot 1 current
    const auto second = slots.acquire(); // slot 1
    slots.publishValue(2);               // slot 2 current

    bool called = false;
    EXPECT_EQ(slots.publish([&called](int&) { called = true; }), -1);
    EXPECT_FALSE(called);
    // The two successful publishes moved the counter 0 -> 4 -> 8, and the refused one leaves it
    // there.
    EXPECT_EQ(slots.publishCounter(), 8u);

    int visits = 0;
    slots.forEachWritableSlot([&visits](int&) { ++visits; });
    EXPECT_EQ(visits, 0);

    slots.release(first);
    std::vector<int> seen;
    slots.forEachWritableSlot([&seen](int& value) { seen.push_back(value); });
    // Only slot 0 is now neither current nor pinned, and it still holds the initial 0.
    EXPECT_EQ(seen, std::vector<int>{0});
    slots.release(second);
}

} // namespace
} // namespace velkora
