#pragma once

#include <atomic>
#include <cstdint>

namespace velkora
{

// One writer's section of a sequence word: the word is odd while the writer is inside and moves on when
// it leaves, however it leaves. Readers note the word first, give up while it is odd and check before
// committing that it has not moved.
class SeqlockWriteSection
{
public:
    // Waits, yielding, while another writer is inside.
    explicit SeqlockWriteSection(std::atomic<std::uint64_t>& word) noexcept;
    // Tries once; entered() tells whether it got in. For the message thread, which must never spin while
    // a writer on another thread may be waiting for it.
    static SeqlockWriteSection tryEnter(std::atomic<std::uint64_t>& word) noexcept;
    SeqlockWriteSection(SeqlockWriteSection&& other) noexcept;
    ~SeqlockWriteSection();

    SeqlockWriteSection(const SeqlockWriteSection&) = delete;
    SeqlockWriteSection& operator=(const SeqlockWriteSection&) = delete;
    SeqlockWriteSection& operator=(SeqlockWriteSection&&) = delete;

    bool entered() const noexcept { return word != nullptr; }

private:
    SeqlockWriteSection() noexcept = default;
    static bool tryOnce(std::atomic<std::uint64_t>& word) noexcept;

    std::atomic<std::uint64_t>* word = nullptr;
};

} // namespace velkora
