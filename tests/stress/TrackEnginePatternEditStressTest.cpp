#include "support/TrackEngineEditTestAccess.h"

#include <processor/state/elements/EngineTrackStateWriter.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace velkora
{

// The audio thread's view: it renders every block holding the callback lock and pins the pattern.
struct TrackEnginePatternReader
{
    static bool enabledStepsCarryTheirNotes(TrackEngine& engine)
    {
        const auto pin = engine.patternSlots.pin();
        return pin->enabledSteps == pin->overrides.note;
    }
};

namespace
{

// Every edit here keeps the enabled steps and the note overrides on the same steps: shifts rotate both,
// pastes and clears of a whole step or track set or remove both. A block that saw one half of an edit
// would find them apart.
TEST(TrackEnginePatternEditStress, BlocksSeeAPatternEditWhollyOrNotAtAll)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::CriticalSection callbackLock;
    auto engine = makeEditEngine(7);
    ASSERT_TRUE(engine->setPatternLength(64));

    StepParamsCopy noteStep;
    noteStep.scope = 0;
    noteStep.enabled = 1;
    noteStep.note = 48;
    noteStep.childInstallCount = 0;
    noteStep.parameterMapGeneration = engine->getRuntime().getParameterMapGeneration();
    ASSERT_TRUE(engine->pasteStepParams(3, noteStep, callbackLock));

    // A whole track whose enabled steps carry their notes, pasted over the pattern from time to time.
    auto source = makeEditEngine(8);
    ASSERT_TRUE(source->setPatternLength(64));
    source->setEnabledStepMask(stepsOf({1, 17, 40}));
    TrackStepModel::StepValues notes{};
    notes.fill(48);
    ASSERT_TRUE(source->setStepsValues(StepParameterKind::note, stepsOf({1, 17, 40}), notes, callbackLock));
    const auto trackCopy = source->copyTrack(1);
    ASSERT_TRUE(trackCopy.has_value());

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> blocks{0};
    std::thread audio(
        [&]
        {
            while (!stop.load())
            {
                const juce::ScopedLock block(callbackLock);
                if (!TrackEnginePatternReader::enabledStepsCarryTheirNotes(*engine))
                    ++torn;
                ++blocks;
            }
        });

    int committed = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    for (int round = 0; std::chrono::steady_clock::now() < deadline || round < 50; ++round)
    {
        committed +=
            engine->shiftPattern(static_cast<std::uint8_t>(round % 3 == 0 ? 0 : 1), callbackLock) ? 1 : 0;
        committed += engine->pasteStepParams((round * 5) % 64, noteStep, callbackLock) ? 1 : 0;
        if (round % 4 == 0)
            committed += engine->clearStepParams((round * 11) % 64, 0, callbackLock) ? 1 : 0;
        if (round % 7 == 0)
            committed += engine->pasteTrackCopy(*trackCopy, callbackLock, true) ? 1 : 0;
        if (round % 9 == 0)
            committed += engine->clearTrackParams(0, callbackLock) ? 1 : 0;
    }
    stop = true;
    audio.join();

    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(blocks.load(), 0);
    EXPECT_GT(committed, 0);
    EXPECT_TRUE(TrackEnginePatternReader::enabledStepsCarryTheirNotes(*engine));
}

// The host's thread prepares the engine, takes states in place and saves it while the message thread runs
// lock edits, which refresh the latency the engine reports: both sides write and read that word.
TEST(TrackEnginePatternEditStress, HostThreadLifecycleRunsBesideLockEdits)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::CriticalSection callbackLock;
    auto engine = makeEditEngine(9);
    SavedTrackState state;
    state.enabledSteps.add(2);
    state.patternLength = 16;

    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread host(
        [&]
        {
            while (!stop.load())
            {
                engine->prepareToPlay(44100.0, 256, 2);
                if (engine->beginStateRestore(state))
                    engine->restoreTrackStateInPlace(state);
                juce::XmlElement track("TRACK");
                writeTrackState(*engine, track);
                ++rounds;
            }
        });

    int edits = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    for (int round = 0; std::chrono::steady_clock::now() < deadline || round < 50; ++round)
    {
        edits += engine->shiftPattern(static_cast<std::uint8_t>(round % 2), callbackLock) ? 1 : 0;
        edits += engine->clearStepParameterLocks(round % 16, callbackLock) ? 1 : 0;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(0);
    }
    stop = true;
    host.join();

    EXPECT_GT(rounds.load(), 0);
    EXPECT_GT(edits, 0);
}

} // namespace
} // namespace velkora
