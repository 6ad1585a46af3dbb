/*
 * Checks the byte view that SampleViewStream gives of a sample file held in memory.
 * inspectSampleContainer() looks at the same bytes first, and its result tells the stream what to
 * show. The first test compares the whole view with a minimal hand-built file, so containers laid
 * out differently must come out as the same bytes. The second follows a decoder's calls, a header
 * read, startDecoding() and then audio reads, and checks what missedData() reports along the way.
 */
#include "processor/samples/SampleContainer.h"
#include "processor/samples/SampleViewStream.h"
#include "support/HandWrittenSampleFiles.h"

#include <gtest/gtest.h>

namespace velkora
{
namespace
{

using fixtures::FileBytes;

// Counts as 24 bytes in the size sums below: 8 of chunk header and 16 of content.
FileBytes monoFormat()
{
    FileBytes chunks;
    fixtures::waveFormat(chunks, 1, 8000, 16);
    return chunks;
}

// What a reader sees, read in pieces of `step` bytes after a seek to the end and back.
juce::MemoryBlock readView(const juce::MemoryBlock& file, int step)
{
    const auto* bytes = static_cast<const std::uint8_t*>(file.getData());
    SampleViewStream stream(bytes, file.getSize(), inspectSampleContainer(bytes, file.getSize()));
    // A position past the end has to count as exhausted, and going back to 0 has to undo that, or
    // the loop below would read nothing.
    stream.setPosition(stream.getTotalLength() + 5);
    EXPECT_TRUE(stream.isExhausted());
    stream.setPosition(0);
    juce::MemoryBlock seen;
    std::vector<char> piece(static_cast<std::size_t>(step));
    while (!stream.isExhausted())
    {
        const int got = stream.read(piece.data(), step);
        EXPECT_GT(got, 0);
        seen.append(piece.data(), static_cast<std::size_t>(got));
    }
    EXPECT_EQ(static_cast<juce::int64>(seen.getSize()), stream.getTotalLength());
    return seen;
}

TEST(SampleViewStream, ShowsAContainerAsItsFormatChunkThenItsAudioChunk)
{
    // The RIFF size counts what follows it: 4 for WAVE, 24 for the format chunk, 8 for the data
    // header, 3 audio bytes and 1 pad byte, so 40. The pad keeps chunks at even offsets and is not
    // part of the data size of 3.
    const auto plainWave = FileBytes()
                               .tag("RIFF").le32(4 + 24 + 8 + 3 + 1).tag("WAVE")
                               .bytes(monoFormat().get())
                               .tag("data").le32(3).fill(3, 0x42).fill(1, 0)
                               .get();
    // Sizes are big-endian here. The 10 bytes of SSND are two 4-byte fields, offset and block
    // size, and one 16-bit frame.
    const auto plainAiff = FileBytes()
                               .tag("FORM").be32(4 + 26 + 8 + 10).tag("AIFC")
                               .tag("COMM").be32(18).be16(1).be32(1).be16(16).extendedRate(8000)
                               .tag("SSND").be32(10).be32(0).be32(0).be16(77)
                               .get();
    juce::MemoryBlock flac("fLaC-and-whatever-follows", 25);

    const struct
    {
        const char* label;
        juce::MemoryBlock file;
        juce::MemoryBlock seen;
    } cases[] = {
        {"metadata around the chunks",
         FileBytes()
             .tag("RIFF").le32(4 + 20 + 8 + 3 + 1 + 24 + 16).tag("WAVE")
             .tag("LIST").le32(12).tag("adtl").tag("labl").le32(0)
             .tag("data").le32(3).fill(3, 0x42).fill(1, 0)
             .bytes(monoFormat().get())
             .tag("cue ").le32(8).le32(1).le32(0)
             .get(),
         plainWave},
        {"RF64",
         FileBytes()
             .tag("RF64").le32(0xffffffffu).tag("WAVE")
             .tag("ds64").le32(28).le64(4 + 36 + 24 + 12).le64(3).le64(3).le32(0)
             .bytes(monoFormat().get())
             .tag("data").le32(0xffffffffu).fill(3, 0x42).fill(1, 0)
             .get(),
         plainWave},
        {"AIFC with its version and markers first",
         FileBytes()
             .tag("FORM").be32(4 + 12 + 10 + 18 + 26).tag("AIFC")
             .tag("FVER").be32(4).be32(0xa2805140u)
             .tag("MARK").be32(2).be16(0)
             .tag("SSND").be32(10).be32(0).be32(0).be16(77)
             .tag("COMM").be32(18).be16(1).be32(1).be16(16).extendedRate(8000)
             .get(),
         plainAiff},
        {"not a container", flac, flac},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Single bytes split the multi-byte fields, 7 makes reads straddle chunk borders, and 4096
        // asks for more than any of these views holds.
        for (const int step : {1, 7, 4096})
            EXPECT_EQ(readView(c.file, step), c.seen) << "read " << step << " bytes at a time";
    }
}

TEST(SampleViewStream, TellsAShortReadFromAnExhaustionQuery)
{
    const auto file = FileBytes()
                          .tag("RIFF").le32(4 + 24 + 12).tag("WAVE")
                          .bytes(monoFormat().get())
                          .tag("data").le32(4).le32(0)
                          .get();
    const auto* bytes = static_cast<const std::uint8_t*>(file.getData());
    SampleViewStream stream(bytes, file.getSize(), inspectSampleContainer(bytes, file.getSize()));
    char buffer[64];
    stream.read(buffer, sizeof(buffer)); // the header pass may read short
    // The read above asked for 64 bytes of a 48-byte file. That short read must not count as
    // missed data once decoding starts.
    stream.startDecoding();
    // The audio begins at 44, after 12 bytes of RIFF header, 24 of format chunk and 8 of data
    // header, and its four bytes are the last.
    stream.setPosition(44);
    EXPECT_EQ(stream.read(buffer, 4), 4);
    EXPECT_FALSE(stream.missedData(false));
    EXPECT_FALSE(stream.missedData(true));
    EXPECT_EQ(stream.read(buffer, 4), 0);
    EXPECT_TRUE(stream.missedData(false));
    // This check has to come before isExhausted(), because asking that at the end is what turns
    // missedData(true) to true.
    EXPECT_FALSE(stream.missedData(true));
    EXPECT_TRUE(stream.isExhausted());
    EXPECT_TRUE(stream.missedData(true));
}

} // namespace
} // namespace velkora
