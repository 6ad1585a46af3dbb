// A big project as a host sees it: four sample tracks with about 200 MB of embedded samples (WAV and
// AIFF, mono and stereo, 16 and 24 bits), saved and loaded through the processor's own state calls, beside
// the floor of the same bytes (their SHA-256 through the project's hashing, and a memcpy). FLAC samples of
// the same audio are measured too. Memory figures come from the whole process: run the memory benchmark
// alone (--benchmark_filter=bigProjectLoadMemory).

#include "processor/frame/PluginProcessor.h"
#include "processor/samples/SampleHash.h"
#include "processor/samples/SampleImport.h"
#include "processor/state/StateContainer.h"
#include "processor/state/StateDocumentWriter.h"
#include "processor/state/elements/ModulationMatrixElement.h"
#include "processor/state/elements/OutputsElement.h"
#include "processor/state/elements/SampleAssetsElement.h"
#include "processor/state/elements/SavedTrackRouting.h"
#include "processor/state/elements/TrackStateElement.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

using namespace velkora;

namespace
{

using Clock = std::chrono::steady_clock;

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Wall time, and the CPU time of the calling thread (user and system, so page faults count): on a busy
// machine the CPU time is the figure to compare, since waiting for a core does not count in it.
struct Lap
{
    double wall = 1e9;
    double cpu = 1e9;

    void keepBest(const Lap& other)
    {
        wall = std::min(wall, other.wall);
        cpu = std::min(cpu, other.cpu);
    }
};

class Stopwatch
{
public:
    Lap elapsed() const
    {
        return {std::chrono::duration<double>(Clock::now() - wallStart).count(),
                threadCpuSeconds() - cpuStart};
    }

private:
    Clock::time_point wallStart = Clock::now();
    double cpuStart = threadCpuSeconds();
};

struct BigSample
{
    bool aiff;
    int channels;
    int bits;
    double rate;
    int seconds;
};

// About 52 MB of encoded bytes each.
constexpr BigSample bigSamples[] = {
    {false, 1, 16, 48000.0, 540},
    {false, 2, 24, 48000.0, 180},
    {true, 2, 16, 44100.0, 290},
    {true, 1, 24, 44100.0, 390},
};

// Music-like content: two partials and a little noise, so that no codec finds it trivial.
juce::AudioBuffer<float> bigAudio(const BigSample& sample, int seed)
{
    const int frames = static_cast<int>(sample.rate) * sample.seconds;
    juce::AudioBuffer<float> audio(sample.channels, frames);
    std::uint32_t noise = 0x9E3779B9u + static_cast<std::uint32_t>(seed);
    for (int c = 0; c < sample.channels; ++c)
    {
        float* out = audio.getWritePointer(c);
        const double step =
            2.0 * juce::MathConstants<double>::pi * (110.0 * (seed + 1) + 3.0 * c) / sample.rate;
        for (int j = 0; j < frames; ++j)
        {
            noise = noise * 1664525u + 1013904223u;
            const double phase = step * j;
            out[j] = static_cast<float>(0.4 * std::sin(phase) + 0.2 * std::sin(2.01 * phase) +
                                        0.05 * (static_cast<double>(noise >> 8) / 16777216.0 - 0.5));
        }
    }
    return audio;
}

juce::MemoryBlock encode(juce::AudioFormat& format, const juce::AudioBuffer<float>& audio, double rate,
                         int bits)
{
    juce::MemoryBlock bytes;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(new juce::MemoryOutputStream(bytes, false), rate,
                               static_cast<unsigned int>(audio.getNumChannels()), bits, {}, 0));
    writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
    writer.reset();
    return bytes;
}

struct BigProject
{
    juce::MemoryBlock chunk;       // what the host hands back on load
    std::uint64_t sampleBytes = 0; // encoded bytes of the samples in it
    std::uint64_t decodedBytes = 0;
    std::size_t sampleRegionOffset = 0;
};

