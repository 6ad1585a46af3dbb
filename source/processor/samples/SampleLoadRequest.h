#pragma once

#include "engine/voice/SampleAsset.h"
#include "processor/samples/SampleImportBudget.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace velkora
{

// One queued import of a file onto a track, shared by the queue, the running job and the apply step.
// What it was made against (runtime, latency reports, serial, stamp) decides whether its result still
// counts. The job writes only asset and message, then sets done; the message thread reads them only once
// done is set. Everything else belongs to the message thread.
struct SampleLoadRequest
{
    std::uint64_t runtimeId = 0;
    std::uint64_t latencyChangeCount = 0; // the runtime's engineGeneration when queued
    std::uint64_t serial = 0;             // the runtime's sampleLoadSerial for this request
    std::uint64_t topologyStamp = 0;
    std::atomic<bool> done{false};
    juce::String name; // the file name, at most 255 characters
    juce::String path;
    SampleImportBudget budget; // what the decoder may still take, and the assets equal bytes reuse
    bool started = false;      // handed to the worker pool

    std::shared_ptr<const SampleAsset> asset; // empty on failure
    juce::String message;                     // empty on success
};

} // namespace velkora
