#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace velkora
{

// Keeps the message thread inside one message, as a modal loop or a slow editor would, from the moment
// the constructor returns until release (or destruction; at most ten seconds either way). Made on a
// thread other than the message thread, which must be running its loop.
class MessageThreadHold
{
public:
    MessageThreadHold()
    {
        juce::MessageManager::callAsync(
            [state = state]
            {
                state->holding = true;
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!state->released && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                state->holding = false;
            });
        while (!state->holding)
            std::this_thread::yield();
    }

    ~MessageThreadHold() { release(); }

    MessageThreadHold(const MessageThreadHold&) = delete;
    MessageThreadHold& operator=(const MessageThreadHold&) = delete;

    void release() { state->released = true; }

private:
    struct State
    {
        std::atomic<bool> holding{false};
        std::atomic<bool> released{false};
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};

} // namespace velkora