// The host chunk of four sample tracks, one sample each, as the processor itself writes it.
BigProject makeBigProject(bool flac)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flacFormat;
    std::vector<std::shared_ptr<const SampleAsset>> assets;
    BigProject project;
    for (int i = 0; i < 4; ++i)
    {
        const auto& sample = bigSamples[i];
        auto bytes = [&]
        {
            const auto audio = bigAudio(sample, i);
            juce::AudioFormat& format = flac ? static_cast<juce::AudioFormat&>(flacFormat)
                                             : (sample.aiff ? static_cast<juce::AudioFormat&>(aiff)
                                                            : static_cast<juce::AudioFormat&>(wav));
            return encode(format, audio, sample.rate, sample.bits);
        }();
        auto decoded = decodeSample(std::move(bytes), "Sample", {});
        if (decoded.asset == nullptr)
            throw std::runtime_error(("sample refused: " + decoded.message).toStdString());
        project.sampleBytes += decoded.asset->encodedBytes.getSize();
        project.decodedBytes += decoded.asset->getDecodedBytes();
        assets.push_back(decoded.asset);
    }

    StateDocumentWriter::Parts parts;
    parts.modulationMatrix = ModulationMatrixElement::create({}, {});
    parts.outputs = OutputsElement::create(1);
    for (int i = 0; i < 4; ++i)
    {
        SavedTrackRouting routing;
        routing.index = i;
        auto track = routing.createTrackElement();
        SavedTrackState content;
        content.isSampleTrack = true;
        content.sampleAssetId = assets[static_cast<std::size_t>(i)]->id;
        content.sampleName = "Sample " + juce::String(i + 1);
        writeTrackState(content, *track);
        parts.tracks.push_back(std::move(track));
    }
    parts.assets = StateDocumentWriter::collectSampleAssets(assets);
    parts.sampleAssets = SampleAssetsElement::create(parts.assets);
    juce::MemoryBlock written;
    StateDocumentWriter::write(std::move(parts), true, written);

    // Read and written once by a processor, so the chunk is exactly what a host keeps.
    PluginProcessor processor;
    processor.setStateInformation(written.getData(), static_cast<int>(written.getSize()));
    processor.getStateInformation(project.chunk);
    if (project.chunk.getSize() != written.getSize())
        throw std::runtime_error("the processor refused the big project");
    project.sampleRegionOffset =
        StateContainer::read(project.chunk.getData(), project.chunk.getSize())->sampleRegionOffset;
    return project;
}

// Never shut down: the framework's singletons would otherwise be torn down among the other statics at
// exit.
void juceRuntime()
{
    static const auto* initialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused(initialiser);
}

const BigProject& bigProject(bool flac)
{
    juceRuntime();
    static std::map<bool, BigProject> projects;
    auto found = projects.find(flac);
    if (found == projects.end())
        found = projects.emplace(flac, makeBigProject(flac)).first;
    return found->second;
}

// The floor: the project's SHA-256 over the sample bytes, and a memcpy of the whole chunk into a new
// block (as a host-form write must fill one), each the best of five runs.
struct Floor
{
    Lap hash;
    Lap copy;
};

Lap hashOnce(const BigProject& project)
{
    const auto* bytes = static_cast<const char*>(project.chunk.getData()) + project.sampleRegionOffset;
    const Stopwatch stopwatch;
    const auto digest = sha256Hex(bytes, project.chunk.getSize() - project.sampleRegionOffset);
    benchmark::DoNotOptimize(digest);
    return stopwatch.elapsed();
}

Lap copyOnce(const BigProject& project)
{
    const Stopwatch stopwatch;
    juce::MemoryBlock copy(project.chunk.getSize(), false);
    std::memcpy(copy.getData(), project.chunk.getData(), project.chunk.getSize());
    benchmark::DoNotOptimize(copy.getData());
    benchmark::ClobberMemory();
    return stopwatch.elapsed();
}

