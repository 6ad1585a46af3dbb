/*
 * Checks the setters of a track engine for three things at once: the value returned, the step
 * model behind it and the pattern published for playback. A counter read before and after an edit
 * shows whether anything was published, and comparing the current pattern with a fresh snapshot of
 * the model shows that the two agree. Holding the slots makes publication fail on purpose. Some
 * setters then keep the change pending, while others refuse it and leave the model alone. The last
 * tests apply the same method to parameter locks and their bindings.
 */
#include "support/TrackEngineEditTestAccess.h"

#include <engine/steps/StepValueRules.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace velkora
{
namespace
{

// The declaration order matters: the engine's initialiser takes the address of latencyCalls, and
// access binds to the finished engine, so neither may move across the engine.
class TrackEngineSettingsTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    juce::CriticalSection callbackLock;
    int latencyCalls = 0;
    std::unique_ptr<TrackEngine> engine = makeEditEngine(0x1234, &latencyCalls);
    TrackEngineEditTestAccess access{*engine};
};

// The amount added to the random seed each time fixed random, mode 3, is selected. The sum is
// unsigned 64-bit and wraps around.
constexpr std::uint64_t golden = 0x9e3779b97f4a7c15ull;

TEST_F(TrackEngineSettingsTest, CyclingThePlaybackModeVisitsEveryModeAndAdvancesTheSeedOnFixedRandom)
{
    std::vector<int> modes;
    for (int i = 0; i < 4; ++i)
        modes.push_back(engine->cyclePlaybackMode(callbackLock));
    // The engine starts in mode 0, so four calls pass through mode 3 exactly once. That is why the
    // seed has moved by one increment and not by four.
    EXPECT_EQ(modes, (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(engine->getRandomSeed(), 0x1234u + golden);

    // An invalid stored mode reads as forward and cycles to reverse.
    access.setStoredPlaybackMode(9);
    EXPECT_EQ(engine->getPlaybackMode(), 0);
    EXPECT_EQ(engine->cyclePlaybackMode(callbackLock), 1);
}

TEST_F(TrackEngineSettingsTest, SettingThePlaybackModeReportsChangesAndEveryFixedRandomSelection)
{
    EXPECT_FALSE(engine->setPlaybackMode(4, callbackLock));
    EXPECT_FALSE(engine->setPlaybackMode(0, callbackLock)); // already forward
    EXPECT_TRUE(engine->setPlaybackMode(2, callbackLock));
    EXPECT_FALSE(engine->setPlaybackMode(2, callbackLock));
    // Selecting mode 2 leaves the seed as it was built; only the two selections of mode 3 below
    // move it, by one increment each.
    EXPECT_EQ(engine->getRandomSeed(), 0x1234u);

    EXPECT_TRUE(engine->setPlaybackMode(3, callbackLock));
    EXPECT_TRUE(engine->setPlaybackMode(3, callbackLock)); // every selection gives a new order
    EXPECT_EQ(engine->getRandomSeed(), 0x1234u + 2 * golden);
    EXPECT_EQ(engine->getPlaybackMode(), 3);

    // The advance never lands on 0.
    access.setSeed(0x61c8864680b583ebull);
    EXPECT_TRUE(engine->setPlaybackMode(3, callbackLock));
    EXPECT_EQ(engine->getRandomSeed(), 0x41a6e9d57c238bf1ull);
}

// The modes are 0 for retrig, 1 for tie and 2 for slide. An instrument track cycles through the
// three, while a sample track only alternates between retrig and tie.
TEST_F(TrackEngineSettingsTest, NotePlaybackModeKeepsSlideToInstrumentTracks)
{
    EXPECT_TRUE(engine->setNotePlaybackMode(2));
    EXPECT_FALSE(engine->setNotePlaybackMode(2));
    EXPECT_FALSE(engine->setNotePlaybackMode(3));
    EXPECT_EQ(engine->cycleNotePlaybackMode(), 0); // slide to retrig
    EXPECT_EQ(engine->cycleNotePlaybackMode(), 1);
    EXPECT_EQ(engine->cycleNotePlaybackMode(), 2);

    // The cycling above left slide selected, so the switch happens with a mode that a sample track
    // does not accept.
    engine->switchToSampleTrack();
    EXPECT_FALSE(engine->setNotePlaybackMode(2));
    // The stored value is written directly, because the setter would refuse it. Reading gives
    // retrig, and cycling goes on from that effective mode to 1 instead of from the stored 2.
    access.setStoredNotePlaybackMode(2);
    EXPECT_EQ(engine->getNotePlaybackMode(), 0);
    EXPECT_EQ(engine->cycleNotePlaybackMode(), 1); // slide on a sample track goes to tie
    EXPECT_EQ(engine->cycleNotePlaybackMode(), 0); // tie skips slide
    access.setStoredNotePlaybackMode(7);
    EXPECT_EQ(engine->getNotePlaybackMode(), 0);
    EXPECT_EQ(engine->cycleNotePlaybackMode(), 1);
}

// Both setters return false for a refused value and also for the value already set, so false alone
// does not tell the two apart. Pattern lengths run from 1 to 256, and both ends are accepted.
TEST_F(TrackEngineSettingsTest, StepSpeedAndPatternLengthRefuseOutOfRangeValuesAndReportChanges)
{
    EXPECT_EQ(engine->getStepSpeed(), 18);
    EXPECT_FALSE(engine->setStepSpeed(25));
    EXPECT_FALSE(engine->setStepSpeed(18));
    EXPECT_TRUE(engine->setStepSpeed(0));
    EXPECT_EQ(engine->getStepSpeed(), 0);

    EXPECT_EQ(engine->getPatternLength(), 32);
    EXPECT_FALSE(engine->setPatternLength(0));
    EXPECT_FALSE(engine->setPatternLength(257));
    EXPECT_FALSE(engine->setPatternLength(32));
    EXPECT_TRUE(engine->setPatternLength(256));
    EXPECT_TRUE(engine->setPatternLength(1));
    EXPECT_EQ(engine->getPatternLength(), 1);
}

TEST_F(TrackEngineSettingsTest, EnabledStepsPublishOnlyWhenTheyChange)
{
    const auto before = access.patternCounter();
    // Steps outside 0 to 255 are ignored, and switching off a step that is already off is no
    // change, so the counter must stay put for the three calls.
    engine->setStepEnabled(256, true);
    engine->setStepEnabled(-1, true);
    engine->setStepEnabled(3, false);
    EXPECT_EQ(access.patternCounter(), before);

    engine->setStepEnabled(3, true);
    EXPECT_TRUE(engine->isStepEnabled(3));
    EXPECT_FALSE(engine->isStepEnabled(256));
    EXPECT_EQ(access.currentPattern().enabledSteps, stepsOf({3}));
    const auto afterEnable = access.patternCounter();
    EXPECT_GT(afterEnable, before);

    engine->setEnabledStepMask(stepsOf({3}));
    EXPECT_EQ(access.patternCounter(), afterEnable);
    // The mask replaces the enabled steps and does not add to them: step 3 is gone afterwards.
    engine->setEnabledStepMask(stepsOf({1, 200}));
    EXPECT_EQ(engine->getEnabledStepMask(), stepsOf({1, 200}));
    EXPECT_EQ(access.currentPattern().enabledSteps, stepsOf({1, 200}));
}

// One setter call on a new engine of the given track kind. The accepted flag is both the expected
// return value and the choice between the two sets of checks that follow.
struct TrackValueCase
{
    std::string name;
    bool sampleTrack;
    std::function<bool(TrackEngine&)> set;
    bool accepted;
};

TEST_F(TrackEngineSettingsTest, TrackValuesFollowTheTrackKindRules)
{
    using E = TrackEngine;
    // Lengths count 10000 to a step, so 20000 is two steps, which an instrument track takes and a
    // sample track refuses. Sync values start at -1 for a free length; an instrument track ends at
    // 30, while a sample track also takes the preset at 31. Start, fade, fine length and sample
    // playback mode belong to sample tracks only.
    const std::vector<TrackValueCase> cases = {
        {"note", false, [](E& e) { return e.setTrackNote(127); }, true},
        {"note too high", false, [](E& e) { return e.setTrackNote(128); }, false},
        {"long instrument note", false, [](E& e) { return e.setTrackLength(20000); }, true},
        {"long sample note", true, [](E& e) { return e.setTrackLength(20000); }, false},
        {"one-step sample note", true, [](E& e) { return e.setTrackLength(10000); }, true},
        {"fine length on instrument", false, [](E& e) { return e.setTrackLengthFine(5050); }, false},
        {"fine length on sample", true, [](E& e) { return e.setTrackLengthFine(5050); }, true},
        {"instrument ladder top", false, [](E& e) { return e.setTrackLengthSync(30); }, true},
        {"past the instrument ladder", false, [](E& e) { return e.setTrackLengthSync(31); }, false},
        {"sample length preset", true, [](E& e) { return e.setTrackLengthSync(31); }, true},
        {"free length sync", false, [](E& e) { return e.setTrackLengthSync(-1); }, true},
        {"below free length sync", false, [](E& e) { return e.setTrackLengthSync(-2); }, false},
        {"velocity 0", false, [](E& e) { return e.setTrackVelocity(0); }, false},
        {"velocity", false, [](E& e) { return e.setTrackVelocity(1); }, true},
        {"probability", false, [](E& e) { return e.setTrackProbability(100); }, true},
        {"probability too high", false, [](E& e) { return e.setTrackProbability(101); }, false},
        {"start on instrument", false, [](E& e) { return e.setTrackStartMillionths(10); }, false},
        {"start on sample", true, [](E& e) { return e.setTrackStartMillionths(1000000); }, true},
        {"start sync on instrument", false, [](E& e) { return e.setTrackStartSync(2); }, false},
        {"start sync on sample", true, [](E& e) { return e.setTrackStartSync(2); }, true},
        {"fade on instrument", false, [](E& e) { return e.setTrackFade(StepParameterKind::fadeIn, 100); },
         false},
        {"fade on sample", true, [](E& e) { return e.setTrackFade(StepParameterKind::fadeOut, 100); }, true},
        {"fade of another kind", true, [](E& e) { return e.setTrackFade(StepParameterKind::note, 100); },
         false},
        {"playback mode on instrument", false, [](E& e) { return e.setSamplePlaybackMode(1); }, false},
        {"playback mode on sample", true, [](E& e) { return e.setSamplePlaybackMode(3); }, true},
        {"bad playback mode", true, [](E& e) { return e.setSamplePlaybackMode(4); }, false},
        {"low cut", false, [](E& e) { return e.setTrackCutHz(0, 20); }, true},
        {"high cut", false, [](E& e) { return e.setTrackCutHz(5, 20000); }, true},
        {"cut too low", false, [](E& e) { return e.setTrackCutHz(0, 19); }, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets its own engine, so an accepted value cannot affect the cases after it.
        auto track = makeEditEngine();
        if (c.sampleTrack)
            track->switchToSampleTrack();
        TrackEngineEditTestAccess trackAccess(*track);
        const auto model = trackAccess.model();
        const auto counter = trackAccess.patternCounter();
        EXPECT_EQ(c.set(*track), c.accepted);
        if (c.accepted)
        {
            // An accepted value must reach playback at once: the counter has moved, and the
            // published pattern equals a snapshot made from the model now.
            EXPECT_GT(trackAccess.patternCounter(), counter);
            EXPECT_EQ(trackAccess.currentPattern(),
                      [&]
                      {
                          auto snapshot = trackAccess.model().makeSnapshot();
                          return snapshot;
                      }());
        }
        else
        {
            // A refused value must leave no trace, neither a partly changed model nor a needless
            // publication.
            EXPECT_EQ(trackAccess.model(), model);
            EXPECT_EQ(trackAccess.patternCounter(), counter);
        }
    }
}

TEST_F(TrackEngineSettingsTest, AnAcceptedValueEqualToTheOldOneStillPublishes)
{
    const auto first = access.patternCounter();
    EXPECT_TRUE(engine->setTrackNote(60));
    const auto second = access.patternCounter();
    // Unlike setPatternLength, which returns false for the current value, setTrackNote judges only
    // whether the value is valid. The repeated 60 is therefore accepted and published again.
    EXPECT_TRUE(engine->setTrackNote(60));
    EXPECT_GT(second, first);
    EXPECT_GT(access.patternCounter(), second);

    // The clamped setter pulls a note to the nearest end of 0 to 127 instead of refusing it, so
    // 300 becomes 127 and -4 becomes 0.
    engine->setTrackNoteClamped(300);
    EXPECT_EQ(engine->getTrackNote(), 127u);
    engine->setTrackNoteClamped(-4);
    EXPECT_EQ(engine->getTrackNote(), 0u);
    EXPECT_EQ(engine->getTrackCutHz(0), 20u);
    EXPECT_EQ(engine->getTrackCutHz(1), 20000u);
}

TEST_F(TrackEngineSettingsTest, AModelChangeFindingNoSlotStaysPendingUntilTheNextPublication)
{
    {
        // With the slots held, the velocity is still accepted and kept in the model. Only its
        // publication is missing, which the pending flag records while the counter stands still.
        const auto held = access.holdPatternSlots();
        const auto counter = access.patternCounter();
        EXPECT_TRUE(engine->setTrackVelocity(90));
        EXPECT_TRUE(access.publishPending());
        EXPECT_EQ(access.patternCounter(), counter);
    }
    engine->setEnabledStepMask(StepMask{}); // unchanged, but carries the pending change
    EXPECT_FALSE(access.publishPending());
    EXPECT_EQ(access.currentPattern().velocity, 90);
}

//==============================================================================
TEST_F(TrackEngineSettingsTest, MaskedEditsRefuseAnEmptyMaskWithoutPublishing)
{
    // On a sample track the sample-only edits below are allowed, so their refusal can only come
    // from the empty mask. The values are valid for the same reason.
    engine->switchToSampleTrack();
    TrackStepModel::StepValues values{};
    values.fill(50);
    const StepMask empty;
    const auto counter = access.patternCounter();
    EXPECT_FALSE(engine->setStepsValues(StepParameterKind::velocity, empty, values, callbackLock));
    EXPECT_FALSE(engine->clearStepsOverride(StepParameterKind::velocity, empty));
    EXPECT_FALSE(engine->setStepsCutHz(0, empty, 100));
    EXPECT_FALSE(engine->clearStepsCut(0, empty));
    EXPECT_FALSE(engine->setStepsLengthSync(empty, 2));
    EXPECT_FALSE(engine->setStepsLengthFine(empty, 5000));
    EXPECT_FALSE(engine->setStepsStartSync(empty, 2));
    EXPECT_FALSE(engine->setStepsSamplePlaybackMode(empty, 1));
    EXPECT_FALSE(engine->clearStepsSamplePlaybackMode(empty));
    EXPECT_EQ(access.patternCounter(), counter);
}

TEST_F(TrackEngineSettingsTest, SetStepsValuesChangesOnlyWhatDiffersAndPublishesOnce)
{
    // The array has one value for each step, indexed by step number, and the mask decides which
    // entries count.
    TrackStepModel::StepValues values{};
    values.fill(64);
    const auto mask = stepsOf({2, 9, 200});

    EXPECT_TRUE(engine->setStepsValues(StepParameterKind::velocity, mask, values, callbackLock));
    const auto counter = access.patternCounter();
    EXPECT_EQ(access.currentPattern(), access.model().makeSnapshot());
    EXPECT_EQ(access.model().stepVelocityOverride(200), 64u);

    // every masked step already holds its value
    EXPECT_FALSE(engine->setStepsValues(StepParameterKind::velocity, mask, values, callbackLock));
    EXPECT_EQ(access.patternCounter(), counter);

    // one invalid masked value refuses the whole edit
    values[9] = 0;
    EXPECT_FALSE(engine->setStepsValues(StepParameterKind::velocity, mask, values, callbackLock));
    EXPECT_EQ(access.model().stepVelocityOverride(9), 64u);

    // a sample-only kind on an instrument track
    values.fill(10);
    // The mask and values are usable here, so the refusals come from the kind: start needs a
    // sample track, and 7 is not accepted as a kind.
    EXPECT_FALSE(engine->setStepsValues(StepParameterKind::start, mask, values, callbackLock));
    EXPECT_FALSE(engine->setStepsValues(static_cast<StepParameterKind>(7), mask, values, callbackLock));

    // lengths: the same value with a sync override still changes the step
    values.fill(10000);
    ASSERT_TRUE(engine->setStepsValues(StepParameterKind::length, mask, values, callbackLock));
    // Only step 2 gets a sync override, so it is the one masked step that differs when the same
    // lengths are set again. Setting a plain length takes that override away, which reads back as
    // -1.
    ASSERT_TRUE(engine->setStepsLengthSync(stepsOf({2}), 4));
    EXPECT_TRUE(engine->setStepsValues(StepParameterKind::length, mask, values, callbackLock));
    EXPECT_EQ(access.model().stepLengthSyncOverride(2), -1);
}

TEST_F(TrackEngineSettingsTest, SetStepsValuesWithoutAFreeSlotLeavesTheLiveModelAlone)
{
    TrackStepModel::StepValues values{};
    values.fill(30);
    const auto model = access.model();
    // The slots stay held to the end of the test. Unlike the track-wide velocity setter, which
    // keeps its change pending, this edit returns false and drops the change.
    const auto held = access.holdPatternSlots();
    EXPECT_FALSE(engine->setStepsValues(StepParameterKind::note, stepsOf({1}), values, callbackLock));
    EXPECT_EQ(access.model(), model);
}

TEST_F(TrackEngineSettingsTest, SampleTrackLengthsAboveOneStepAreRefusedForEveryMaskedStep)
{
    engine->switchToSampleTrack();
    TrackStepModel::StepValues values{};
    values.fill(5000);
    // Two steps long, above the limit for a sample track. With step 7 in the mask the whole edit
    // fails, including the valid step 1; with step 8 in its place the bad entry is not looked at.
    values[7] = 20000;
    EXPECT_FALSE(engine->setStepsValues(StepParameterKind::length, stepsOf({1, 7}), values, callbackLock));
    EXPECT_TRUE(engine->setStepsValues(StepParameterKind::length, stepsOf({1, 8}), values, callbackLock));
}

// An edit that runs twice on the same engine, with the result expected from each run. A successful
// edit reports false the second time, because the masked steps already hold the value.
struct MaskedEditCase
{
    std::string name;
    bool sampleTrack;
    std::function<bool(TrackEngine&)> edit;
    bool firstResult;
    bool repeatResult;
};

TEST_F(TrackEngineSettingsTest, MaskedEditsSkipUnchangedStepsAndFollowTheTrackKind)
{
    using E = TrackEngine;
    // Takes in the first step, 0, and the last one, 255, so an edit that missed either end of the
    // range would show.
    const auto mask = stepsOf({0, 31, 255});
    const std::vector<MaskedEditCase> cases = {
        {"low cut", false, [&](E& e) { return e.setStepsCutHz(0, mask, 400); }, true, false},
        {"high cut", false, [&](E& e) { return e.setStepsCutHz(1, mask, 4000); }, true, false},
        {"bad cut", false, [&](E& e) { return e.setStepsCutHz(2, mask, 400); }, false, false},
        {"cut out of range", false, [&](E& e) { return e.setStepsCutHz(0, mask, 20001); }, false, false},
        {"instrument ladder", false, [&](E& e) { return e.setStepsLengthSync(mask, 30); }, true, false},
        {"past the ladder", false, [&](E& e) { return e.setStepsLengthSync(mask, 31); }, false, false},
        {"sample length preset", true, [&](E& e) { return e.setStepsLengthSync(mask, 40); }, true, false},
        {"fine length on instrument", false, [&](E& e) { return e.setStepsLengthFine(mask, 100); }, false,
         false},
        {"fine length", true, [&](E& e) { return e.setStepsLengthFine(mask, 100); }, true, false},
        {"fine length too long", true, [&](E& e) { return e.setStepsLengthFine(mask, 1000001); }, false,
         false},
        {"start sync on instrument", false, [&](E& e) { return e.setStepsStartSync(mask, 3); }, false, false},
        {"start sync", true, [&](E& e) { return e.setStepsStartSync(mask, 3); }, true, false},
        {"start sync below free", true, [&](E& e) { return e.setStepsStartSync(mask, -2); }, false, false},
        {"mode on instrument", false, [&](E& e) { return e.setStepsSamplePlaybackMode(mask, 2); }, false,
         false},
        {"mode", true, [&](E& e) { return e.setStepsSamplePlaybackMode(mask, 2); }, true, false},
        {"bad mode", true, [&](E& e) { return e.setStepsSamplePlaybackMode(mask, 4); }, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto track = makeEditEngine();
        if (c.sampleTrack)
            track->switchToSampleTrack();
        TrackEngineEditTestAccess trackAccess(*track);
        EXPECT_EQ(c.edit(*track), c.firstResult);
        // This holds for refused edits too: the model did not change, so the pattern published
        // earlier still matches it.
        EXPECT_EQ(trackAccess.currentPattern(), trackAccess.model().makeSnapshot());
        // Taken after the first run, so it isolates the repeat, which must not publish whether it
        // was refused or found nothing to change.
        const auto counter = trackAccess.patternCounter();
        EXPECT_EQ(c.edit(*track), c.repeatResult);
        EXPECT_EQ(trackAccess.patternCounter(), counter);
    }
}

TEST_F(TrackEngineSettingsTest, MaskedClearsReportWhetherAnythingWasCleared)
{
    engine->switchToSampleTrack();
    // The clears use both steps, although each override set below sits on only one of them. A
    // clear therefore has to report true when just some of the masked steps had something to
    // remove.
    const auto mask = stepsOf({4, 5});
    ASSERT_TRUE(engine->setStepsSamplePlaybackMode(stepsOf({4}), 1));
    ASSERT_TRUE(engine->setStepsCutHz(1, stepsOf({5}), 900));
    TrackStepModel::StepValues values{};
    values.fill(100);
    ASSERT_TRUE(engine->setStepsValues(StepParameterKind::fadeIn, stepsOf({5}), values, callbackLock));

    EXPECT_TRUE(engine->clearStepsSamplePlaybackMode(mask));
    EXPECT_FALSE(engine->clearStepsSamplePlaybackMode(mask));
    EXPECT_TRUE(engine->clearStepsCut(1, mask));
    EXPECT_FALSE(engine->clearStepsCut(1, mask));
    EXPECT_FALSE(engine->clearStepsCut(2, mask));
    EXPECT_TRUE(engine->clearStepsOverride(StepParameterKind::fadeIn, mask));
    EXPECT_FALSE(engine->clearStepsOverride(StepParameterKind::fadeIn, mask));
    EXPECT_TRUE(engine->getOverriddenStepMask().isEmpty());
    EXPECT_EQ(access.currentPattern(), access.model().makeSnapshot());

    // An instrument track refuses to clear a sample-only kind, just as it refuses to set one.
    auto instrument = makeEditEngine();
    EXPECT_FALSE(instrument->clearStepsOverride(StepParameterKind::start, mask));
    EXPECT_FALSE(instrument->clearStepsOverride(static_cast<StepParameterKind>(7), mask));
}

TEST_F(TrackEngineSettingsTest, ClearingOneStepsOverridesPublishesOnlyWhenSomethingWasCleared)
{
    TrackStepModel::StepValues values{};
    values.fill(70);
    ASSERT_TRUE(engine->setStepsValues(StepParameterKind::note, stepsOf({6}), values, callbackLock));
    EXPECT_EQ(engine->getOverriddenStepMask(), stepsOf({6}));
    EXPECT_TRUE(engine->clearStepOverrides(6));
    // Read after the clear that succeeded, so it covers only the two calls that must do nothing: a
    // step with no overrides left and a step past 255.
    const auto counter = access.patternCounter();
    EXPECT_FALSE(engine->clearStepOverrides(6));
    EXPECT_FALSE(engine->clearStepOverrides(256));
    EXPECT_EQ(access.patternCounter(), counter);
    EXPECT_EQ(engine->copyStepModel(), access.model());
}

//==============================================================================
TEST_F(TrackEngineSettingsTest, TheLockEditStepIsHandedToTheRuntimeAsItsCaptureStep)
{
    // Pairs of the step asked for and the step stored. Anything outside 0 to 255 is stored as -1,
    // meaning no step, so 256 and -5 both end up there.
    const std::vector<std::pair<int, int>> cases = {{5, 5}, {256, -1}, {-5, -1}, {255, 255}, {0, 0}};
    for (const auto& [step, stored] : cases)
    {
        engine->setLockEditStep(step);
        EXPECT_EQ(engine->getLockEditStep(), stored) << step;
        // The runtime has to follow each change at once. Its capture state, read as a signed
        // 32-bit number, equals the stored step, including -1.
        EXPECT_EQ(static_cast<std::int32_t>(engine->getRuntime().getParameterCaptureState()), stored) << step;
    }
}

TEST_F(TrackEngineSettingsTest, ParameterEditsAreBlockedByChildOperationsAndOtherPatternEdits)
{
    // On an idle engine scopes 0, 1 and 2 are open, while scope 3 is out of range and counts as
    // blocked.
    EXPECT_FALSE(engine->isParamsEditBlocked(0));
    EXPECT_FALSE(engine->isParamsEditBlocked(1));
    EXPECT_FALSE(engine->isParamsEditBlocked(2));
    EXPECT_TRUE(engine->isParamsEditBlocked(3));

    // One flag is set and the other cleared in each round, so each of them is shown to block the
    // three scopes by itself.
    for (const bool busy : {true, false})
    {
        access.setBusy(busy);
        access.setLockEditInProgress(!busy);
        for (std::uint8_t scope = 0; scope < 3; ++scope)
            EXPECT_TRUE(engine->isParamsEditBlocked(scope));
    }
}

TEST_F(TrackEngineSettingsTest, ClearingAStepsParameterLocksRemovesThemFromTheStore)
{
    // Locks a saved state brought: they bind without a child, so the audio thread can take the clear.
    access.restoreLocks("<PARAMETER_LOCKS><PARAMETER id=\"cutoff\" baseline=\"0.5\">"
                        "<LOCK step=\"4\" value=\"0.8\"/><LOCK step=\"9\" value=\"0.1\"/>"
                        "</PARAMETER></PARAMETER_LOCKS>");
    auto& store = access.locks();
    juce::CriticalSection callbackLock;

    // A step out of range and a step without locks both return false.
    EXPECT_FALSE(engine->clearStepParameterLocks(256, callbackLock));
    EXPECT_FALSE(engine->clearStepParameterLocks(5, callbackLock));
    // A successful clear must also publish new bindings, so the counter is compared as well as the
    // store. The lock on step 9 belongs to the same parameter and has to survive.
    const auto bindings = access.bindingCounter();
    EXPECT_TRUE(engine->clearStepParameterLocks(4, callbackLock));
    EXPECT_NE(access.bindingCounter(), bindings);
    EXPECT_FALSE(store.isStepLocked(4));
    EXPECT_TRUE(store.isStepLocked(9));

    // The capture on the cleared step is lifted for the clear and put back afterwards.
    engine->setLockEditStep(9);
    EXPECT_TRUE(engine->clearStepParameterLocks(9, callbackLock));
    EXPECT_EQ(engine->getLockEditStep(), 9);
    EXPECT_EQ(static_cast<std::int32_t>(engine->getRuntime().getParameterCaptureState()), 9);
    // Step 9 held the last remaining lock, so the store is now empty although the capture is still
    // on that step.
    EXPECT_TRUE(store.lockedStepMask().isEmpty());
}

TEST_F(TrackEngineSettingsTest, AStepLockClearTheAudioThreadCannotTakeChangesNothing)
{
    juce::CriticalSection callbackLock;
    // Every binding slot is read, even after the retry under the callback lock.
    access.restoreLocks("<PARAMETER_LOCKS><PARAMETER id=\"cutoff\" baseline=\"0.5\">"
                        "<LOCK step=\"4\" value=\"0.8\"/></PARAMETER></PARAMETER_LOCKS>");
    {
        // If the lock left the store while the old bindings stayed in use, the audio thread would
        // go on applying it. The clear therefore fails as a whole: the lock stays and the binding
        // counter does not move.
        const auto held = access.holdBindingSlots();
        const auto bindings = access.bindingCounter();
        EXPECT_FALSE(engine->clearStepParameterLocks(4, callbackLock));
        EXPECT_TRUE(access.locks().isStepLocked(4));
        EXPECT_EQ(access.bindingCounter(), bindings);
    }
    // The same clear succeeds once the slots are released, so the refusal came from them and not
    // from the lock itself.
    EXPECT_TRUE(engine->clearStepParameterLocks(4, callbackLock));

    // Locks of parameters a child mapped cannot be bound while no child is loaded.
    auto& store = access.locks();
    // The parameter is now registered as a known one and locked on step 6. No slot is held this
    // time; the clear fails because no bindings can be made, and again the lock has to stay.
    ASSERT_TRUE(store.replaceKnownParameters({{"cutoff", 3, 0.5f}}, false, false));
    ASSERT_TRUE(store.setLock("cutoff", 3, 6, 0.9f));
    EXPECT_FALSE(engine->clearStepParameterLocks(6, callbackLock));
    EXPECT_TRUE(store.isStepLocked(6));
}

} // namespace
} // namespace velkora
