#include "processor/samples/SampleImport.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace velkora;

namespace
{

juce::MemoryBlock encodeNoise(juce::AudioFormat& format, int channels, int frames, int seed)
{
    juce::AudioBuffer<float> audio(channels, frames);
    juce::Random random(seed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample(c, i, random.nextFloat() * 1.6f - 0.8f);
    juce::MemoryBlock block;
    std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(
        new juce::MemoryOutputStream(block, false), 44100.0, static_cast<unsigned>(channels), 16, {}, 0));
    writer->writeFromAudioSampleBuffer(audio, 0, frames);
    writer.reset();
    return block;
}

} // namespace

// Imports run on a pool of worker threads at once, sharing reuse lists whose assets other threads drop
// meanwhile: every import must still end with a complete asset or a reused one, never a torn result.
TEST(SampleImportStressTest, ConcurrentImportsWithExpiringReuseLists)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    const std::vector<juce::MemoryBlock> files = {
        encodeNoise(wav, 2, 30000, 1),
        encodeNoise(aiff, 1, 20000, 2),
        encodeNoise(flac, 2, 40000, 3),
    };

    std::vector<juce::String> ids;
    for (const auto& f : files)
        ids.push_back(decodeSample(juce::MemoryBlock(f), "x", {}).asset->id);
    // Held by the project for the whole run: imports of the first file must take it.
    const auto pinned = decodeSample(juce::MemoryBlock(files[0]), "pinned", {}).asset;

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back(
            [&, t]
            {
                std::shared_ptr<const SampleAsset> held;
                for (int round = 0; round < 30; ++round)
                {
                    const auto index = static_cast<size_t>((t + round) % 3);
                    SampleImportBudget budget;
                    if (held != nullptr)
                        budget.reusableAssets.push_back(held);
                    budget.reusableAssets.push_back(pinned);
                    held.reset(); // unless pinned, the first entry now names an asset that is gone
                    const auto result = decodeSample(juce::MemoryBlock(files[index]), "s", budget);
                    if (result.asset == nullptr || result.asset->id != ids[index] ||
                        result.asset->waveform == nullptr || result.asset->encodedBytes != files[index] ||
                        (index == 0) != (result.asset == pinned))
                        ++failures;
                    held = result.asset;
                }
            });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(failures.load(), 0);
}
