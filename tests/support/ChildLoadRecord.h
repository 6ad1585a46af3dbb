#pragma once

#include "support/MessageLoop.h"
#include <hosting/runtime/HostedPluginRuntime.h>

#include <memory>

namespace velkora
{

// What a load's completion reported, and how often.
struct ChildLoadRecord
{
    int calls = 0;
    HostedPluginRuntime::LoadResult result;

    bool finished() const { return calls > 0; }
};

// Starts a load whose completion writes into the record it returns.
inline std::shared_ptr<ChildLoadRecord> startChildLoad(HostedPluginRuntime& runtime,
                                                       const juce::PluginDescription& description,
                                                       const juce::MemoryBlock& state = {},
                                                       bool restoring = false)
{
    auto record = std::make_shared<ChildLoadRecord>();
    runtime.loadAsync(
        description, state,
        [record](HostedPluginRuntime::LoadResult result)
        {
            ++record->calls;
            record->result = std::move(result);
        },
        restoring);
    return record;
}

// Turns the message loop until the load reported (message thread only).
inline bool waitForChildLoad(const ChildLoadRecord& record, int timeoutMs = 10000)
{
    return runMessageLoopUntil([&record] { return record.finished(); }, timeoutMs);
}

} // namespace velkora
