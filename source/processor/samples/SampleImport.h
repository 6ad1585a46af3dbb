#pragma once

#include "engine/voice/SampleAsset.h"
#include "processor/samples/SampleImportBudget.h"
#include "processor/samples/SampleImportResult.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace velkora
{

// The largest encoded sample the project accepts.
inline constexpr std::int64_t maxEncodedSampleBytes = 134217728; // 128 MiB
// The largest decoded sample (channels x frames x 4 bytes).
inline constexpr std::uint64_t maxDecodedSampleBytes = 268435456; // 256 MiB
inline constexpr double maxSampleSeconds = 600.0;

// Reads a whole WAV, AIFF or FLAC file and decodes it. Touches no shared state, so it may run on any
// worker thread. Every failure gives no asset and the message for the user.
SampleImportResult readSampleFile(const juce::File& file, const SampleImportBudget& budget);

// What the import says of a file that is not there; the load queue says the same of a path it cannot use.
const juce::String& sampleFileMissingMessage();

// Checks, identifies and decodes encoded bytes, which the asset keeps (they are decoded in place).
// An empty name becomes "Sample".
SampleImportResult decodeSample(juce::MemoryBlock&& bytes, const juce::String& name,
                                const SampleImportBudget& budget);

// decodeSample for bytes whose id the caller has already computed (sha256Hex of exactly these bytes):
// the bytes are not hashed a second time.
SampleImportResult decodeIdentifiedSample(juce::MemoryBlock&& bytes, const juce::String& id,
                                          const juce::String& name, const SampleImportBudget& budget);

// A copy of the bytes in a block of their own, with their id, made in one pass over them.
struct IdentifiedSampleBytes
{
    juce::MemoryBlock bytes;
    juce::String id;
};
IdentifiedSampleBytes copyAndIdentify(const void* data, std::size_t size);

// The first asset of the budget's reuse list that still exists and carries `id`; empty if none.
std::shared_ptr<const SampleAsset> findReusableAsset(const juce::String& id,
                                                     const SampleImportBudget& budget);

} // namespace velkora
