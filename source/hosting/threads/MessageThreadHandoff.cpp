#include "hosting/threads/MessageThreadHandoff.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace velkora
{

bool MessageThreadHandoff::mayRunHere() noexcept
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager == nullptr || manager->isThisTheMessageThread() ||
           manager->currentThreadHasLockedMessageManager();
}

bool MessageThreadHandoff::runOrPost(std::function<void()> work)
{
    if (mayRunHere())
    {
        work();
        return true;
    }
    return juce::MessageManager::callAsync(std::move(work));
}

bool MessageThreadHandoff::runAndWait(std::function<void()> work, int limitMs)
{
    if (mayRunHere())
    {
        work();
        return true;
    }

    struct Completion
    {
        std::mutex mutex;
        std::condition_variable ran;
        bool done = false;
    };
    const auto completion = std::make_shared<Completion>();
    const bool posted = juce::MessageManager::callAsync(
        [completion, work = std::move(work)]
        {
            try
            {
                work();
            }
            catch (...)
            {
                // Nothing may escape into the message loop; the waiter learns only that it ran.
            }
            const std::lock_guard<std::mutex> lock(completion->mutex);
            completion->done = true;
            completion->ran.notify_all();
        });
    if (!posted)
        return false;

    std::unique_lock<std::mutex> lock(completion->mutex);
    return completion->ran.wait_for(lock, std::chrono::milliseconds(std::max(0, limitMs)),
                                    [&completion] { return completion->done; });
}

} // namespace velkora
