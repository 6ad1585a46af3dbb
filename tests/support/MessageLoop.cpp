/*
 * Polls a condition against a real-time deadline, dispatching JUCE messages between checks on the
 * message thread and sleeping between them on other threads.
 */
#include "support/MessageLoop.h"

#include <juce_events/juce_events.h>

namespace velkora
{

bool runMessageLoopUntil(std::function<bool()> condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    // Null when no message manager exists; asking this way does not create one, and the loop then
    // sleeps instead of dispatching.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    const bool onMessageThread = messageManager != nullptr && messageManager->isThisTheMessageThread();
    for (;;)
    {
        // Checked before the clock, so a zero timeout still tests it once.
        if (condition())
            return true;
        const auto remaining = deadline - juce::Time::getMillisecondCounterHiRes();
        if (remaining <= 0.0)
            return false;
        // Short slices, so the condition is checked again soon after the message that makes it true.
        const int slice = juce::jlimit(1, 5, (int)std::ceil(remaining));
        if (onMessageThread)
            messageManager->runDispatchLoopUntil(slice);
        else
            juce::Thread::sleep(1);
    }
}

void runMessageLoopFor(int milliseconds)
{
    runMessageLoopUntil([] { return false; }, milliseconds);
}

} // namespace velkora
