#include <processor/history/HistoryStore.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <numeric>
#include <vector>

namespace
{

using velkora::HistoryStore;

std::vector<std::uint64_t> keysFrom(std::uint64_t first, std::size_t count)
{
    std::vector<std::uint64_t> keys(count);
    std::iota(keys.begin(), keys.end(), first);
    return keys;
}

// What a host load that lands on an entry of a full history pays under the history's lock: a full history
// (256 entries of 256 KB, 64 MB, 16 tracks each) adopts its first entry with the tracks' keys. Argument 0:
// the keys agree (a load that kept every track in place); 1: every key differs (every track built anew), so
// every entry and revision image is written again under the keys of the tracks now.
void historyAdoptsAHostLoad(benchmark::State& state)
{
    const bool keysDiffer = state.range(0) != 0;
    constexpr std::size_t entries = 256;
    constexpr std::size_t entryBytes = 256 * 1024;
    constexpr std::size_t tracks = 16;
    std::uint64_t nextKey = 1000;
    std::unique_ptr<HistoryStore> held;
    for (auto _ : state)
    {
        state.PauseTiming();
        held = std::make_unique<HistoryStore>();
        auto& store = *held;
        const auto oldKeys = keysFrom(1, tracks);
        std::vector<char> bytes(entryBytes);
        for (std::size_t i = 0; i < entries; ++i)
        {
            bytes[0] = static_cast<char>(i);
            const juce::MemoryBlock document(bytes.data(), bytes.size());
            const auto image =
                store.makeHistoryImage(static_cast<std::uint32_t>(i + 1), document, {}, oldKeys);
            if (i == 0)
                store.resetHistory(1, image);
            else
                store.appendHistoryEntryForRevision(static_cast<std::uint32_t>(i + 1), image);
        }
        const auto firstId = store.census().entryIds.front();
        bytes[0] = 0;
        const auto loaded = store.makeHistoryImage(entries + 1, juce::MemoryBlock(bytes.data(), bytes.size()),
                                                   {}, keysDiffer ? keysFrom(100, tracks) : oldKeys);
        state.ResumeTiming();

        store.adoptHistoryEntry(firstId, entries + 1, loaded, [&nextKey] { return nextKey++; });
        benchmark::DoNotOptimize(store.generation());
    }
}
BENCHMARK(historyAdoptsAHostLoad)->Arg(0)->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
