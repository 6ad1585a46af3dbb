/*
 * Presents the container's pieces as one continuous stream, where a piece is a run of bytes in the
 * caller's buffer or in the view's made buffer. Reads and seeks share one position counted across
 * the joined pieces. Two flags collect what missedData reports, so startDecoding belongs between
 * header parsing and decoding.
 */
#include "processor/samples/SampleViewStream.h"

#include <algorithm>
#include <cstring>

namespace velkora
{

SampleViewStream::SampleViewStream(const std::uint8_t* data, std::size_t size, const SampleContainer& container)
    : bytes(data), view(container)
{
    if (view.kind == SampleContainer::Kind::other)
    {
        view.pieces[0] = {false, 0, size};
        view.pieceCount = 1;
        view.viewSize = size;
    }
}

juce::int64 SampleViewStream::getTotalLength()
{
    return static_cast<juce::int64>(view.viewSize);
}

bool SampleViewStream::isExhausted()
{
    const bool exhausted = position >= view.viewSize;
    // Stays set after a seek back; startDecoding clears it.
    exhaustedQueried = exhaustedQueried || exhausted;
    return exhausted;
}

int SampleViewStream::read(void* destBuffer, int maxBytesToRead)
{
    const auto wanted = static_cast<std::size_t>(std::max(0, maxBytesToRead));
    auto* out = static_cast<std::uint8_t*>(destBuffer);
    std::size_t done = 0;
    std::size_t pieceStart = 0;
    for (std::size_t index = 0; index < view.pieceCount && done < wanted; ++index)
    {
        const auto& piece = view.pieces[index];
        const auto pieceEnd = pieceStart + piece.size;
        if (position < pieceEnd)
        {
            // Cannot wrap: earlier pieces lie wholly before position. With pieces of 12 and 100
            // bytes, position 20 gives 8 bytes into the second.
            const auto within = position - pieceStart;
            const auto count = std::min(piece.size - within, wanted - done);
            const auto* source = (piece.made ? view.made.data() : bytes) + piece.offset + within;
            std::memcpy(out + done, source, count);
            done += count;
            position += count;
        }
        pieceStart = pieceEnd;
    }
    if (done < wanted)
        shortRead = true;
    return static_cast<int>(done);
}

juce::int64 SampleViewStream::getPosition()
{
    return static_cast<juce::int64>(position);
}

bool SampleViewStream::setPosition(juce::int64 newPosition)
{
    // A seek beyond the end lands on the end, where a non-empty read returns 0 and sets shortRead.
    position = static_cast<std::size_t>(std::clamp<juce::int64>(newPosition, 0, getTotalLength()));
    return true;
}

} // namespace velkora
