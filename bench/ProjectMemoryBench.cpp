// Memory of a project read from a saved state and prepared to play: what a host pays per instance.
// Figures come from the whole process, so run this benchmark alone.

#include "processor/frame/PluginProcessor.h"
#include "processor/samples/SampleHash.h"
#include "processor/state/StateContainer.h"
#include "support/SampleAssetFixtures.h"
#include "support/SavedStateFixtures.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <unistd.h>

using namespace velkora;

namespace
{

struct Memory
{
    double virtualMiB = 0.0;
    double residentMiB = 0.0;
};

Memory memoryInUse()
{
    long pages = 0;
    long resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    const auto mib = static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    return {static_cast<double>(pages) * mib, static_cast<double>(resident) * mib};
}

// Sample tracks sharing one embedded five-second stereo sample, or instrument tracks without a child.
juce::MemoryBlock projectChunk(int trackCount, bool sampleTracks)
{
    const auto wav = fixtures::wavBytes(2, 48000 * 5, 48000.0, 1);
    const auto id = sha256Hex(wav.getData(), wav.getSize());
    std::vector<SavedTrackState> tracks(static_cast<std::size_t>(trackCount));
    for (auto& track : tracks)
    {
        track.isSampleTrack = sampleTracks;
        if (sampleTracks)
        {
            track.sampleAssetId = id;
            track.sampleName = "tone";
        }
    }
    auto root = fixtures::documentRoot(tracks);
    if (sampleTracks)
    {
        auto* assets = root->createNewChildElement("SAMPLE_ASSETS");
        auto* asset = assets->createNewChildElement("ASSET");
        asset->setAttribute("id", id);
        asset->setAttribute("bytes", static_cast<int>(wav.getSize()));
        asset->setAttribute("frames", 48000 * 5);
        asset->setAttribute("channels", 2);
        asset->setAttribute("sampleRateBits", "40e7700000000000");
    }
    juce::MemoryBlock chunk;
    StateContainer::write(*root, chunk);
    if (sampleTracks)
        chunk.append(wav.getData(), wav.getSize());
    return chunk;
}

// Arguments: the track count, and 1 for sample tracks (0 instrument tracks).
void projectResidentMemory(benchmark::State& state)
{
    static const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto chunk = projectChunk(static_cast<int>(state.range(0)), state.range(1) != 0);
    for (auto _ : state)
    {
        const auto before = memoryInUse();
        auto processor = std::make_unique<PluginProcessor>();
        if (!processor->readState(chunk.getData(), chunk.getSize()))
            state.SkipWithError("the project was refused");
        const auto read = memoryInUse();
        processor->prepareToPlay(48000.0, 512);
        const auto prepared = memoryInUse();
        // Resident: pages in use; reserved: what the process asked for, touched or not (room kept for
        // MIDI is only touched when MIDI arrives).
        state.counters["readMiB"] = read.residentMiB - before.residentMiB;
        state.counters["preparedMiB"] = prepared.residentMiB - before.residentMiB;
        state.counters["preparedReservedMiB"] = prepared.virtualMiB - before.virtualMiB;
        state.counters["preparedKiBPerTrack"] =
            (prepared.residentMiB - before.residentMiB) * 1024.0 / static_cast<double>(state.range(0));
        processor->releaseResources();
        processor.reset();
    }
}
BENCHMARK(projectResidentMemory)
    ->Args({64, 1})
    ->Args({1024, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
