#include "processor/frame/RetiredThreadPools.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace velkora::retiredThreadPools
{
namespace
{

// A pool whose threads end from inside. The pool's own destructor gives each thread that still runs half a
// second and then kills it, and a thread that a loaded machine keeps waiting longer than that dies wherever
// it stands (which ends the process). So each thread is handed one job that tells the thread running it to
// end once the job returns, and the pool is destroyed only when every thread has ended: its destructor then
// finds nothing to stop.
class RetiringPool
{
public:
    explicit RetiringPool(std::unique_ptr<juce::ThreadPool> retiring)
        : pool(std::move(retiring)), ended(std::make_shared<Ended>())
    {
        // A thread that ran one of these takes no other, so each thread runs exactly one.
        for (int i = 0; i < pool->getNumThreads(); ++i)
            pool->addJob(
                [ended = ended]
                {
                    auto* thread = juce::Thread::getCurrentThread();
                    thread->signalThreadShouldExit();
                    const std::lock_guard<std::mutex> lock(ended->mutex);
                    ended->threads.push_back(thread);
                });
    }

    // Every thread has run its job and left the pool's loop.
    bool hasEnded() const
    {
        const std::lock_guard<std::mutex> lock(ended->mutex);
        return static_cast<int>(ended->threads.size()) == pool->getNumThreads() &&
               std::none_of(ended->threads.begin(), ended->threads.end(),
                            [](const juce::Thread* thread) { return thread->isThreadRunning(); });
    }

private:
    struct Ended
    {
        std::mutex mutex;
        std::vector<juce::Thread*> threads; // owned by the pool, which outlives every look at them
    };

    std::unique_ptr<juce::ThreadPool> pool;
    std::shared_ptr<Ended> ended;
};

// Process-wide: the pools outlive the plug-in instance that made them. The last of them go with the
// module, through the pool's own destructor.
struct Registry
{
    std::mutex mutex;
    std::vector<std::unique_ptr<RetiringPool>> pools;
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
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    const bool jobsEnded = pool->removeAllJobs(true, timeoutMs);
    auto retiring = std::make_unique<RetiringPool>(std::move(pool));
    if (jobsEnded)
    {
        while (!retiring->hasEnded() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (retiring->hasEnded())
            return true;
    }
    auto& kept = registry();
    const std::lock_guard<std::mutex> lock(kept.mutex);
    kept.pools.push_back(std::move(retiring));
    return false;
}

void destroyIdle()
{
    std::vector<std::unique_ptr<RetiringPool>> idle;
    {
        auto& kept = registry();
        const std::lock_guard<std::mutex> lock(kept.mutex);
        const auto busy = std::stable_partition(kept.pools.begin(), kept.pools.end(),
                                                [](const auto& pool) { return !pool->hasEnded(); });
        std::move(busy, kept.pools.end(), std::back_inserter(idle));
        kept.pools.erase(busy, kept.pools.end());
    }
    idle.clear();
}

std::size_t count()
{
    auto& kept = registry();
    const std::lock_guard<std::mutex> lock(kept.mutex);
    return kept.pools.size();
}

} // namespace velkora::retiredThreadPools
