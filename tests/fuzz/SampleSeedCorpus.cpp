// Writes the sample decoder's seed corpus: small WAV (8 to 32 bits, float, RF64), AIFF and FLAC files
// from the framework's writers, and hand-written files with metadata chunks, reordered chunks and the
// faults a cut-off or crafted file carries.

#include "support/HandWrittenSampleFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace
{

// Encodes a short test tone in memory with the given format. An empty block means the format
// refused the settings, which writeSeed turns into a failure.
juce::MemoryBlock encode(juce::AudioFormat& format, int channels, int bits, double rate, int frames,
                         const juce::StringPairArray& metadata = {})
{
    juce::AudioBuffer<float> audio(channels, frames);
    // Channel 1 runs at twice the frequency of channel 0, so the two differ, and the 0.7 peak
    // stays below full scale.
    for (int channel = 0; channel < channels; ++channel)
        for (int frame = 0; frame < frames; ++frame)
            audio.setSample(channel, frame, 0.7f * std::sin(0.05f * static_cast<float>(frame * (channel + 1))));
    juce::MemoryBlock bytes;
    // The writer owns the stream only when it is made; a format that refuses the settings leaves it to us.
    auto stream = std::make_unique<juce::MemoryOutputStream>(bytes, false);
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(stream.get(), rate, static_cast<unsigned int>(channels), bits, metadata, 0));
    if (writer == nullptr)
        return {};
    stream.release();
    writer->writeFromAudioSampleBuffer(audio, 0, frames);
    // Destroying the writer finishes the file and its stream, which still refers to the block, so
    // this must come before the block is returned.
    writer.reset();
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace velkora::fixtures;
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    // A relative argument is resolved against the working directory; an absolute one is taken as
    // it is.
    const juce::File directory(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    if (!directory.createDirectory())
        return 1;

    int written = 0;
    // Writes one seed, replacing a file of the same name. An empty block counts as a failure, so a
    // refused encoding cannot pass unnoticed.
    const auto writeSeed = [&](const juce::String& name, const juce::MemoryBlock& bytes)
    {
        if (bytes.isEmpty() || !directory.getChildFile(name).replaceWithData(bytes.getData(), bytes.getSize()))
            return false;
        ++written;
        return true;
    };

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::StringPairArray markers;
    // One cue point at frame 3, inside the 20 frames encoded below; the label is tied to it by the
    // shared identifier 1.
    markers.set("NumCuePoints", "1");
    markers.set("Cue0Identifier", "1");
    markers.set("Cue0Offset", "3");
    markers.set("NumCueLabels", "1");
    markers.set("CueLabel0Identifier", "1");
    markers.set("CueLabel0Text", "hit");
    // Once a step fails, the short-circuit skips every later encode and write; seeds already
    // written stay on disk.
    bool ok = true;
    for (const int bits : {8, 16, 24, 32})
    {
        // The integer division varies the channel count: WAV is mono at 8 and 16 bits and stereo
        // at 24 and 32, while AIFF is stereo at 8 and 16 and mono at 24.
        ok = ok && writeSeed("wav-" + juce::String(bits), encode(wav, 1 + bits / 24, bits, 44100.0, 40));
        // The framework writes AIFF at 8, 16 and 24 bits only.
        if (aiff.getPossibleBitDepths().contains(bits))
            ok = ok && writeSeed("aiff-" + juce::String(bits), encode(aiff, 2 - bits / 24, bits, 48000.0, 30));
    }
    ok = ok && writeSeed("wav-markers", encode(wav, 2, 16, 22050.0, 20, markers));
    ok = ok && writeSeed("aiff-markers", encode(aiff, 1, 16, 22050.0, 20, markers));
    ok = ok && writeSeed("flac-16", encode(flac, 2, 16, 44100.0, 300));
    ok = ok && writeSeed("flac-24", encode(flac, 1, 24, 96000.0, 200));

    FileBytes rf64;
    // The 32-bit size is a placeholder and ds64 holds the real ones. The RIFF size is WAVE (4),
    // ds64 (8 + 28), the format chunk (8 + 16) and data (8 + 6), 78 in all; then come 6 data
    // bytes, 3 frames and an empty table.
    rf64.tag("RF64").le32(0xffffffffu).tag("WAVE").tag("ds64").le32(28).le64(4 + 36 + 24 + 14).le64(6).le64(3).le32(0);
    waveFormat(rf64, 1, 8000, 16);
    rf64.tag("data").le32(0xffffffffu).pcm16({7, 8, 9});
    ok = ok && writeSeed("wav-rf64", rf64.get());

    FileBytes reordered;
    reordered.tag("FORM").be32(4 + 22 + 26).tag("AIFC");
    // The samples come before the COMM chunk that describes them. The 14 bytes are offset and
    // block size (8), 2 filler bytes that the offset of 2 skips, and two 16-bit samples, 0.5 and
    // -0.5 of full scale.
    reordered.tag("SSND").be32(14).be32(2).be32(0).fill(2, 0).be16(16384).be16(0xc000);
    reordered.tag("COMM").be32(18).be16(1).be32(2).be16(16).extendedRate(8000);
    ok = ok && writeSeed("aiff-reordered", reordered.get());

    // Spaces in the fixture names become hyphens to make the file names.
    for (const auto& file : hostileSampleFiles())
        ok = ok && writeSeed(juce::String(file.name).replaceCharacter(' ', '-'), file.bytes);
    if (!ok)
        return 1;
    std::printf("%d seeds in %s\n", written, directory.getFullPathName().toRawUTF8());
    return 0;
}
