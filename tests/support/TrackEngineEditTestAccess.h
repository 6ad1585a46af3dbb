#pragma once

#include <engine/track/TrackEngine.h>

#include <juce_events/juce_events.h>

#include <memory>
#include <mutex>
#include <vector>

namespace velkora
{

// Reaches the engine's slots and flags as the audio thread and the child operations would.
struct TrackEngineEditTestAccess
{
    explicit TrackEngineEditTestAccess(TrackEngine& e) : engine(e) {}
    TrackEngine& engine;

    std::uint64_t patternCounter() const { return engine.patternSlots.publishCounter(); }
    StepPatternSnapshot currentPattern() const
    {
        const auto pin = engine.patternSlots.pin();
        return *pin;
    }
    std::uint64_t bindingCounter() const { return engine.hostedParameterBindings.slots().publishCounter(); }
    // The routes to the child's parameters the processor last handed the engine.
    std::vector<HostedParameterRoute> hostedRoutes() const
    {
        return engine.hostedParameterBindings.getHostedRoutes();
    }
    bool publishPending() const { return engine.patternPublishPending != 0; }
    ParameterLockStore& locks() { return engine.parameterLocks; }
    TrackStepModel model()
    {
        const juce::ScopedLock lock(engine.modelLock);
        return engine.model;
    }
    void setBusy(bool on) { engine.busy = on ? 1 : 0; }
    // The lock a child load or restore holds for as long as it runs.
    std::mutex& pluginOperationMutex() { return engine.pluginOperationMutex; }
    void setLockEditInProgress(bool on) { engine.lockEditInProgress = on ? 1 : 0; }
    void bumpChildInstallCount() { ++engine.childInstallCount; }
    void setStoredNotePlaybackMode(std::uint8_t mode) { engine.notePlaybackMode = mode; }
    void setStoredPlaybackMode(std::uint8_t mode) { engine.playbackMode = mode; }
    void setSeed(std::uint64_t seed) { engine.randomSeed = seed; }

    // Holds every pattern slot as four audio-thread readers would, so no publication finds a slot.
    struct HeldPatternSlots
    {
        explicit HeldPatternSlots(TrackEngine& e) : engine(e)
        {
            auto& slots = engine.patternSlots;
            for (int i = 0; i < 4; ++i)
            {
                held.push_back(slots.acquire());
                if (i == 3)
                    break;
                // The same pattern moves on to the next slot, as an unchanged publication would.
                const auto next = slots.findWritableSlot();
                slots.writable(next) = slots.read(held.back());
                slots.commit(next);
            }
        }
        ~HeldPatternSlots()
        {
            for (const auto slot : held)
                engine.patternSlots.release(slot);
        }
        TrackEngine& engine;
        std::vector<int> held;
    };
    std::unique_ptr<HeldPatternSlots> holdPatternSlots()
    {
        return std::make_unique<HeldPatternSlots>(engine);
    }

    // Holds every render-binding slot as three audio-thread readers would, so no rebuild finds a slot.
    // The binding is republished between the holds, so it must bind (no locks of mapped parameters).
    struct HeldBindingSlots
    {
        explicit HeldBindingSlots(TrackEngine& e) : engine(e)
        {
            auto& bindings = engine.hostedParameterBindings;
            for (int i = 0; i < 3; ++i)
            {
                held.push_back(bindings.slots().acquire());
                if (i < 2)
                {
                    const juce::ScopedLock lock(engine.childStateLock);
                    bindings.refreshRenderBinding();
                }
            }
        }
        ~HeldBindingSlots()
        {
            for (const auto slot : held)
                engine.hostedParameterBindings.slots().release(slot);
        }
        TrackEngine& engine;
        std::vector<int> held;
    };
    std::unique_ptr<HeldBindingSlots> holdBindingSlots()
    {
        return std::make_unique<HeldBindingSlots>(engine);
    }

    // Locks as a saved state brings them: no child has mapped their parameters yet.
    void restoreLocks(const juce::String& xml)
    {
        const auto element = juce::parseXML(xml);
        const juce::ScopedLock lock(engine.childStateLock);
        engine.parameterLocks.restoreFromXml(element.get(), stepsPerPattern);
    }

    // The render-binding slots the audio thread pins.
    const HostedParameterBindings::Slots& bindingSlots() const
    {
        return engine.hostedParameterBindings.slots();
    }
};

inline std::unique_ptr<TrackEngine> makeEditEngine(std::uint64_t seed = 0x1234, int* latencyCalls = nullptr)
{
    return std::make_unique<TrackEngine>(
        [latencyCalls]
        {
            if (latencyCalls != nullptr)
                ++*latencyCalls;
        },
        seed, [](bool, std::uint64_t) {}, [](bool, bool) {});
}

inline StepMask stepsOf(std::initializer_list<int> steps)
{
    StepMask mask;
    for (const auto step : steps)
        mask.add(step);
    return mask;
}

} // namespace velkora
