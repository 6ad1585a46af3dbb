#include "processor/samples/SampleContainer.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>

namespace velkora
{
namespace
{

using Kind = SampleContainer::Kind;

bool isTag(const std::uint8_t* at, const char* tag)
{
    return std::memcmp(at, tag, 4) == 0;
}

std::uint32_t word(const std::uint8_t* at, bool bigEndian)
{
    return bigEndian ? juce::ByteOrder::bigEndianInt(at) : juce::ByteOrder::littleEndianInt(at);
}

std::uint16_t half(const std::uint8_t* at, bool bigEndian)
{
    return bigEndian ? juce::ByteOrder::bigEndianShort(at) : juce::ByteOrder::littleEndianShort(at);
}

// A chunk as the walk found it: its body lies wholly inside the container.
struct Chunk
{
    std::size_t body = 0;
    std::size_t size = 0;
    bool found = false;
};

// The integer PCM and IEEE float sub-format GUIDs of WAVE_FORMAT_EXTENSIBLE after their first word
// (1 or 3), as stored.
constexpr std::uint8_t extensibleGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

void readWaveFormat(const std::uint8_t* body, std::size_t size, SampleContainer& found)
{
    const auto tag = half(body, false);
    found.channels = half(body + 2, false);
    found.sampleRate = word(body + 4, false);
    found.byteRate = word(body + 8, false);
    found.blockAlign = half(body + 12, false);
    found.bitsPerSample = half(body + 14, false);
    if (tag == 1 || tag == 3)
    {
        found.floatingPoint = tag == 3;
        found.supportedEncoding = true;
    }
    else if (tag == 0xfffe && size >= 40)
    {
        const auto subFormat = word(body + 24, false);
        const bool standardGuid = std::memcmp(body + 28, extensibleGuidTail, 12) == 0;
        found.floatingPoint = subFormat == 3;
        found.supportedEncoding = standardGuid && (subFormat == 1 || subFormat == 3);
    }
}

void readAiffFormat(const std::uint8_t* body, std::size_t size, SampleContainer& found)
{
    found.channels = half(body, true);
    found.declaredFrames = word(body + 2, true);
    found.bitsPerSample = half(body + 6, true);
    // The framework reads a compression type from any longer COMM chunk, AIFC or not; one too short
    // to hold it would make it read the next chunk's bytes.
    if (size == 18)
        found.supportedEncoding = true;
    else if (size < 22)
        return;
    else if (isTag(body + 18, "NONE") || isTag(body + 18, "twos") || isTag(body + 18, "sowt"))
        found.supportedEncoding = true;
    else if (isTag(body + 18, "fl32") || isTag(body + 18, "FL32"))
        found.supportedEncoding = found.floatingPoint = true;
}

// Appends bytes made here to the view.
void showMade(SampleContainer& view, const void* bytes, std::size_t count)
{
    std::memcpy(view.made.data() + view.madeSize, bytes, count);
    auto* last = view.pieceCount > 0 ? &view.pieces[view.pieceCount - 1] : nullptr;
    if (last != nullptr && last->made)
        last->size += count; // made bytes follow one another in made as in the view
    else
        view.pieces[view.pieceCount++] = {true, view.madeSize, count};
    view.madeSize += count;
    view.viewSize += count;
}

std::array<std::uint8_t, 4> lengthBytes(std::uint32_t length, bool bigEndian)
{
    std::array<std::uint8_t, 4> bytes{};
    const auto stored = bigEndian ? juce::ByteOrder::swapIfLittleEndian(length)
                                  : juce::ByteOrder::swapIfBigEndian(length);
    std::memcpy(bytes.data(), &stored, 4);
    return bytes;
}

// Appends the chunk to the view: a header of our own (its declared length now exact), its body in
// place, and a pad byte when the length is odd.
void showChunk(SampleContainer& view, const char* tag, const Chunk& chunk, bool bigEndian)
{
    showMade(view, tag, 4);
    showMade(view, lengthBytes(static_cast<std::uint32_t>(chunk.size), bigEndian).data(), 4);
    view.pieces[view.pieceCount++] = {false, chunk.body, chunk.size};
    view.viewSize += chunk.size;
    if ((chunk.size & 1) != 0)
    {
        const std::uint8_t pad = 0;
        showMade(view, &pad, 1);
    }
}

} // namespace

SampleContainer inspectSampleContainer(const std::uint8_t* data, std::size_t size)
{
    SampleContainer found;
    if (size < 12)
        return found;
    const bool riff = isTag(data, "RIFF");
    const bool rf64 = isTag(data, "RF64");
    const bool form = isTag(data, "FORM");
    if ((riff || rf64) && isTag(data + 8, "WAVE"))
        found.kind = Kind::wave;
    else if (form && (isTag(data + 8, "AIFF") || isTag(data + 8, "AIFC")))
        found.kind = Kind::aiff;
    else
        return found;

    const bool bigEndian = found.kind == Kind::aiff;
    found.intact = false;

    // The container's own end; RF64 keeps its sizes in the ds64 chunk that must come first.
    std::uint64_t end = 8 + static_cast<std::uint64_t>(word(data + 4, bigEndian));
    std::size_t position = 12;
    std::uint64_t rf64DataSize = 0;
    if (rf64)
    {
        if (size < 20 + 28 || !isTag(data + 12, "ds64"))
            return found;
        const auto ds64Size = word(data + 16, false);
        if (ds64Size < 28 || 20 + static_cast<std::uint64_t>(ds64Size) > size)
            return found;
        end = 8 + static_cast<std::uint64_t>(juce::ByteOrder::littleEndianInt64(data + 20));
        rf64DataSize = static_cast<std::uint64_t>(juce::ByteOrder::littleEndianInt64(data + 28));
        position = 20 + ds64Size + (ds64Size & 1);
    }
    // A container that claims more than the file holds was cut off (or lies); only a last pad byte
    // may be missing.
    if (end > static_cast<std::uint64_t>(size) + 1 || end < 12)
        return found;
    const auto limit = std::min(static_cast<std::size_t>(end), size);

    Chunk format, audio;
    const char* formatTag = bigEndian ? "COMM" : "fmt ";
    const char* audioTag = bigEndian ? "SSND" : "data";
    while (position + 8 <= limit)
    {
        const std::uint8_t* header = data + position;
        std::uint64_t length = word(header + 4, bigEndian);
        if (rf64 && isTag(header, "data") && length == 0xffffffffu)
            length = rf64DataSize;
        const std::size_t body = position + 8;
        if (length > limit - body)
            return found; // its declared end lies past the data
        const Chunk chunk{body, static_cast<std::size_t>(length), true};

        if (isTag(header, formatTag))
        {
            if (format.found)
                return found;
            format = chunk;
        }
        else if (isTag(header, audioTag))
        {
            if (audio.found)
                return found;
            audio = chunk;
        }
        // A missing pad byte after the last chunk is common and harmless: the walk simply ends.
        position = body + chunk.size + (chunk.size & 1);
    }
    if (!format.found || !audio.found)
        return found;

    if (bigEndian)
    {
        if (format.size < 18 || audio.size < 8)
            return found;
        readAiffFormat(data + format.body, format.size, found);
        // The audio starts after SSND's offset and block-size words, and its offset more bytes.
        const auto offset = word(data + audio.body, true);
        if (offset > audio.size - 8)
            return found;
        found.audioBytes = audio.size - 8 - offset;
    }
    else
    {
        if (format.size < 16)
            return found;
        readWaveFormat(data + format.body, format.size, found);
        found.audioBytes = audio.size;
    }

    // The view: container header, then the format chunk, then the audio chunk. The container's size
    // is known once both are in.
    showMade(found, bigEndian ? "FORM" : "RIFF", 4);
    showMade(found, "\0\0\0\0", 4);
    showMade(found, data + 8, 4);
    showChunk(found, formatTag, format, bigEndian);
    showChunk(found, audioTag, audio, bigEndian);
    const auto containerSize = lengthBytes(static_cast<std::uint32_t>(found.viewSize - 8), bigEndian);
    std::memcpy(found.made.data() + 4, containerSize.data(), 4);
    found.intact = true;
    return found;
}

} // namespace velkora
