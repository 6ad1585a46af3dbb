#pragma once

#include <mutex>

namespace velkora
{

class PluginProcessor;

// Fences callbacks that may outlive the processor (engine callbacks, posted and background work): they
// lock the mutex and do nothing once the processor has cleared owner under the same mutex.
struct TopologyCallbackGate
{
    std::recursive_mutex mutex;
    PluginProcessor* owner = nullptr;
};

} // namespace velkora
