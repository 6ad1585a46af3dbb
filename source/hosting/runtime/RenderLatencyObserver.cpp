/*
 * Counts latency changes reported by one watched child. The child and its identity are two
 * separate atomics, so the order in which they are written and read stands in for a lock.
 */
#include "hosting/runtime/RenderLatencyObserver.h"

namespace velkora
{

void RenderLatencyObserver::watch(const juce::AudioProcessor* child, std::uint64_t identity) noexcept
{
    watchedIdentity.store(identity);
    watchedChild.store(child);
}

void RenderLatencyObserver::stopWatching() noexcept
{
    watchedChild.store(nullptr);
    watchedIdentity.store(0);
}

void RenderLatencyObserver::stopWatching(const juce::AudioProcessor* child) noexcept
{
    // The exchange clears the child only if it is still the watched one, so a late stop for an old
    // child leaves its successor watched.
    auto expected = child;
    if (child != nullptr && watchedChild.compare_exchange_strong(expected, nullptr))
        watchedIdentity.store(0);
}

void RenderLatencyObserver::audioProcessorChanged(juce::AudioProcessor* processor,
                                                  const ChangeDetails& details)
{
    if (!details.latencyChanged)
        return;
    const auto identity = watchedIdentity.load();
    // Reading the identity again after the child catches a watch that changed between the two
    // reads.
    if (identity != 0 && processor == watchedChild.load() && watchedIdentity.load() == identity)
        latencyChanges.fetch_add(1);
}

} // namespace velkora
