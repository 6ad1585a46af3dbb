#pragma once

// Sample files written byte by byte, as a cut-off copy or a crafted file leaves them: the framework's
// writers cannot make them.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace velkora::fixtures
{

// Appends the fields of a chunked file in the byte order asked for.
class FileBytes
{
public:
    FileBytes& tag(const char* fourCharacters)
    {
        block.append(fourCharacters, 4);
        return *this;
    }
    FileBytes& le16(std::uint16_t value) { return put(juce::ByteOrder::swapIfBigEndian(value)); }
    FileBytes& le32(std::uint32_t value) { return put(juce::ByteOrder::swapIfBigEndian(value)); }
    FileBytes& le64(std::uint64_t value) { return put(juce::ByteOrder::swapIfBigEndian(value)); }
    FileBytes& be16(std::uint16_t value) { return put(juce::ByteOrder::swapIfLittleEndian(value)); }
    FileBytes& be32(std::uint32_t value) { return put(juce::ByteOrder::swapIfLittleEndian(value)); }
    FileBytes& fill(std::size_t count, std::uint8_t value)
    {
        const std::vector<std::uint8_t> bytes(count, value);
        block.append(bytes.data(), count);
        return *this;
    }
    FileBytes& bytes(const juce::MemoryBlock& more)
    {
        block.append(more.getData(), more.getSize());
        return *this;
    }
    // 16-bit little-endian frames.
    FileBytes& pcm16(std::initializer_list<std::int16_t> frames)
    {
        for (const auto frame : frames)
            le16(static_cast<std::uint16_t>(frame));
        return *this;
    }
    // AIFF's 80-bit extended sample rate, for whole rates up to 2^31.
    FileBytes& extendedRate(std::uint32_t rate)
    {
        int exponent = 31;
        while ((rate & 0x80000000u) == 0)
        {
            rate <<= 1;
            --exponent;
        }
        be16(static_cast<std::uint16_t>(16383 + exponent));
        be32(rate);
        return be32(0);
    }

    std::size_t size() const { return block.getSize(); }
    juce::MemoryBlock get() const { return block; }

private:
    template <typename Value> FileBytes& put(Value value)
    {
        block.append(&value, sizeof(value));
        return *this;
    }

    juce::MemoryBlock block;
};

// A "fmt " chunk: tag 1 integer PCM, 3 float; byte rate and block size as the fields say unless given.
inline FileBytes& waveFormat(FileBytes& file, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                             std::uint16_t formatTag = 1, std::uint32_t byteRate = 0, std::uint16_t blockAlign = 0)
{
    const auto frameBytes = static_cast<std::uint16_t>(channels * bits / 8);
    return file.tag("fmt ")
        .le32(16)
        .le16(formatTag)
        .le16(channels)
        .le32(rate)
        .le32(byteRate != 0 ? byteRate : rate * frameBytes)
        .le16(blockAlign != 0 ? blockAlign : frameBytes)
        .le16(bits);
}

// 80 bytes, as an interrupted copy leaves a WAV: the format, four frames of audio, then a marker list
// whose declared end (and the RIFF's) lies past the file.
inline juce::MemoryBlock cutOffMarkerListWav()
{
    FileBytes file;
    file.tag("RIFF").le32(152).tag("WAVE");
    waveFormat(file, 1, 8000, 16);
    file.tag("data").le32(8).pcm16({1000, -1000, 2000, -2000});
    file.tag("LIST").le32(100).tag("adtl").tag("labl").le32(8).le32(1).tag("cue1");
    return file.get();
}

// 74 bytes: an AIFF whose sample width field is 0x8000, its audio chunk before its format chunk.
inline juce::MemoryBlock hugeSampleWidthAiff()
{
    FileBytes file;
    file.tag("FORM").be32(66).tag("AIFF");
    file.tag("SSND").be32(28).be32(0).be32(0).fill(20, 0x11);
    file.tag("COMM").be32(18).be16(1).be32(4).be16(0x8000).extendedRate(44100);
    return file.get();
}

// 48 bytes: a WAV that declares a 1 MiB "cue " chunk and holds four bytes of it.
inline juce::MemoryBlock hugeCueChunkWav()
{
    FileBytes file;
    file.tag("RIFF").le32(40).tag("WAVE");
    waveFormat(file, 1, 44100, 16);
    file.tag("cue ").le32(1048576).le32(43690);
    return file.get();
}

struct HandWrittenSampleFile
{
    const char* name;
    juce::MemoryBlock bytes;
    const char* message; // what the import says of it
};

// The three files above with what the import says of each.
inline std::vector<HandWrittenSampleFile> hostileSampleFiles()
{
    return {{"cut-off marker list.wav", cutOffMarkerListWav(), "The sample could not be decoded."},
            {"sample width 0x8000.aiff", hugeSampleWidthAiff(), "The sample has invalid audio metadata."},
            {"1 MiB cue chunk.wav", hugeCueChunkWav(), "The sample could not be decoded."}};
}

} // namespace velkora::fixtures
