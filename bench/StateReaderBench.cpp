/*
 * Times StateReader::read on two sorts of chunk: a sound project with embedded samples, and
 * documents built to be refused. For the first, synthesized WAV bytes are decoded into assets,
 * tracks name those assets by id, and StateDocumentWriter packs both into one chunk. For the
 * second, the XML text and its container are put together by hand. Each chunk is built before the
 * timed loop, so the loop covers reading it and destroying the result. A run whose chunk meets the
 * opposite outcome is reported as an error.
 */
#include "processor/samples/SampleImport.h"
#include "processor/state/StateDocumentWriter.h"
#include "processor/state/StateReader.h"
#include "processor/state/elements/ModulationMatrixElement.h"
#include "processor/state/elements/OutputsElement.h"
#include "processor/state/elements/SampleAssetsElement.h"
#include "processor/state/elements/SavedTrackRouting.h"
#include "processor/state/elements/TrackStateElement.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace velkora;

namespace
{

// The seed shifts the sine by that many frames, so the samples made with seeds 0 to 3 differ in
// content. Going through a real WAV encoding gives decodeSample the same kind of input as an
// imported file.
std::shared_ptr<const SampleAsset> makeAsset(int seconds, int seed)
{
    constexpr double rate = 48000.0;
    const int frames = static_cast<int>(rate) * seconds;
    juce::AudioBuffer<float> audio(2, frames);
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < frames; ++j)
            audio.setSample(c, j, 0.5f * std::sin(0.01f * static_cast<float>(j + c + seed)));
    juce::MemoryBlock bytes;
    {
        // The writer owns the output stream, and destroying it completes the WAV header and brings
        // the block to its final size. The inner scope makes that happen before the bytes are
        // decoded.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::MemoryOutputStream(bytes, false), rate, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer(audio, 0, frames);
    }
    return decodeSample(std::move(bytes), "Sample", {}).asset;
}

// A host chunk of eight sample tracks sharing four 5-second stereo samples.
juce::MemoryBlock hostChunk(const StateReader::AssetList& samples)
{
    StateDocumentWriter::Parts parts;
    parts.modulationMatrix = ModulationMatrixElement::create({}, {});
    parts.outputs = OutputsElement::create(1);
    StateReader::AssetList trackAssets;
    for (int i = 0; i < 8; ++i)
    {
        // Eight tracks over four samples wrap around, so tracks 0 and 4 name the same asset. The
        // list must not be empty, since its size is the divisor.
        const auto& asset = samples[static_cast<std::size_t>(i) % samples.size()];
        SavedTrackRouting routing;
        routing.index = i;
        auto track = routing.createTrackElement();
        SavedTrackState content;
        content.isSampleTrack = true;
        content.sampleAssetId = asset->id;
        content.sampleName = "Sample";
        writeTrackState(content, *track);
        parts.tracks.push_back(std::move(track));
        trackAssets.push_back(asset);
    }
    parts.assets = StateDocumentWriter::collectSampleAssets(trackAssets);
    parts.sampleAssets = SampleAssetsElement::create(parts.assets);
    juce::MemoryBlock chunk;
    StateDocumentWriter::write(std::move(parts), true, chunk);
    return chunk;
}

// Reading a host chunk whose samples are still alive (argument 1: only hashed) or gone (argument 0:
// hashed and decoded again).
void hostChunkRead(benchmark::State& state)
{
    StateReader::AssetList samples;
    for (int i = 0; i < 4; ++i)
        samples.push_back(makeAsset(5, i));
    const auto chunk = hostChunk(samples);
    KnownSampleAssets known;
    // The samples list holds its assets through the loop in both cases; for argument 0 it is the
    // lack of entries here that makes them count as gone.
    if (state.range(0) != 0)
        for (const auto& asset : samples)
            known.enter(asset);
    for (auto _ : state)
    {
        auto read = StateReader::read(chunk.getData(), chunk.getSize(), nullptr, known);
        if (!read)
            state.SkipWithError("the chunk was refused");
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(chunk.getSize()));
}
BENCHMARK(hostChunkRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

namespace
{

// Lays out a four-byte tag, the text length as 32 bits in the machine's byte order, the text, and
// a closing zero byte that the length leaves out: 100 characters make a chunk of 109 bytes.
juce::MemoryBlock containerOf(const std::string& text)
{
    juce::MemoryBlock chunk;
    chunk.append("VC2!", 4);
    const auto length = static_cast<std::uint32_t>(text.size());
    chunk.append(&length, 4);
    chunk.append(text.data(), text.size());
    chunk.append("\0", 1);
    return chunk;
}

// The root tag is left open, so kinds 0 and 1 can go on adding attributes, while kinds 2 and 3
// close it before adding elements.
const std::string rootOpen = "<VELKORA_DEREVOVAD_STATE schemaVersion=\"39\" trackCount=\"1\" "
                             "outputGainMilliDecibels=\"0\" mutedTracks=\"0\" soloedTracks=\"0\" "
                             "selectedScale=\"0\" playMode=\"0\"";

// Hostile documents of the given size: 0 one attribute repeated on the root; 1 ever new attributes on the
// root; 2 many elements at the deepest nesting a document allows; 3 many elements under the root.
juce::MemoryBlock hostileChunk(int kind, std::size_t hostileTextBytes)
{
    std::string text;
    text.reserve(hostileTextBytes + 4096);
    switch (kind)
    {
    case 0:
        text = rootOpen;
        while (text.size() < hostileTextBytes)
            text += " play=\"1\"";
        text += "/>";
        break;
    case 1:
        text = rootOpen;
        // The names a0, a1, a2 never repeat, so unlike kind 0 this text stays well-formed XML.
        for (int i = 0; text.size() < hostileTextBytes; ++i)
            text += " a" + std::to_string(i) + "=\"1\"";
        text += "/>";
        break;
    case 2:
        // LOCK sits at the fifth level: root, TRACK, PARAMETER_LOCKS, PARAMETER, LOCK.
        text = rootOpen + "><TRACK index=\"0\"><PARAMETER_LOCKS>";
        while (text.size() < hostileTextBytes)
            text += "<PARAMETER id=\"p\" baseline=\"0\"><LOCK step=\"1\" value=\"0\"/></PARAMETER>";
        text += "</PARAMETER_LOCKS></TRACK></VELKORA_DEREVOVAD_STATE>";
        break;
    default:
        text = rootOpen + ">";
        while (text.size() < hostileTextBytes)
            text += "<TRACK index=\"0\"/>";
        text += "</VELKORA_DEREVOVAD_STATE>";
        break;
    }
    return containerOf(text);
}

// Each is refused; what matters is how long the refusal takes. Arguments: the kind, the size in KiB.
void hostileChunkRefused(benchmark::State& state)
{
    const auto chunk =
        hostileChunk(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)) * 1024u);
    KnownSampleAssets known;
    for (auto _ : state)
    {
        auto read = StateReader::read(chunk.getData(), chunk.getSize(), nullptr, known);
        if (read)
            state.SkipWithError("a hostile chunk was accepted");
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(chunk.getSize()));
}
BENCHMARK(hostileChunkRefused)
    ->ArgsProduct({{0, 1, 2, 3}, {256, 20 * 1024}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
