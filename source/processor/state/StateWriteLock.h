#pragma once

#include "processor/state/HostStateCache.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <mutex>

namespace velkora
{

// Takes the authoring mutex for a state write. Off the message thread (or without a message loop) a
// busy mutex is waited for. On the message thread it is not, so that the host's thread is never
// blocked behind an authoring operation: the host form is answered with the cached chunk (and waits only
// while nothing is cached), the history form writes nothing. The returned lock owns the mutex when the
// write should go on; when it does not, the destination holds the cached chunk (host form) or is
// untouched (history form). Without a destination the cached chunk itself is the answer: the host form
// then only needs one to exist.
template <typename Mutex>
std::unique_lock<Mutex> lockForStateWrite(Mutex& authoringMutex, bool hostForm, const HostStateCache& cache,
                                          juce::MemoryBlock* destination)
{
    std::unique_lock<Mutex> lock(authoringMutex, std::try_to_lock);
    if (lock.owns_lock())
        return lock;
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager != nullptr && messageManager->isThisTheMessageThread())
    {
        if (!hostForm)
            return lock;
        if (destination != nullptr ? cache.copyTo(*destination) : !cache.isEmpty())
            return lock;
    }
    lock.lock();
    return lock;
}

template <typename Mutex>
std::unique_lock<Mutex> lockForStateWrite(Mutex& authoringMutex, bool hostForm, const HostStateCache& cache,
                                          juce::MemoryBlock& destination)
{
    return lockForStateWrite(authoringMutex, hostForm, cache, &destination);
}

} // namespace velkora