const Floor& floorOf(bool flac)
{
    static std::map<bool, Floor> floors;
    auto found = floors.find(flac);
    if (found == floors.end())
    {
        const auto& project = bigProject(flac);
        Floor floor;
        for (int i = 0; i < 5; ++i)
        {
            floor.hash.keepBest(hashOnce(project));
            floor.copy.keepBest(copyOnce(project));
        }
        found = floors.emplace(flac, floor).first;
    }
    return found->second;
}

// Best of the runs against the best of the floor's, in CPU time (x...) and in wall time (wallX...).
void reportAgainstFloor(benchmark::State& state, const BigProject& project, const Floor& floor,
                        const Lap& best)
{
    state.counters["chunkMB"] = static_cast<double>(project.chunk.getSize()) / 1e6;
    state.counters["cpuMs"] = best.cpu * 1000.0;
    state.counters["wallMs"] = best.wall * 1000.0;
    state.counters["xHash"] = best.cpu / floor.hash.cpu;
    state.counters["xCopy"] = best.cpu / floor.copy.cpu;
    state.counters["xFloor"] = best.cpu / (floor.hash.cpu + floor.copy.cpu);
    state.counters["wallXFloor"] = best.wall / (floor.hash.wall + floor.copy.wall);
}

// Argument 0: the hash of the sample bytes; 1: a memcpy of the chunk into a new block. Argument 1 picks
// the FLAC project.
void bigProjectFloor(benchmark::State& state)
{
    const bool flac = state.range(1) != 0;
    const auto& project = bigProject(flac);
    Lap best;
    for (auto _ : state)
    {
        const auto lap = state.range(0) == 0 ? hashOnce(project) : copyOnce(project);
        best.keepBest(lap);
        state.SetIterationTime(lap.wall);
    }
    const auto bytes =
        state.range(0) == 0 ? project.chunk.getSize() - project.sampleRegionOffset : project.chunk.getSize();
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["cpuMs"] = best.cpu * 1000.0;
    state.counters["wallMs"] = best.wall * 1000.0;
    state.counters["cpuMBps"] = static_cast<double>(bytes) / 1e6 / best.cpu;
}
BENCHMARK(bigProjectFloor)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

bool holdsTheProject(PluginProcessor& processor)
{
    HistoryImage image;
    processor.writeStateForHistory(image);
    return image.assets.size() == 4;
}

// Loading the chunk with the host's call. Argument 0: 0 into a new processor (every sample decoded), 1
// into a processor that already holds the project (the samples are alive, only hashed). Argument 1 picks
// the FLAC project.
void bigProjectRead(benchmark::State& state)
{
    const bool alive = state.range(0) != 0;
    const bool flac = state.range(1) != 0;
    const auto& project = bigProject(flac);
    const auto& floor = floorOf(flac);
    auto processor = std::make_unique<PluginProcessor>();
    if (alive)
        processor->setStateInformation(project.chunk.getData(), static_cast<int>(project.chunk.getSize()));
    Lap best;
    for (auto _ : state)
    {
        if (!alive)
        {
            processor.reset();
            processor = std::make_unique<PluginProcessor>();
        }
        const Stopwatch stopwatch;
        processor->setStateInformation(project.chunk.getData(), static_cast<int>(project.chunk.getSize()));
        const auto lap = stopwatch.elapsed();
        best.keepBest(lap);
        state.SetIterationTime(lap.wall);
        if (!holdsTheProject(*processor))
            state.SkipWithError("the project was refused");
    }
    reportAgainstFloor(state, project, floor, best);
}
BENCHMARK(bigProjectRead)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// Saving with the host's call (argument 0), or writing the history image an edit commits (argument 1),
// from a processor that holds the project.
void bigProjectWrite(benchmark::State& state)
{
    const auto& project = bigProject(false);
    const auto& floor = floorOf(false);
    PluginProcessor processor;
    processor.setStateInformation(project.chunk.getData(), static_cast<int>(project.chunk.getSize()));
    Lap best;
    for (auto _ : state)
    {
        Lap lap;
        if (state.range(0) == 0)
        {
            juce::MemoryBlock saved;
            const Stopwatch stopwatch;
            processor.getStateInformation(saved);
            lap = stopwatch.elapsed();
            if (saved != project.chunk)
                state.SkipWithError("the saved chunk differs from the loaded one");
        }
        else
        {
            HistoryImage image;
            const Stopwatch stopwatch;
            processor.writeStateForHistory(image);
            lap = stopwatch.elapsed();
            if (image.assets.size() != 4)
                state.SkipWithError("the history image lost its samples");
        }
        best.keepBest(lap);
        state.SetIterationTime(lap.wall);
    }
    reportAgainstFloor(state, project, floor, best);
    // The saved bytes' identity, to compare between builds: a change of it is a change of the format.
    state.SetLabel(
        "chunk " +
        sha256Hex(project.chunk.getData(), project.chunk.getSize()).substring(0, 16).toStdString());
}
BENCHMARK(bigProjectWrite)->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

