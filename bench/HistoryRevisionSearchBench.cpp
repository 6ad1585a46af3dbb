#include <processor/history/HistoryStore.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

#include <cstdint>

namespace
{

using velkora::HistoryStore;

// A history document of about 220 KB, shaped as a project of 64 tracks with overrides on their first 16
// steps: what a host load searches through when the history is full.
juce::MemoryBlock projectDocument(int revision, int gainMilliDecibels)
{
    juce::XmlElement root("VELKORA_DEREVOVAD_STATE");
    root.setAttribute("schemaVersion", 39);
    root.setAttribute("trackCount", 64);
    root.setAttribute("clickGuardMicroseconds", 2000);
    root.setAttribute("outputGainMilliDecibels", gainMilliDecibels);
    root.setAttribute("mutedTracks", "");
    root.setAttribute("soloedTracks", "");
    root.setAttribute("hostUndoRevision", revision);
    root.setAttribute("selectedScale", 0);
    root.setAttribute("playMode", 0);
    for (int track = 0; track < 64; ++track)
    {
        auto* element = root.createNewChildElement("TRACK");
        element->setAttribute("index", track);
        element->setAttribute("name", "Track " + juce::String(track + 1));
        element->setAttribute("stepMask", "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff");
        for (int step = 0; step < 16; ++step)
        {
            auto* override = element->createNewChildElement("STEP_OVERRIDE");
            override->setAttribute("step", step);
            override->setAttribute("note", 36 + step);
            override->setAttribute("lengthPermille", 500 + step);
            override->setAttribute("velocity", 100);
            override->setAttribute("probabilityPercent", 75);
            override->setAttribute("cutStartPermille", 10 * step);
            override->setAttribute("cutEndPermille", 1000 - step);
            override->setAttribute("sampleStartPermille", 20 * step);
            override->setAttribute("fadeInMicroseconds", 1500);
            override->setAttribute("fadeOutMicroseconds", 2500);
            override->setAttribute("pitchCents", -1200 + 100 * step);
        }
    }
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(root, block);
    return block;
}

// The search a host load makes when the fast path misses, over a full history: 256 entries of about
// 220 KB, the first 255 under revisions 1 to 255, each the image of its revision, and the newest appended
// plainly under revision 1000, as a knob's single change leaves it. Argument 0: the loaded state carries a
// revision no entry carries (a project from elsewhere); 1: it carries revision 1000 but holds another
// project, so the newest entry alone is worth comparing.
void historySearchMissesAFullHistory(benchmark::State& state)
{
    constexpr int entries = 256;
    HistoryStore store;
    for (int i = 0; i + 1 < entries; ++i)
    {
        const auto revision = static_cast<std::uint32_t>(i + 1);
        const auto image = store.makeHistoryImage(revision, projectDocument(i + 1, -i), {});
        if (i == 0)
            store.resetHistory(revision, image);
        else
            store.appendHistoryEntryForRevision(revision, image);
    }
    store.appendHistoryImage(
        velkora::makeSharedHistoryImage(velkora::HistoryImage{projectDocument(1000, 0), {}}));
    if (store.census().entryIds.size() != entries)
        state.SkipWithError("the history did not keep every entry");

    const int loadedRevision = state.range(0) != 0 ? 1000 : 300;
    const auto loaded = projectDocument(loadedRevision, 1);
    for (auto _ : state)
    {
        const auto match = store.findHistoryEntryForRevision(static_cast<std::uint32_t>(loadedRevision),
                                                             loaded.getData(), loaded.getSize());
        benchmark::DoNotOptimize(match);
    }
    state.counters["document KB"] = static_cast<double>(loaded.getSize()) / 1024.0;
}
BENCHMARK(historySearchMissesAFullHistory)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
