#pragma once

// What the host tests of a child's reports after a way back share: the child moving "tone" itself, the
// history's census after an edit, and turning the message loop while the hosting clock stands still but
// for what the test moves.
#include "ChildEditSession.h"

#include "support/ScopedHostingClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace velkora::testhost
{

// The host writes the fixture's "command" as the runtime's own call, so that the write itself is no edit:
// the fixture then performs `what` on its own message thread, as its user would.
inline void childPerformsCommand(ChildEditSession& session, fixtures::FixtureCommand what)
{
    juce::AudioProcessorParameter* command = nullptr;
    for (auto* parameter : session.authoring->getParameters())
        if (parameter->getName(64) == "Command")
            command = parameter;
    ASSERT_NE(command, nullptr);
    HostedPluginRuntimeTestAccess::callAsRuntime(
        session.engine->getRuntime(),
        [command, what]
        {
            command->setValueNotifyingHost(fixtures::fixtureCommandValue(fixtures::FixtureCommand::none));
            command->setValueNotifyingHost(fixtures::fixtureCommandValue(what));
        });
}

// The fixture moves "tone" a quarter of its range on its own, without a gesture.
inline void childMovesTone(ChildEditSession& session)
{
    childPerformsCommand(session, fixtures::FixtureCommand::toneWithoutGesture);
}

// The host plays blocks from a thread of its own with its transport running, until this goes.
class PlayingHost
{
public:
    explicit PlayingHost(PluginProcessor& processorToPlay) : processor(processorToPlay)
    {
        transport.sampleRate = testhost::rate;
        processor.setPlayHead(&transport);
        thread = std::thread(
            [this]
            {
                juce::AudioBuffer<float> buffer(processor.getTotalNumOutputChannels(), testhost::blockSize);
                juce::MidiBuffer midi;
                while (!stopped.load())
                {
                    buffer.clear();
                    midi.clear();
                    processor.processBlock(buffer, midi);
                    transport.advance(testhost::blockSize);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
    }

    ~PlayingHost()
    {
        stopped = true;
        thread.join();
        processor.setPlayHead(nullptr);
    }

    PlayingHost(const PlayingHost&) = delete;
    PlayingHost& operator=(const PlayingHost&) = delete;

private:
    PluginProcessor& processor;
    testhost::HostTransport transport;
    std::atomic<bool> stopped{false};
    std::thread thread;
};

// Focuses the first track's step (-1: none) and waits until the child has settled.
inline bool focusStep(ChildEditSession& session, int step)
{
    session.processor.setLockEditStep(0, step);
    return runMessageLoopUntilSettled([&session] { return session.sync->childSettled(); });
}

// The plug-in's undo (or redo); returns once the entry in force has moved, before the child settles.
inline bool stepHistory(ChildEditSession& session, bool back)
{
    const auto from = session.processor.getHistory().currentEntryId();
    return (back ? session.processor.undo() : session.processor.redo()) &&
           runMessageLoopUntil([&] { return session.processor.getHistory().currentEntryId() != from; },
                               generousWaitMs);
}

// The entry in force is `steps` entries past `entry`, with nothing after it.
inline bool stepsPast(ChildEditSession& session, std::uint64_t entry, int steps)
{
    const auto census = session.processor.getHistory().census();
    const auto cursor = census.cursor;
    return cursor >= steps && static_cast<size_t>(cursor) + 1 == census.entryIds.size() &&
           census.entryIds[static_cast<size_t>(cursor - steps)] == entry;
}

// Turns the message loop with the hosting clock moving on a millisecond a turn, no faster than time passes
// for the child, until `condition` has held over several turns in a row.
inline bool settleWithClock(ScopedHostingClock& clock, const std::function<bool()>& condition)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + generousWaitMs;
    int held = 0;
    while (held < 5)
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline || !runPostedMessages(1))
            return false;
        clock.advance(1.0);
        runMessageLoopUntil([] { return false; }, 2);
        held = condition() ? held + 1 : 0;
    }
    return true;
}

} // namespace velkora::testhost