struct ProcessMemory
{
    double residentMiB = 0.0;
    double peakResidentMiB = 0.0;
};

ProcessMemory processMemory()
{
    ProcessMemory memory;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.rfind("VmRSS:", 0) == 0)
            memory.residentMiB = std::stod(line.substr(6)) / 1024.0;
        else if (line.rfind("VmHWM:", 0) == 0)
            memory.peakResidentMiB = std::stod(line.substr(6)) / 1024.0;
    }
    return memory;
}

// Starts a new peak for VmHWM.
void resetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// One authoring edit (a step turned on) on the big project: what its history entry adds, in state bytes
// and in resident memory.
void bigProjectEdit(benchmark::State& state)
{
    const auto& project = bigProject(false);
    PluginProcessor processor;
    processor.setStateInformation(project.chunk.getData(), static_cast<int>(project.chunk.getSize()));
    for (auto _ : state)
    {
        const auto census = processor.getHistory().census();
        const auto before = processMemory();
        processor.beginEditScope();
        processor.setStepEnabled(0, 5, true);
        processor.endEditScope(false);
        for (int i = 0; i < 100 && processor.getHistory().census().entryIds.size() == census.entryIds.size();
             ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        const auto after = processor.getHistory().census();
        if (after.entryIds.size() != census.entryIds.size() + 1)
            state.SkipWithError("the edit made no history entry");
        state.counters["historyBytesAdded"] =
            static_cast<double>((after.entryStateBytes + after.revisionImageBytes) -
                                (census.entryStateBytes + census.revisionImageBytes));
        state.counters["residentAddedMiB"] = processMemory().residentMiB - before.residentMiB;
    }
}
BENCHMARK(bigProjectEdit)->Iterations(1)->Unit(benchmark::kMillisecond);

// Peak resident memory of a load into a new processor, over the resident size with the chunk already in
// memory; the budget is the decoded samples plus their encoded bytes, plus 10%.
void bigProjectLoadMemory(benchmark::State& state)
{
    const auto& project = bigProject(false);
    for (auto _ : state)
    {
        auto processor = std::make_unique<PluginProcessor>();
        resetPeakResident();
        const auto before = processMemory();
        processor->setStateInformation(project.chunk.getData(), static_cast<int>(project.chunk.getSize()));
        const auto after = processMemory();
        if (!holdsTheProject(*processor))
            state.SkipWithError("the project was refused");
        const double budgetMiB =
            1.1 * static_cast<double>(project.decodedBytes + project.sampleBytes) / (1024.0 * 1024.0);
        state.counters["peakAddedMiB"] = after.peakResidentMiB - before.residentMiB;
        state.counters["residentAddedMiB"] = after.residentMiB - before.residentMiB;
        state.counters["budgetMiB"] = budgetMiB;
        state.counters["xBudget"] = (after.peakResidentMiB - before.residentMiB) / budgetMiB;
    }
}
BENCHMARK(bigProjectLoadMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
