#pragma once

// Fixture Synth on the first track of a processor the host has prepared, edited as the child's own window
// edits it, with the host's blocks, undo, loads and saves around it. The test thread is the message
// thread; the blocks and the host's loads come from threads of their own.
#include "HeadlessHost.h"
#include "HostRenderSettings.h"
#include "support/FixtureSynthLoad.h"
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/MessageLoop.h"
#include "support/MessageLoopConditions.h"
#include "support/TrackEngineSyncTestAccess.h"

#include "fixtures/FixturePlugins/FixtureCommands.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velkora::testhost
{

// Fixture Synth's own "level" and "tone" as it loads.
constexpr float loadedLevel = 0.5f;
constexpr float loadedTone = 0.5f;
constexpr float levelTolerance = 1.0e-4f;

// The values the window's listeners were told, from any thread.
class ToldValues final : public juce::AudioProcessorParameter::Listener
{
public:
    void parameterValueChanged(int, float value) override
    {
        const std::lock_guard<std::mutex> guard(mutex);
        values.push_back(value);
    }
    void parameterGestureChanged(int, bool) override {}

    void clear()
    {
        const std::lock_guard<std::mutex> guard(mutex);
        values.clear();
    }
    bool lastWas(float value)
    {
        const std::lock_guard<std::mutex> guard(mutex);
        return !values.empty() && std::abs(values.back() - value) <= levelTolerance;
    }

private:
    std::mutex mutex;
    std::vector<float> values;
};

// Fixture Synth on the first track of a processor the host has prepared, its "level" watched as the
// child's window watches it.
class ChildEditSession
{
public:
    ChildEditSession()
    {
        processor.prepareToPlay(testhost::rate, testhost::blockSize);
        loaded = loadFixtureSynthOnTrack(processor, 0);
        if (loaded)
            watchTheChild();
    }

    // The host opens a saved project instead: its child is restored from the chunk.
    explicit ChildEditSession(const juce::MemoryBlock& project)
    {
        processor.prepareToPlay(testhost::rate, testhost::blockSize);
        processor.setStateInformation(project.getData(), static_cast<int>(project.getSize()));
        loaded = runMessageLoopUntil([this] { return processor.getTrackStatusText(0) == "Loaded Fixture Synth"; },
                                     generousWaitMs);
        if (loaded)
            watchTheChild();
    }

    ~ChildEditSession()
    {
        if (authoring != nullptr)
            authoringLevel().removeListener(&told);
        runMessageLoopUntil([] { return false; }, 50);
        processor.releaseResources();
    }

    juce::AudioProcessorParameter& authoringParameter(int index)
    {
        return *authoring->getParameters()[index];
    }
    juce::AudioProcessorParameter& renderParameter(int index)
    {
        return *HostedPluginRuntimeTestAccess::renderChild(engine->getRuntime())->getParameters()[index];
    }
    juce::AudioProcessorParameter& authoringLevel() { return authoringParameter(levelIndex); }

    // The track's sound while a note is held: the host's last sample of two blocks from a thread of its
    // own, the note struck again at the start of each (Fixture Synth plays its level as DC).
    float sounding()
    {
        float last = 0.0f;
        std::thread host(
            [this, &last]
            {
                juce::AudioBuffer<float> buffer(processor.getTotalNumOutputChannels(), testhost::blockSize);
                for (int block = 0; block < 2; ++block)
                {
                    buffer.clear();
                    juce::MidiBuffer midi;
                    midi.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(127)), 0);
                    processor.processBlock(buffer, midi);
                }
                last = buffer.getSample(0, testhost::blockSize - 1);
            });
        host.join();
        return last;
    }

    // As the child's window drags it: a gesture around one value; then waits for the history's step, and
    // for `alsoUntil` where given.
    bool drag(int index, float value, const std::function<bool()>& alsoUntil = {})
    {
        const auto entryBefore = processor.getHistory().currentEntryId();
        auto& parameter = authoringParameter(index);
        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost(value);
        parameter.endChangeGesture();
        return runMessageLoopUntil(
                   [&]
                   {
                       return processor.getHistory().currentEntryId() != entryBefore &&
                              (alsoUntil == nullptr || alsoUntil());
                   },
                   generousWaitMs) &&
               runMessageLoopUntilSettled([this] { return sync->childSettled(); });
    }

    // The same while a step is focused: also waits until the step holds `locks` locks, the new one among them.
    bool dragIntoStepLock(int index, float value, int step, size_t locks)
    {
        return drag(index, value,
                    [&]
                    {
                        const auto held = sync->locks().stepLocks(step);
                        return held.has_value() && held->size() == locks;
                    });
    }

    // The host's own thread loads a chunk while this thread runs the message loop; then what it posted runs.
    bool hostLoads(const juce::MemoryBlock& chunk) { return hostLoadReturns(chunk) && runPostedMessages(3); }

    // The same, returning as soon as the load has returned.
    bool hostLoadReturns(const juce::MemoryBlock& chunk)
    {
        std::atomic<bool> done{false};
        std::thread host(
            [&]
            {
                processor.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
                done = true;
            });
        const bool finished = runMessageLoopUntil([&] { return done.load(); }, generousWaitMs);
        host.join();
        return finished;
    }

    bool hostWritesRevision(int revision)
    {
        auto* parameter = processor.getHostParameters().stateRevision;
        parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(revision)));
        return runMessageLoopUntil([&] { return processor.currentHostUndoRevision.load() == revision; },
                                   generousWaitMs) &&
               runPostedMessages(3);
    }

    // The child changes its own state (a memo, through Fixture Synth's command hook), which the engine
    // copies into the saved child.
    bool childChangesItsOwnState()
    {
        // Later than the child's echoes of the restore, as a user's own change comes.
        if (!runMessageLoopUntilSettled([this] { return sync->childSettled(); }))
            return false;
        const auto synced = sync->syncedCount();
        for (auto* parameter : authoring->getParameters())
            if (parameter->getName(64) == "Command")
            {
                parameter->setValueNotifyingHost(
                    fixtures::fixtureCommandValue(fixtures::FixtureCommand::none));
                parameter->setValueNotifyingHost(
                    fixtures::fixtureCommandValue(fixtures::FixtureCommand::memoWithReport));
                return runMessageLoopUntil([&] { return sync->syncedCount() > synced; }, generousWaitMs) &&
                       runMessageLoopUntilSettled([this] { return sync->childSettled(); });
            }
        return false;
    }

    juce::MemoryBlock saved()
    {
        juce::MemoryBlock chunk;
        processor.getStateInformation(chunk);
        return chunk;
    }

    PluginProcessor processor;
    bool loaded = false;
    TrackEngine* engine = nullptr;
    std::unique_ptr<TrackEngineSyncTestAccess> sync;
    std::shared_ptr<juce::AudioPluginInstance> authoring;
    int levelIndex = -1;
    juce::String levelId;
    int toneIndex = -1;
    juce::String toneId;
    ToldValues told;

private:
    void watchTheChild()
    {
        engine = processor.getTrackRuntime(0)->engine.get();
        sync = std::make_unique<TrackEngineSyncTestAccess>(*engine);
        loaded = runMessageLoopUntilSettled([this] { return sync->childSettled(); });
        authoring = HostedPluginRuntimeTestAccess::authoringInstance(engine->getRuntime());
        const auto level = authoringParameterNamed(engine->getRuntime(), "Level");
        const auto tone = authoringParameterNamed(engine->getRuntime(), "Tone");
        loaded = loaded && authoring != nullptr && level.has_value() && tone.has_value();
        if (!loaded)
            return;
        levelIndex = level->index;
        levelId = level->parameterId;
        toneId = tone->parameterId;
        toneIndex = tone->index;
        authoringLevel().addListener(&told);
    }
};

} // namespace velkora::testhost
