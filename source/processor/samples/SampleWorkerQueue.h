#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace velkora::sampleworker
{

// The rules both sample worker queues (loads and folder listings) share. Each runs one job at a time:
// the oldest request starts once no request of its queue has started. A request whose job runs stays
// queued until the job is done, whatever became of its track.

// The oldest request, marked started, when none has started yet; else nothing.
template <typename Request> std::shared_ptr<Request> startOldest(std::vector<std::shared_ptr<Request>>& queue)
{
    if (queue.empty() || std::any_of(queue.begin(), queue.end(),
                                     [](const std::shared_ptr<Request>& queued) { return queued->started; }))
        return nullptr;
    queue.front()->started = true;
    return queue.front();
}

// Hands the job makeJob(request) builds for the oldest request to the pool, when no request of the queue
// has started; a hand-over that fails ends the request through failed(request).
template <typename Request, typename MakeJob, typename Failed>
void dispatchOldest(std::vector<std::shared_ptr<Request>>& queue, juce::ThreadPool& pool, MakeJob&& makeJob,
                    Failed&& failed)
{
    const auto request = startOldest(queue);
    if (request == nullptr)
        return;
    try
    {
        pool.addJob(makeJob(request));
    }
    catch (...)
    {
        failed(*request);
    }
}

// Drops the request at position unless its job still runs; the position of the next request to look at.
template <typename Request>
std::size_t dropUnlessRunning(std::vector<std::shared_ptr<Request>>& queue, std::size_t position)
{
    const auto& request = *queue[position];
    if (request.started && !request.done)
        return position + 1;
    queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(position));
    return position;
}

template <typename Request>
void remove(std::vector<std::shared_ptr<Request>>& queue, const std::shared_ptr<Request>& request)
{
    queue.erase(std::remove(queue.begin(), queue.end(), request), queue.end());
}

} // namespace velkora::sampleworker
