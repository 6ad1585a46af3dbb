#pragma once

#include <juce_events/juce_events.h>

#include <algorithm>
#include <functional>

namespace velkora
{

// Pumps the message loop on the message thread until the condition holds or the time is up; returns
// whether the condition held. Posted messages, timers and asynchronous updates run meanwhile.
inline bool runMessageLoopUntil(std::function<bool()> condition, int timeoutMs)
{
    const auto deadline =
        juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(std::max(0, timeoutMs));
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return condition();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

} // namespace velkora
