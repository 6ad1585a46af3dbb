/*
 * Drives a real PluginProcessor through its authoring calls and checks three things about them:
 * the returned result, the stored state, and whether the undo history grew. Edits go in through
 * the processor and are read back from it, while the engine and track runtime are touched directly
 * only to set up states the calls must cope with. The tables of edits run in order on a single
 * processor, so a row depends on the rows before it. Other tests cover calls that must leave the
 * history alone and calls that must be refused while the processor is busy or restoring.
 */
#include "engine/track/TrackEngine.h"
#include "processor/frame/PluginProcessor.h"
#include "support/ProcessorTrackListSupport.h"
#include "support/StepMaskBuilders.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace velkora
{
namespace
{

using velkora::fixtures::stepRange;

// Gives each test a new processor whose only track has index 0. JUCE is initialised by the first
// member, so it is up before the processor is built and, as members are destroyed in reverse
// order, still up while the processor is torn down.
struct ProcessorAuthoring : ::testing::Test
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<PluginProcessor> processor = std::make_unique<PluginProcessor>();

    std::size_t entryCount() const { return processor->getHistory().census().entryIds.size(); }
    TrackEngine& engine() const { return *processor->getTrackRuntime(0)->engine; }

    // Runs the call and reports its result and whether it added a history entry.
    template <typename Call> std::pair<bool, bool> withHistory(Call&& call)
    {
        // Comparing the count right after the call works because the tests run on the message
        // thread, where a closing scope is captured at once. An edit whose capture was put off
        // would be reported as adding no entry.
        const auto before = entryCount();
        const bool result = call();
        return {result, entryCount() > before};
    }
};

TEST_F(ProcessorAuthoring, ReadsOfAMissingTrackGiveTheDefaults)
{
    // Index 1 is the first one past the only track, -1 lies below the range and 50 far above it.
    // Reads fall back to a default instead of failing, and setters return false.
    for (const int track : {1, -1, 50})
    {
        EXPECT_FALSE(processor->isStepEnabled(track, 0));
        EXPECT_TRUE(processor->getEnabledSteps(track).isEmpty());
        EXPECT_TRUE(processor->getStepsWithOverrides(track).isEmpty());
        EXPECT_TRUE(processor->getParameterLockedSteps(track).isEmpty());
        EXPECT_EQ(processor->getLockEditStep(track), -1);
        EXPECT_FALSE(processor->copyStepModel(track).has_value());
        EXPECT_EQ(processor->getTrackRuntimeId(track), 0u);
        EXPECT_EQ(processor->getPatternLength(track), 32);
        EXPECT_EQ(processor->getStepSpeed(track), 18);
        EXPECT_EQ(processor->getPlaybackMode(track), 0);
        EXPECT_EQ(processor->getNotePlaybackMode(track), 0);
        EXPECT_EQ(processor->getTrackNote(track), 60);
        EXPECT_EQ(processor->getTrackVelocity(track), 100);
        EXPECT_EQ(processor->getTrackProbability(track), 100);
        EXPECT_EQ(processor->getTrackLength(track), 10000);
        EXPECT_EQ(processor->getTrackLengthPrecise(track), 1000000);
        EXPECT_EQ(processor->getTrackToneCutoff(track, StepToneKind::lowCut), 20);
        EXPECT_EQ(processor->getTrackToneCutoff(track, StepToneKind::highCut), 20000);
        EXPECT_EQ(processor->getAudibleStep(track), -1);
        EXPECT_EQ(processor->cyclePlaybackMode(track), 0);
        EXPECT_FALSE(processor->setTrackNote(track, 61));
        EXPECT_FALSE(processor->setTrackProbability(track, 50));
    }
    // The existing track has a nonzero id, which is what lets the 0 above mean that there is no
    // track.
    EXPECT_NE(processor->getTrackRuntimeId(0), 0u);
}

struct EditCase
{
    std::string name;
    std::function<bool(PluginProcessor&)> call;
    // What the call returns, which is not the same as having changed something: setting track note
    // 64 twice returns true both times, but only the first call adds an entry.
    bool result;
    bool entry;
};

// Two conventions for an unchanged call show in the table. Whole-track and pattern setters accept
// a value that is already set and return true, while calls on a step mask return false when no
// step changes. Neither adds an entry, and refused values return false without one. Reordering
// rows changes their meaning: "clear again" expects false only because the row before it removed
// the overrides.
TEST_F(ProcessorAuthoring, EveryChangeIsOneUndoStepAndAnUnchangedCallAddsNone)
{
    using P = PluginProcessor;
    // The lambdas below capture this mask by reference, so it has to stay alive until the loop has
    // run them.
    const auto steps = stepRange(0, 4);
    // In order, on one track: each line sees what the lines before it did.
    const std::vector<EditCase> cases = {
        {"note", [](P& p) { return p.setTrackNote(0, 64); }, true, true},
        {"same note", [](P& p) { return p.setTrackNote(0, 64); }, true, false},
        {"note out of range", [](P& p) { return p.setTrackNote(0, 128); }, false, false},
        {"velocity", [](P& p) { return p.setTrackVelocity(0, 90); }, true, true},
        {"probability", [](P& p) { return p.setTrackProbability(0, 50); }, true, true},
        {"negative probability", [](P& p) { return p.setTrackProbability(0, -1); }, false, false},
        {"length", [](P& p) { return p.setTrackLength(0, 5000); }, true, true},
        {"same length", [](P& p) { return p.setTrackLength(0, 5000); }, true, false},
        {"fine length on an instrument", [](P& p) { return p.setTrackLengthPrecise(0, 500000); }, false,
         false},
        {"low cut", [](P& p) { return p.setTrackToneCutoff(0, StepToneKind::lowCut, 200); }, true, true},
        {"unknown cut", [](P& p) { return p.setTrackToneCutoff(0, StepToneKind(2), 200); }, false, false},
        {"step velocity", [&](P& p) { return p.setStepParameter(0, StepParameterKind::velocity, steps, 70); },
         true, true},
        {"same step velocity",
         [&](P& p) { return p.setStepParameter(0, StepParameterKind::velocity, steps, 70); }, false, false},
        {"empty mask", [](P& p) { return p.setStepParameter(0, StepParameterKind::velocity, {}, 70); }, false,
         false},
        {"invalid length",
         [&](P& p) { return p.setStepParameter(0, StepParameterKind::length, steps, 10001); }, false, false},
        {"start on an instrument",
         [&](P& p) { return p.setStepParameter(0, StepParameterKind::start, steps, 10); }, false, false},
        {"clear velocity", [&](P& p) { return p.clearStepOverrides(0, StepParameterKind::velocity, steps); },
         true, true},
        {"clear again", [&](P& p) { return p.clearStepOverrides(0, StepParameterKind::velocity, steps); },
         false, false},
        {"step cut", [&](P& p) { return p.setStepsToneCutoff(0, StepToneKind::highCut, steps, 900); }, true,
         true},
        {"step cut out of range",
         [&](P& p) { return p.setStepsToneCutoff(0, StepToneKind::highCut, steps, 20001); }, false, false},
        {"clear step cut", [&](P& p) { return p.clearStepsToneOverride(0, StepToneKind::highCut, steps); },
         true, true},
        {"clear one step", [](P& p) { return p.clearAllStepOverrides(0, 2); }, false, false},
        {"fill", [](P& p) { return p.fillPattern(0, 1, {}); }, true, true},
        {"same fill", [](P& p) { return p.fillPattern(0, 1, {}); }, true, false},
        {"unknown fill", [](P& p) { return p.fillPattern(0, 7, {}); }, false, false},
        {"shift", [](P& p) { return p.shiftPattern(0, 1); }, true, true},
        {"unknown shift", [](P& p) { return p.shiftPattern(0, 2); }, false, false},
        {"pattern length", [](P& p) { return p.setPatternLength(0, 16); }, true, true},
        {"same pattern length", [](P& p) { return p.setPatternLength(0, 16); }, true, false},
        {"pattern length 0", [](P& p) { return p.setPatternLength(0, 0); }, false, false},
        {"pattern length 257", [](P& p) { return p.setPatternLength(0, 257); }, false, false},
        {"step speed", [](P& p) { return p.setStepSpeed(0, 3); }, true, true},
        {"step speed 25", [](P& p) { return p.setStepSpeed(0, 25); }, false, false},
        {"slide", [](P& p) { return p.setNotePlaybackMode(0, 2); }, true, true},
        {"note mode 3", [](P& p) { return p.setNotePlaybackMode(0, 3); }, false, false},
        {"random order", [](P& p) { return p.setPlaybackMode(0, 2); }, true, true},
        {"same random order", [](P& p) { return p.setPlaybackMode(0, 2); }, true, false},
        {"fixed random again and again",
         [](P& p) { return p.setPlaybackMode(0, 3) && p.setPlaybackMode(0, 3); }, true, true},
        {"cycle", [](P& p) { return p.cyclePlaybackMode(0) == 0; }, true, true},
        {"play mode", [](P& p) { return p.setPlayMode(1); }, true, true},
        {"same play mode", [](P& p) { return p.setPlayMode(1); }, true, false},
        {"unknown play mode", [](P& p) { return p.setPlayMode(2); }, false, false},
        {"scale",
         [](P& p) {
             return p.setScaleSelection(ScaleSelection{4, ScaleFamily::dorian});
         },
         true, true},
        {"no scale", [](P& p) { return p.setScaleSelection(std::nullopt); }, true, true},
        {"root past B",
         [](P& p) {
             // Roots run from 0 to 11, so 12 is the first value past the last pitch class.
             return p.setScaleSelection(ScaleSelection{12, ScaleFamily::major});
         },
         false, false},
    };
    for (const auto& c : cases)
    {
        // Adds the row's name to a failure message, as the expectations below are shared by the
        // whole table.
        SCOPED_TRACE(c.name);
        const auto [result, entry] = withHistory([&] { return c.call(*processor); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(entry, c.entry);
    }
    // Still the value of the first row: the later attempt to set 128 was refused and left it
    // untouched.
    EXPECT_EQ(processor->getTrackNote(0), 64);
    // The fill followed by the shift of 1 leaves steps 1, 5, 9 and so on up to 29. The later
    // pattern length of 16 does not switch off the steps beyond it, so 17 to 29 are still
    // expected.
    EXPECT_EQ(processor->getEnabledSteps(0),
              []
              {
                  StepMask mask;
                  for (int step = 1; step < 32; step += 4)
                      mask.add(step);
                  return mask;
              }());
    EXPECT_TRUE(processor->isTriggerPlayMode());
    // The selection was cleared by a row of its own, and the refused root 12 after it must not
    // have brought one back.
    EXPECT_FALSE(processor->getScaleSelection().has_value());
}

// Recording a note enables the step and stores its note and velocity together, and this counts as
// one change. The rows probe both ends of the ranges: note 0, velocity 1 and step 255 are
// accepted, while note 128, velocity 0 and step 256 are refused.
TEST_F(ProcessorAuthoring, EveryRecordedStepNoteIsOneUndoStep)
{
    using P = PluginProcessor;
    const std::vector<EditCase> cases = {
        {"recorded note", [](P& p) { return p.recordStepNote(0, 5, 64, 90); }, true, true},
        {"the same note again", [](P& p) { return p.recordStepNote(0, 5, 64, 90); }, false, false},
        {"another velocity", [](P& p) { return p.recordStepNote(0, 5, 64, 91); }, true, true},
        {"last step", [](P& p) { return p.recordStepNote(0, 255, 0, 1); }, true, true},
        {"note out of range", [](P& p) { return p.recordStepNote(0, 6, 128, 90); }, false, false},
        {"velocity 0", [](P& p) { return p.recordStepNote(0, 6, 60, 0); }, false, false},
        {"step out of range", [](P& p) { return p.recordStepNote(0, 256, 60, 90); }, false, false},
        {"no such track", [](P& p) { return p.recordStepNote(1, 5, 60, 90); }, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto [result, entry] = withHistory([&] { return c.call(*processor); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(entry, c.entry);
    }
    const auto model = processor->copyStepModel(0);
    ASSERT_TRUE(model.has_value());
    EXPECT_EQ(model->stepNoteOverride(5), 64u);
    // 91 comes from the third row, which changed the velocity alone; 90 from the first row has
    // been replaced.
    EXPECT_EQ(model->stepVelocityOverride(5), 91u);
    EXPECT_TRUE(processor->isStepEnabled(0, 5));
    // Step 255 lies far beyond the pattern's playing length but can be recorded and enabled all
    // the same.
    EXPECT_TRUE(processor->isStepEnabled(0, 255));
    // Both calls for step 6 were refused, one for its note and one for its velocity, and a refusal
    // must not enable the step.
    EXPECT_FALSE(processor->isStepEnabled(0, 6));
}

TEST_F(ProcessorAuthoring, SettingTheLengthAgainClearsASyncIndexAsAChange)
{
    // Set on the engine itself, so the processor's history knows nothing of it before the measured
    // call.
    ASSERT_TRUE(engine().setTrackLengthSync(4));
    // The length value does not change here; dropping the sync index to -1 is the change that
    // earns the entry. Without a sync index, setting the same length twice adds nothing.
    const auto [result, entry] = withHistory([&] { return processor->setTrackLength(0, 10000); });
    EXPECT_TRUE(result);
    EXPECT_TRUE(entry);
    EXPECT_EQ(engine().getTrackLengthSync(), -1);
}

TEST_F(ProcessorAuthoring, EnablingAStepThatIsAlreadyEnabledOpensNoScope)
{
    // The entry count alone would miss a scope that opens and closes without an edit, so the
    // history's generation is compared as well.
    const auto revisionGestures = [&] { return processor->getHistory().generation(); };
    processor->setStepEnabled(0, 5, true);
    EXPECT_TRUE(processor->isStepEnabled(0, 5));
    const auto entries = entryCount();
    const auto generation = revisionGestures();
    processor->setStepEnabled(0, 5, true);
    EXPECT_EQ(entryCount(), entries);
    EXPECT_EQ(revisionGestures(), generation);
    processor->setStepEnabled(0, 5, false);
    EXPECT_FALSE(processor->isStepEnabled(0, 5));
    EXPECT_GT(entryCount(), entries);
}

TEST_F(ProcessorAuthoring, GuardedOperationsRefuseWhileAnotherThreadAuthorsOrAStateIsRead)
{
    const auto steps = stepRange(0, 1);
    {
        // Holds the authoring mutex until the end of this block. Guarded calls must return false
        // at once instead of waiting, since the mutex is not released before they return.
        const HeldAuthoringMutex busy(*processor);
        EXPECT_FALSE(processor->setStepParameter(0, StepParameterKind::note, steps, 40));
        EXPECT_FALSE(processor->setTrackProbability(0, 40));
        EXPECT_FALSE(processor->randomizeSteps(0, StepParameterKind::velocity,
                                               StepRandomizationScope::allSteps,
                                               StepRandomizationConstraint::none, 0, 1));
        EXPECT_FALSE(processor->recordStepNote(0, 3, 50, 90));
        EXPECT_TRUE(processor->setTrackNote(0, 40)); // direct operations rely on the engine's own locks
    }

    // Set by hand to stand in for a running restore. The mutex is free again by now, so the
    // refusals below come from this flag.
    processor->restoringState = true;
    EXPECT_FALSE(processor->setTrackProbability(0, 40));
    EXPECT_FALSE(processor->recordStepNote(0, 3, 50, 90));
    EXPECT_FALSE(processor->isStepEnabled(0, 3));
    processor->restoringState = false;
    // The very call refused above now succeeds, so the refusal was due to the flag and not to the
    // value 40.
    EXPECT_TRUE(processor->setTrackProbability(0, 40));
    EXPECT_EQ(processor->getTrackProbability(0), 40);
}

// Goes through the refused combinations first, then randomises notes twice with identical
// arguments. The order matters: the scale is set midway, because the early refusals need a
// processor without one.
TEST_F(ProcessorAuthoring, RandomisingIsReproducibleAndRespectsItsConstraints)
{
    using Scope = StepRandomizationScope;
    using Constraint = StepRandomizationConstraint;
    // No enabled step to randomise.
    EXPECT_FALSE(processor->randomizeSteps(0, StepParameterKind::velocity, Scope::activeSteps,
                                           Constraint::none, 0, 7));
    // In scale without a scale, a range without the scale, the scale on velocity.
    EXPECT_FALSE(
        processor->randomizeSteps(0, StepParameterKind::note, Scope::allSteps, Constraint::inScale, 0, 7));
    // A range of 1 is only accepted together with the in-scale constraint, so asking for it with
    // no constraint is refused.
    EXPECT_FALSE(
        processor->randomizeSteps(0, StepParameterKind::note, Scope::allSteps, Constraint::none, 1, 7));
    // With a scale now chosen, the next refusal can only come from combining the scale with
    // velocity, not from a missing scale.
    ASSERT_TRUE(processor->setScaleSelection(ScaleSelection{0, ScaleFamily::majorPentatonic}));
    EXPECT_FALSE(processor->randomizeSteps(0, StepParameterKind::velocity, Scope::allSteps,
                                           Constraint::inScale, 0, 7));
    // Sample-only kinds on an instrument track.
    EXPECT_FALSE(
        processor->randomizeSteps(0, StepParameterKind::start, Scope::allSteps, Constraint::none, 0, 7));
    EXPECT_FALSE(
        processor->randomizeSteps(0, StepParameterKind::fadeIn, Scope::allSteps, Constraint::none, 0, 7));

    // 33 is one step more than the default 32, and the randomised range then reaches 64 steps:
    // overrides are expected past the pattern's end, up to step 63.
    ASSERT_TRUE(processor->setPatternLength(0, 33));
    const auto [first, firstEntry] = withHistory(
        [&]
        {
            return processor->randomizeSteps(0, StepParameterKind::note, Scope::allSteps, Constraint::inScale,
                                             1, 99);
        });
    EXPECT_TRUE(first);
    EXPECT_TRUE(firstEntry);
    const auto model = *processor->copyStepModel(0);
    EXPECT_EQ(model.overrideMasks().note, stepRange(0, 64));
    for (int step = 0; step < 64; ++step)
    {
        const auto note = *model.stepNoteOverride(step);
        // With range 1 the notes stay within 6 semitones of 60, so from 54 to 66.
        EXPECT_TRUE(note >= 54 && note <= 66) << note;
        // The remainder by 12 gives the pitch class. Note 64 gives 4, which is in the major
        // pentatonic on root 0 (0, 2, 4, 7, 9); note 61 gives 1, which is not.
        EXPECT_TRUE(
            isPitchClassInScale({0, ScaleFamily::majorPentatonic}, static_cast<std::uint8_t>(note % 12)));
    }

    const auto [second, secondEntry] = withHistory(
        [&]
        {
            return processor->randomizeSteps(0, StepParameterKind::note, Scope::allSteps, Constraint::inScale,
                                             1, 99);
        });
    // The same last argument, 99, produces the same notes again, so no step changes, the call
    // returns false and the history gets no entry.
    EXPECT_FALSE(second);
    EXPECT_FALSE(secondEntry);
    EXPECT_EQ(*processor->copyStepModel(0), model);
}

TEST_F(ProcessorAuthoring, TheShownPlayheadIsDroppedWhenTheEngineResets)
{
    auto& runtime = *processor->getTrackRuntime(0);
    // Removes any delay between the engine's step and the shown one, so the block of 512 samples
    // is not held back by it.
    runtime.delaySamples = 0;
    PluginProcessor::advanceAudibleStep(runtime, 512);
    EXPECT_EQ(processor->getAudibleStep(0), -1); // the engine shows no step yet
    // Written directly, since no audio has run that could have moved the playhead.
    runtime.audibleStep = 7;
    EXPECT_EQ(processor->getAudibleStep(0), 7);
    engine().reset();
    // The test itself does not touch audibleStep after writing 7, so resetting the engine has to
    // be enough for the old step to stop showing.
    EXPECT_EQ(processor->getAudibleStep(0), -1);
}

// Switching play off and on again changes what isPlaying answers and sets playTouched, but leaves
// the entry count where it was, so undo does not step through it.
TEST_F(ProcessorAuthoring, PlayIsSwitchedThroughItsHostParameterOutsideTheHistory)
{
    EXPECT_TRUE(processor->isPlaying());
    const auto entries = entryCount();
    processor->setPlaying(false);
    EXPECT_FALSE(processor->isPlaying());
    EXPECT_TRUE(processor->playTouched.load());
    processor->setPlaying(true);
    EXPECT_TRUE(processor->isPlaying());
    EXPECT_EQ(entryCount(), entries);
}

TEST_F(ProcessorAuthoring, ChoosingTheLockEditStepIsASelectionNotAnEdit)
{
    const auto entries = entryCount();
    processor->setLockEditStep(0, 5);
    EXPECT_EQ(processor->getLockEditStep(0), 5);
    processor->setLockEditStep(0, 300);
    // 300 is past the last step, 255. It clears the selection instead of leaving the earlier 5 in
    // place.
    EXPECT_EQ(processor->getLockEditStep(0), -1);
    processor->setLockEditStep(3, 5); // no such track: nothing happens
    EXPECT_EQ(entryCount(), entries);

    // A step without locks has nothing to clear, so no entry either.
    EXPECT_FALSE(processor->clearStepParameterLocks(0, 5));
    // The refused clear must not have created a lock on the step either.
    EXPECT_TRUE(processor->getParameterLockedSteps(0).isEmpty());
    EXPECT_EQ(entryCount(), entries);
}

} // namespace
} // namespace velkora
