/*
 * Lets one writer at a time hold a sequence word by moving it from even to odd, and on to the next
 * even value when the section is destroyed, as in 4, 5, 6.
 */
#include "engine/track/SeqlockWriteSection.h"

#include <thread>

namespace velkora
{

bool SeqlockWriteSection::tryOnce(std::atomic<std::uint64_t>& word) noexcept
{
    auto current = word.load();
    while ((current & 1u) == 0)
    {
        // A failed exchange reloads current, so the loop checks again whether another writer got
        // in.
        if (word.compare_exchange_weak(current, current + 1))
            return true;
    }
    return false;
}

SeqlockWriteSection::SeqlockWriteSection(std::atomic<std::uint64_t>& sequence) noexcept
{
    while (!tryOnce(sequence))
        std::this_thread::yield();
    word = &sequence;
}

SeqlockWriteSection SeqlockWriteSection::tryEnter(std::atomic<std::uint64_t>& sequence) noexcept
{
    SeqlockWriteSection section;
    if (tryOnce(sequence))
        section.word = &sequence;
    return section;
}

SeqlockWriteSection::SeqlockWriteSection(SeqlockWriteSection&& other) noexcept : word(other.word)
{
    // Only one section may leave, or the word would move twice.
    other.word = nullptr;
}

SeqlockWriteSection::~SeqlockWriteSection()
{
    if (word != nullptr)
        word->fetch_add(1);
}

} // namespace velkora
