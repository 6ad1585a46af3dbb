#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace velkora
{

// The message loop on a thread of its own, run the way the plug-in client on Linux runs it until an
// editor attaches to the host's run loop: meanwhile the thread that made it is an ordinary host thread.
// The caller holds a juce::ScopedJuceInitialiser_GUI for longer than this object. Once stopped with a
// quit, the message manager takes no more messages until it is made afresh (when that initialiser goes);
// handed back, the stopping thread runs the loop again, as the client hands it to the host's run loop
// when an editor attaches, so that a test in a process of many goes on after it.
// With busyMicroseconds above 0 the loop also runs a task of that length over and over, between the
// messages it dispatches, as a message thread busy with an editor would.
class BackgroundMessageThread
{
public:
    enum class Stop
    {
        quit,
        handBack,
    };

    explicit BackgroundMessageThread(int busyMicroseconds = 0, Stop stopWith = Stop::quit)
        : busyFor(busyMicroseconds), stop(stopWith)
    {
        thread = std::thread(
            [this]
            {
                auto* manager = juce::MessageManager::getInstance();
                manager->setCurrentThreadAsMessageThread();
                claimed = true;
                if (stop == Stop::quit)
                {
                    manager->runDispatchLoop();
                    return;
                }
                // The client's own loop: a message at a time, a millisecond's sleep when there is none.
                while (!handingBack)
                    manager->runDispatchLoopUntil(1);
            });
        while (!claimed)
            std::this_thread::yield();
        if (busyFor > 0)
            postBusyTask();
    }

    // Runs what is still posted, stops the loop and makes the calling thread the message thread again.
    ~BackgroundMessageThread()
    {
        stopping = true;
        // Bounded, so a loop that hangs fails the test instead of stalling it.
        const auto drained = std::make_shared<std::atomic<bool>>(false);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        if (juce::MessageManager::callAsync([drained] { *drained = true; }))
            while (!*drained && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
        if (stop == Stop::quit)
            juce::MessageManager::getInstance()->stopDispatchLoop();
        handingBack = true;
        thread.join();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }

    BackgroundMessageThread(const BackgroundMessageThread&) = delete;
    BackgroundMessageThread& operator=(const BackgroundMessageThread&) = delete;

private:
    void postBusyTask()
    {
        juce::MessageManager::callAsync(
            [this]
            {
                const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(busyFor);
                while (std::chrono::steady_clock::now() < until)
                {
                }
                if (!stopping)
                    postBusyTask();
            });
    }

    const int busyFor;
    const Stop stop;
    std::atomic<bool> stopping{false};
    std::atomic<bool> handingBack{false};
    std::atomic<bool> claimed{false};
    std::thread thread;
};

} // namespace velkora
