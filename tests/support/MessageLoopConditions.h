#pragma once

#include <support/MessageLoop.h>

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace velkora
{

// Waits in the tests end at the event they need; this bound only stops a test whose event never comes,
// so it is far above anything a busy machine takes.
inline constexpr int generousWaitMs = 20000;

// Waits for `condition` on the calling thread WITHOUT running any message, checking it every millisecond,
// for at most `timeoutMs`: for a test that holds the message thread while another thread must finish.
inline bool waitWithoutMessagesUntil(const std::function<bool()>& condition, int timeoutMs = generousWaitMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        juce::Thread::sleep(1);
    }
    return true;
}

// Turns the message loop until a message posted now has been delivered, `rounds` times over: whatever
// was already queued ran first, and each further round also runs what those messages posted in turn.
// Call it on the message thread. False when the message could not be posted or never came.
inline bool runPostedMessages(int rounds = 2)
{
    for (int round = 0; round < rounds; ++round)
    {
        auto delivered = std::make_shared<std::atomic<bool>>(false);
        if (!juce::MessageManager::callAsync([delivered] { delivered->store(true); }))
            return false;
        if (!runMessageLoopUntil([delivered] { return delivered->load(); }, generousWaitMs))
            return false;
    }
    return true;
}

// Turns the message loop until a timer of `intervalMs`, started now, has fired `ticks` times, then runs
// what that posted. The framework serves timers in the order they come due, so every timer or delayed
// call armed before this with an interval of at most `intervalMs` has had its turn by then, however slow
// the machine, and with three ticks also what those armed again for no longer: the proof a test needs
// that something it expects NOT to happen had its chance.
inline bool letTimersRun(int intervalMs, int ticks = 2)
{
    struct Probe final : juce::Timer
    {
        int fired = 0;
        void timerCallback() override { ++fired; }
    };
    Probe probe;
    probe.startTimer(intervalMs);
    const bool ran = runMessageLoopUntil([&probe, ticks] { return probe.fired >= ticks; }, generousWaitMs);
    probe.stopTimer();
    return ran && runPostedMessages();
}

// Turns the message loop until `condition` has held over `rounds` posted messages in a row: for state
// that settles through several hops of posted work (a report, the sync it schedules, the next report).
inline bool runMessageLoopUntilSettled(const std::function<bool()>& condition, int rounds = 3)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + generousWaitMs;
    int held = 0;
    while (held < rounds)
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        if (!runPostedMessages(1))
            return false;
        held = condition() ? held + 1 : 0;
    }
    return true;
}

} // namespace velkora
