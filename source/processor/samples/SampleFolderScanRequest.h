#pragma once

#include "processor/samples/SampleFolderListing.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

namespace velkora
{

// One queued listing of a sample's folder for a track's browse state, shared by the queue, the running
// job and the apply step. What it was made against (runtime, latency reports, browse anchor, generation,
// source path) decides whether its result still counts. The job writes only listing, then sets done; the
// message thread reads it only once done is set, and sets cancelled to stop a scan no longer wanted.
struct SampleFolderScanRequest
{
    std::uint64_t runtimeId = 0;
    std::uint64_t latencyChangeCount = 0; // the runtime's engineGeneration when queued
    std::uint64_t browseStamp = 0;        // the runtime's folderStamp when queued
    std::uint64_t generation = 0;         // the runtime's folderGeneration for this request
    juce::String sourcePath;              // the sample source path the browse state belongs to
    SampleFilePath position;              // the path stepped from
    int direction = 0;                    // -1 previous, +1 next, 0 only renew the listing
    bool started = false;                 // handed to the worker pool
    std::atomic<bool> done{false};
    std::atomic<bool> cancelled{false};

    SampleFolderListing listing; // the result: folder, sorted names and message
};

} // namespace velkora
