#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace velkora
{

// Where a thread pool goes when its owner cannot wait any longer for its running jobs: the jobs finish
// on their own (they must hold nothing of the owner), and the pool is destroyed once they have. A pool
// cannot simply be destroyed meanwhile: its threads still run inside it.
namespace retiredThreadPools
{

// Waits up to timeoutMs for the pool's running jobs (told to stop, queued ones dropped) and then for its
// threads to end; a pool whose jobs and threads all ended by then is destroyed here, one that overran is
// kept until they end. True when nothing overran.
bool shutDown(std::unique_ptr<juce::ThreadPool> pool, int timeoutMs);

// Destroys the kept pools whose threads have ended; each pool's shut-down calls it too.
void destroyIdle();

// How many pools are kept.
std::size_t count();

} // namespace retiredThreadPools
} // namespace velkora
