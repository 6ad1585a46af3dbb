#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace velkora
{

// Hands values from one writer (serialised by its caller) to readers on other threads without locks.
//
// N slots, each with a reader count, and a publish counter that only grows; the current slot is the
// counter modulo N. The writer fills a slot other than the current one whose reader count is zero and
// then moves the counter to the next multiple of N plus that slot. A reader raises the count of the slot
// the counter names, re-checks the counter (moving on when it changed), reads, and lowers the count.
//
// Why this is safe: the writer only fills a slot it has seen with no readers and that is not current. A
// reader that raised the count of such a slot in the meantime re-reads the counter afterwards; every
// operation here is sequentially consistent, so that re-read sees the publish that made the slot
// non-current and the reader moves on before touching the slot. The counter never repeats a value, so
// an unchanged counter proves the slot stayed current the whole time.
//
// Readers never wait, lock or allocate. Writes to T happen only on the writer side.
template <typename T, std::size_t N> class SnapshotSlots
{
    static_assert(N >= 2, "a hand-off needs a slot besides the current one");

public:
    static constexpr int slotCount = static_cast<int>(N);

    SnapshotSlots() = default;

    // Every slot starts as a copy of initial, so a reader sees it whatever slot it lands on.
    explicit SnapshotSlots(const T& initial)
    {
        for (auto& slot : slots)
            slot.value = initial;
    }

    SnapshotSlots(const SnapshotSlots&) = delete;
    SnapshotSlots& operator=(const SnapshotSlots&) = delete;

    // ---- Reader side (any thread; never blocks) ----

    // Pins the current slot and returns its index; pair with release().
    int acquire() const noexcept
    {
        auto seen = counter.load();
        auto index = slotOf(seen);
        slots[static_cast<std::size_t>(index)].readers.fetch_add(1);

        for (auto now = counter.load(); now != seen; now = counter.load())
        {
            slots[static_cast<std::size_t>(index)].readers.fetch_sub(1);
            seen = now;
            index = slotOf(seen);
            slots[static_cast<std::size_t>(index)].readers.fetch_add(1);
        }
        return index;
    }

    void release(int index) const noexcept { slots[static_cast<std::size_t>(index)].readers.fetch_sub(1); }

    // Valid between acquire() and release() of the same index (or on the writer side).
    const T& read(int index) const noexcept { return slots[static_cast<std::size_t>(index)].value; }

    // Scoped pin of the current slot.
    class Pin
    {
    public:
        explicit Pin(const SnapshotSlots& owner) noexcept : slots(&owner), index(owner.acquire()) {}
        ~Pin() { reset(); }

        Pin(Pin&& other) noexcept
            : slots(std::exchange(other.slots, nullptr)), index(std::exchange(other.index, -1))
        {
        }
        Pin& operator=(Pin&& other) noexcept
        {
            if (this != &other)
            {
                reset();
                slots = std::exchange(other.slots, nullptr);
                index = std::exchange(other.index, -1);
            }
            return *this;
        }
        Pin(const Pin&) = delete;
        Pin& operator=(const Pin&) = delete;

        const T& operator*() const noexcept { return slots->read(index); }
        const T* operator->() const noexcept { return &slots->read(index); }
        int slot() const noexcept { return index; }

        void reset() noexcept
        {
            if (slots != nullptr)
                slots->release(index);
            slots = nullptr;
            index = -1;
        }

    private:
        const SnapshotSlots* slots;
        int index;
    };

    Pin pin() const noexcept { return Pin(*this); }

    // ---- Writer side (one writer at a time; the caller serialises) ----

    // The first slot after the current one, in order, that no reader holds; -1 when all are held.
    int findWritableSlot() const noexcept
    {
        const auto current = currentSlot();
        for (int step = 1; step < slotCount; ++step)
        {
            const auto candidate = (current + step) % slotCount;
            if (isWritable(candidate))
                return candidate;
        }
        return -1;
    }

    // A slot that is neither current nor held by a reader: the writer may change it.
    bool isWritable(int index) const noexcept
    {
        return index != currentSlot() && slots[static_cast<std::size_t>(index)].readers.load() == 0;
    }

    // Writer access to a slot found writable (or the current slot, read only).
    T& writable(int index) noexcept { return slots[static_cast<std::size_t>(index)].value; }

    // Makes a filled slot current. Readers that pin after this see the slot whole.
    void commit(int index) noexcept
    {
        const auto now = counter.load();
        counter.exchange(nextCounter(now, index));
    }

    // Finds a writable slot, lets fill write it, and commits it; returns the slot or -1 when none was free
    // (then nothing is published and fill is not called).
    template <typename Fill> int publish(Fill&& fill)
    {
        const auto index = findWritableSlot();
        if (index < 0)
            return -1;
        std::forward<Fill>(fill)(writable(index));
        commit(index);
        return index;
    }

    int publishValue(const T& value)
    {
        return publish([&value](T& slot) { slot = value; });
    }

    // Visits every slot the writer may change (not current, no reader), e.g. to drop what it holds.
    template <typename Visit> void forEachWritableSlot(Visit&& visit)
    {
        for (int index = 0; index < slotCount; ++index)
            if (isWritable(index))
                visit(slots[static_cast<std::size_t>(index)].value);
    }

    // ---- Inspection ----

    std::uint64_t publishCounter() const noexcept { return counter.load(); }
    int currentSlot() const noexcept { return slotOf(counter.load()); }
    // The slot a counter value names.
    static int slotOf(std::uint64_t value) noexcept { return static_cast<int>(value % N); }
    int readerCount(int index) const noexcept
    {
        return slots[static_cast<std::size_t>(index)].readers.load();
    }

    // The counter value that names slot after counter now: always larger, and never seen before.
    static constexpr std::uint64_t nextCounter(std::uint64_t now, int index) noexcept
    {
        return (now / N) * N + N + static_cast<std::uint64_t>(index);
    }

private:
    struct Slot
    {
        T value{};
        mutable std::atomic<std::int32_t> readers{0};
    };

    std::array<Slot, N> slots{};
    std::atomic<std::uint64_t> counter{0};
};

} // namespace velkora
