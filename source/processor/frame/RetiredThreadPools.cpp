#include "processor/frame/RetiredThreadPools.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace velkora::retiredThreadPools
{
namespace
{

// Process-wide: the pools outlive the plug-in instance that made them. The last of them go with the
// module, through the pool's own destructor (which waits a while and then stops the threads).
struct Registry
{
    std::mutex mutex;
    std::vector<std::unique_ptr<juce::ThreadPool>> pools;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

} // namespace

bool shutDown(std::unique_ptr<juce::ThreadPool> pool, int timeoutMs)
{
    destroyIdle();
    if (pool == nullptr)
        return true;
    if (pool->removeAllJobs(true, timeoutMs))
    {
        pool.reset();
        return true;
    }
    auto& kept = registry();
    const std::lock_guard<std::mutex> lock(kept.mutex);
    kept.pools.push_back(std::move(pool));
    return false;
}

void destroyIdle()
{
    std::vector<std::unique_ptr<juce::ThreadPool>> idle;
    {
        auto& kept = registry();
        const std::lock_guard<std::mutex> lock(kept.mutex);
        const auto busy = std::stable_partition(kept.pools.begin(), kept.pools.end(),
                                                [](const auto& pool) { return pool->getNumJobs() > 0; });
        std::move(busy, kept.pools.end(), std::back_inserter(idle));
        kept.pools.erase(busy, kept.pools.end());
    }
    // Outside the lock: stopping a pool's idle threads takes a moment.
    idle.clear();
}

std::size_t count()
{
    auto& kept = registry();
    const std::lock_guard<std::mutex> lock(kept.mutex);
    return kept.pools.size();
}

} // namespace velkora::retiredThreadPools
