/*
 * Checks pattern edits on whole tracks: fills, rotations, copying, pasting and clearing of steps,
 * and clearing the pattern. The tests drive a real engine through its public calls, then read its
 * step model, lock store and last published pattern through a test access object. Refusals are
 * provoked by holding the pattern slots, by raising the busy or lock-edit flag, or by locks that
 * cannot be bound without a child; the track is then compared with a copy of its state taken
 * beforehand. The last test goes further and fails the allocations of each lock edit one after
 * another, so that the edit must end either whole or undone.
 */
#include "support/AllocationCounter.h"
#include "support/TrackEngineEditTestAccess.h"

#include <engine/steps/PatternFill.h>

#include <gtest/gtest.h>

#include <string>

namespace velkora
{
namespace
{

// The range is half open: rangeOf(0, 64, 4) adds 0, 4 and so on up to 60, and never 64. The stride
// has to be positive, or the loop would not reach its end.
StepMask rangeOf(int from, int to, int stride = 1)
{
    StepMask mask;
    for (int step = from; step < to; step += stride)
        mask.add(step);
    return mask;
}

StepMask allSteps()
{
    // 256 is the number of steps a track holds, so the last one is step 255.
    return rangeOf(0, 256);
}

TEST(PatternFillTest, PresetsCoverTheFillRangeOnly)
{
    // The expected mask is written out independently of the code under test, as a range or a list
    // of steps.
    struct Case
    {
        std::uint8_t preset;
        int count;
        StepMask expected;
    };
    // The count bounds the range from above and is itself limited to the track: 300 gives the same
    // mask as 256. A count of 0 or below gives an empty mask, as do the preset numbers just
    // outside 1 to 6.
    const std::vector<Case> cases = {
        {1, 64, rangeOf(0, 64, 4)}, {2, 32, stepsOf({0, 8, 16, 24})},
        {3, 32, rangeOf(0, 32, 2)}, {4, 32, rangeOf(1, 32, 2)},
        {5, 96, rangeOf(0, 96)},    {5, 300, allSteps()},
        {6, 32, rangeOf(0, 32)},    {6, 0, StepMask{}},
        {6, -3, StepMask{}},        {0, 32, StepMask{}},
        {7, 32, StepMask{}},
    };
    // The preset is cast to int for the failure text because a std::uint8_t would be streamed as a
    // character.
    for (const auto& c : cases)
        EXPECT_EQ(makeFillMask(c.preset, allSteps(), c.count), c.expected)
            << int(c.preset) << " over " << c.count;

    // Preset 6 keeps the steps of the mask passed in, cut to the range: with a count of 64, steps
    // 3 and 40 stay, while 64 is the first one outside.
    EXPECT_EQ(makeFillMask(6, stepsOf({3, 40, 64}), 64), stepsOf({3, 40}));
}

// Gives each test a fresh track without a child. Edits go through the engine, and the access
// object serves to look behind it or to bring about the conditions under which an edit is refused.
class TrackEnginePatternToolsTest : public ::testing::Test
{
protected:
    // Makes the parameter known with a baseline of 0.5 before setting its locks, as a child's
    // mapping would. The ASSERT macros need a void function and on failure leave only this helper,
    // not the test that called it.
    void lockSteps(std::initializer_list<std::pair<int, float>> locks)
    {
        auto& store = access.locks();
        ASSERT_TRUE(store.replaceKnownParameters({{"cutoff", 3, 0.5f}}, false, false));
        for (const auto& [step, value] : locks)
            ASSERT_TRUE(store.setLock("cutoff", 3, step, value));
    }

    // Everything of the track a pattern edit may touch.
    struct TrackState
    {
        StepMask enabled;
        TrackStepModel model;
        // The lock store is compared through its XML on a single line, so a difference in a step
        // or a value shows up as a difference in text.
        juce::String locks;
        std::int32_t lockEditStep;
        // The defaulted comparison takes in each member, so a field added here is checked by the
        // tests that compare states without further work.
        bool operator==(const TrackState&) const = default;
    };
    TrackState state()
    {
        // The store may return no XML at all; an empty string stands for that, so that two such
        // states compare equal.
        const auto xml = access.locks().createXml();
        return {engine->getEnabledStepMask(), access.model(),
                xml != nullptr ? xml->toString(juce::XmlElement::TextFormat().singleLine()) : juce::String(),
                engine->getLockEditStep()};
    }

    // The order of the members matters: JUCE is initialised before the engine is built and shut
    // down after it is gone, the latency counter exists before its address is handed over, and the
    // access object, which refers to the engine, is destroyed first.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::CriticalSection callbackLock;
    int latencyCalls = 0;
    std::unique_ptr<TrackEngine> engine = makeEditEngine(0x1234, &latencyCalls);
    TrackEngineEditTestAccess access{*engine};
};

TEST_F(TrackEnginePatternToolsTest, FillReplacesTheEnabledStepsOverWholePages)
{
    // A length of 40 reaches into the second page of 32 steps, so the fill covers 0 to 63. Steps
    // 100 and 255 lie beyond that and still go, because the fill replaces the whole mask instead
    // of merging into it.
    ASSERT_TRUE(engine->setPatternLength(40));
    engine->setEnabledStepMask(stepsOf({1, 100, 255}));
    // Preset 1 works without the mask passed in, which is why an empty one does no harm here.
    EXPECT_TRUE(engine->fillPattern(1, StepMask{}));
    EXPECT_EQ(engine->getEnabledStepMask(), rangeOf(0, 64, 4));
    EXPECT_EQ(access.currentPattern().enabledSteps, rangeOf(0, 64, 4));

    // Even a pattern of one step is filled over its full page, here 0 to 31.
    ASSERT_TRUE(engine->setPatternLength(1));
    EXPECT_TRUE(engine->fillPattern(6, allSteps()));
    EXPECT_EQ(engine->getEnabledStepMask(), rangeOf(0, 32));

    // An unknown preset is refused outright; it does not count as a fill with an empty mask, which
    // would wipe the steps.
    EXPECT_FALSE(engine->fillPattern(0, allSteps()));
    EXPECT_FALSE(engine->fillPattern(7, allSteps()));
    EXPECT_EQ(engine->getEnabledStepMask(), rangeOf(0, 32));
}

TEST_F(TrackEnginePatternToolsTest, FillWithoutAFreeSlotIsPublishedWithTheNextEdit)
{
    {
        // While the slots are held the pattern cannot be published, yet the fill succeeds: the
        // mask is changed and the publication stays pending. The inner scope gives the slots back
        // before the next edit.
        const auto held = access.holdPatternSlots();
        EXPECT_TRUE(engine->fillPattern(5, StepMask{}));
        EXPECT_TRUE(access.publishPending());
    }
    // An edit of something else entirely carries the waiting fill along, since it publishes the
    // track's current state.
    EXPECT_TRUE(engine->setTrackNote(61));
    EXPECT_EQ(access.currentPattern().enabledSteps, rangeOf(0, 32));
}

TEST_F(TrackEnginePatternToolsTest, ShiftRotatesEnabledStepsAndOverridesOverWholePages)
{
    // Twenty steps round up to one page, so the rotation runs over 0 to 31 and not over 0 to 19.
    // That is why step 19 moves on to 20 instead of wrapping to 0.
    ASSERT_TRUE(engine->setPatternLength(20));
    engine->setEnabledStepMask(stepsOf({0, 19, 40}));
    TrackStepModel::StepValues values{};
    // The note override sits on step 31, the last of the page, so that a shift forwards has to
    // wrap it to step 0.
    values.fill(72);
    ASSERT_TRUE(engine->setStepsValues(StepParameterKind::note, stepsOf({31}), values, callbackLock));

    bool changed = false;
    EXPECT_TRUE(engine->shiftPattern(1, callbackLock, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(engine->getEnabledStepMask(), stepsOf({1, 20, 40})); // step 40 lies on an untouched page
    EXPECT_EQ(access.model().stepNoteOverride(0), 72u);
    EXPECT_FALSE(access.model().stepNoteOverride(31).has_value());
    // The enabled steps are put into the expected snapshot by hand, so that the comparison covers
    // them together with the overrides taken from the model.
    auto expected = access.model().makeSnapshot();
    expected.enabledSteps = stepsOf({1, 20, 40});
    EXPECT_EQ(access.currentPattern(), expected);

    // Direction 0 is the exact inverse of direction 1: steps 1 and 20 return to 0 and 19, and the
    // override wraps back from 0 to 31.
    EXPECT_TRUE(engine->shiftPattern(0, callbackLock, &changed));
    EXPECT_EQ(engine->getEnabledStepMask(), stepsOf({0, 19, 40}));
    EXPECT_EQ(access.model().stepNoteOverride(31), 72u);

    // Only 0 and 1 are directions. A refused shift also writes the flag, so the caller can read it
    // whatever the result.
    EXPECT_FALSE(engine->shiftPattern(2, callbackLock, &changed));
    EXPECT_FALSE(changed);
}

TEST_F(TrackEnginePatternToolsTest, ShiftOfAnEmptyPatternSucceedsWithoutAChange)
{
    // Starts as true so that a shift which left the flag untouched would be noticed.
    bool changed = true;
    EXPECT_TRUE(engine->shiftPattern(0, callbackLock, &changed));
    EXPECT_FALSE(changed);
}

TEST_F(TrackEnginePatternToolsTest, ShiftMovesTheCaptureStepWithItsStep)
{
    // The capture step wraps at the page end like the steps do: with a length of 20, step 31 goes
    // forwards to 0, and with a length of 64, step 0 goes backwards to 63.
    struct Case
    {
        int length;
        int captureStep;
        std::uint8_t direction;
        int expected;
    };
    for (const auto& c : {Case{32, 5, 1, 6}, Case{64, 0, 0, 63}, Case{20, 31, 1, 0}})
    {
        auto track = makeEditEngine();
        // Setting a length of 32 may return false on a new track, so the result is only required
        // for the other lengths.
        ASSERT_TRUE(track->setPatternLength(c.length) || c.length == 32);
        track->setLockEditStep(c.captureStep);
        EXPECT_TRUE(track->shiftPattern(c.direction, callbackLock));
        EXPECT_EQ(track->getLockEditStep(), c.expected);
        // The runtime keeps a capture step of its own, which has to move together with the
        // engine's; otherwise the child's changes would be captured for the wrong step.
        EXPECT_EQ(static_cast<std::int32_t>(track->getRuntime().getParameterCaptureState()), c.expected);
    }
}

TEST_F(TrackEnginePatternToolsTest, ARefusedShiftLeavesTheWholeTrackAsItWas)
{
    // The track gets an enabled step, an override and a lock-edit step, all on step 3, so that a
    // shift undone only in part would show in the comparison.
    engine->setEnabledStepMask(stepsOf({3}));
    TrackStepModel::StepValues values{};
    values.fill(90);
    ASSERT_TRUE(engine->setStepsValues(StepParameterKind::velocity, stepsOf({3}), values, callbackLock));
    engine->setLockEditStep(3);
    const auto before = state();

    {
        const auto held = access.holdPatternSlots();
        // The counter shows that nothing was published in between, which the equal state alone
        // would not prove.
        const auto counter = access.patternCounter();
        EXPECT_FALSE(engine->shiftPattern(1, callbackLock));
        EXPECT_EQ(state(), before);
        EXPECT_EQ(access.patternCounter(), counter);
    }

    access.setBusy(true);
    EXPECT_FALSE(engine->shiftPattern(1, callbackLock));
    access.setBusy(false);
    access.setLockEditInProgress(true);
    EXPECT_FALSE(engine->shiftPattern(1, callbackLock));
    access.setLockEditInProgress(false);
    EXPECT_EQ(state(), before);

    // Locks of parameters a child mapped cannot be bound while no child is loaded: the shift is refused
    // and rotated back. Locks a saved state brought bind without a child and shift (see
    // TrackEngineLockEditFailure).
    lockSteps({{3, 0.9f}});
    // Taken anew because the locks just set are part of the state; the earlier copy would no
    // longer match.
    const auto withLocks = state();
    // A refused shift must not hand the runtime a new set of bindings either, so this counter has
    // to stand still too.
    const auto bindings = access.bindingCounter();
    EXPECT_FALSE(engine->shiftPattern(1, callbackLock));
    EXPECT_EQ(state(), withLocks);
    EXPECT_EQ(access.bindingCounter(), bindings);
}

//==============================================================================
TEST_F(TrackEnginePatternToolsTest, CopyAndPasteOfOverridesReproducesTheSourceStep)
{
    // Start, playback mode and the fine digits of a length belong to sample tracks, so the track
    // is switched before they are set.
    engine->switchToSampleTrack();
    TrackStepModel::StepValues values{};
    values.fill(5000);
    ASSERT_TRUE(engine->setStepsValues(StepParameterKind::length, stepsOf({2}), values, callbackLock));
    ASSERT_TRUE(engine->setStepsValues(StepParameterKind::start, stepsOf({2}), values, callbackLock));
    ASSERT_TRUE(engine->setStepsStartSync(stepsOf({2}), 4));
    ASSERT_TRUE(engine->setStepsSamplePlaybackMode(stepsOf({2}), 3));
    ASSERT_TRUE(engine->setStepsCutHz(1, stepsOf({2}), 3000));
    // The fine length replaces the 5000 set above. It is split into a length and two further
    // digits: 123456 becomes 1234 and 56, as the copy shows below.
    ASSERT_TRUE(engine->setStepsLengthFine(stepsOf({2}), 123456));
    values.fill(64);
    // The target gets an override that the source does not have. The paste must remove it, since
    // it replaces the overrides of the step and does not merge them.
    ASSERT_TRUE(engine->setStepsValues(StepParameterKind::velocity, stepsOf({9}), values, callbackLock));

    const auto copy = engine->copyStepParams(2, 1);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->length, 1234);
    EXPECT_EQ(copy->lengthSub, 56);
    EXPECT_EQ(copy->startSync, 4);
    EXPECT_TRUE(engine->canPasteStepParams(*copy));
    EXPECT_TRUE(engine->pasteStepParams(9, *copy, callbackLock));

    const auto pasted = engine->copyStepParams(9, 1);
    ASSERT_TRUE(pasted.has_value());
    EXPECT_EQ(*pasted, *copy);
    EXPECT_FALSE(access.model().stepVelocityOverride(9).has_value());
    EXPECT_EQ(access.currentPattern().steps.startSync[9], 4);

    // A step without overrides copies as nothing, and pasting it clears the target.
    const auto empty = engine->copyStepParams(100, 1);
    ASSERT_TRUE(empty.has_value());
    EXPECT_FALSE(empty->note || empty->length || empty->lengthSync || empty->velocity || empty->probability ||
                 empty->start || empty->startSync || empty->fadeIn || empty->fadeOut ||
                 empty->samplePlaybackMode || empty->lowCut || empty->highCut);
    EXPECT_TRUE(engine->pasteStepParams(9, *empty, callbackLock));
    EXPECT_FALSE(access.model().hasAnyStepOverride(9));

    // Steps run from 0 to 255 and scopes from 0 to 2; outside these a copy yields no value and a
    // paste is refused.
    EXPECT_FALSE(engine->copyStepParams(256, 1).has_value());
    EXPECT_FALSE(engine->copyStepParams(-1, 1).has_value());
    EXPECT_FALSE(engine->copyStepParams(0, 3).has_value());
    EXPECT_FALSE(engine->pasteStepParams(256, *copy, callbackLock));
}

TEST_F(TrackEnginePatternToolsTest, PasteChecksTheCopyAgainstTheTrack)
{
    auto sample = makeEditEngine();
    sample->switchToSampleTrack();

    // Each case starts from an empty copy that the track accepts, and edit makes the one change
    // under test.
    struct Case
    {
        std::string name;
        bool sampleTrack;
        std::function<void(StepParamsCopy&)> edit;
        bool accepted;
    };
    // Many cases come in pairs on both sides of a limit, such as note 127 and 128 or start 1000000
    // and 1000001. Some limits depend on the track: a length of 10000 takes a sync of up to 30 on
    // an instrument track but up to 2147483645 on a sample track. A length of 20000 is accepted
    // only on the instrument track, while 10001 is refused there. The sync and fine digits need
    // the value they belong to.
    const std::vector<Case> cases = {
        {"nothing", false, [](StepParamsCopy&) {}, true},
        {"other track kind", false, [](StepParamsCopy& c) { c.trackKind = 1; }, false},
        {"unknown scope", false, [](StepParamsCopy& c) { c.scope = 3; }, false},
        {"note", false, [](StepParamsCopy& c) { c.note = 127; }, true},
        {"note too high", false, [](StepParamsCopy& c) { c.note = 128; }, false},
        {"ladder top", false, [](StepParamsCopy& c) { c.length = 10000, c.lengthSync = 30; }, true},
        {"free sync", false, [](StepParamsCopy& c) { c.length = 10000, c.lengthSync = -1; }, true},
        {"past the ladder", false, [](StepParamsCopy& c) { c.length = 10000, c.lengthSync = 31; }, false},
        {"sync without length", false, [](StepParamsCopy& c) { c.lengthSync = 2; }, false},
        {"sample preset top", true, [](StepParamsCopy& c) { c.length = 10000, c.lengthSync = 2147483645; },
         true},
        {"past the presets", true, [](StepParamsCopy& c) { c.length = 10000, c.lengthSync = 2147483646; },
         false},
        {"long sample note", true, [](StepParamsCopy& c) { c.length = 20000; }, false},
        {"long instrument note", false, [](StepParamsCopy& c) { c.length = 20000, c.lengthSync = -1; }, true},
        {"invalid length", false, [](StepParamsCopy& c) { c.length = 10001; }, false},
        {"sub digits on instrument", false, [](StepParamsCopy& c) { c.length = 5000, c.lengthSub = 5; },
         false},
        {"sub digits on sample", true,
         [](StepParamsCopy& c) { c.length = 5000, c.lengthSub = 5, c.lengthSync = -1; }, true},
        {"sub digits without length", true, [](StepParamsCopy& c) { c.lengthSub = 5; }, false},
        {"start", true, [](StepParamsCopy& c) { c.start = 1000000, c.startSync = -1; }, true},
        {"start too far", true, [](StepParamsCopy& c) { c.start = 1000001; }, false},
        {"start sync without start", true, [](StepParamsCopy& c) { c.startSync = 1; }, false},
        {"start sync", true, [](StepParamsCopy& c) { c.start = 0, c.startSync = 1; }, true},
        {"mode on instrument", false, [](StepParamsCopy& c) { c.samplePlaybackMode = 1; }, false},
        {"bad mode", true, [](StepParamsCopy& c) { c.samplePlaybackMode = 4; }, false},
        {"velocity 0", false, [](StepParamsCopy& c) { c.velocity = 0; }, false},
        {"probability", false, [](StepParamsCopy& c) { c.probability = 101; }, false},
        {"cuts", false, [](StepParamsCopy& c) { c.lowCut = 20, c.highCut = 20000; }, true},
        {"cut too low", false, [](StepParamsCopy& c) { c.lowCut = 19; }, false},
        {"fade on instrument", false, [](StepParamsCopy& c) { c.fadeIn = 1; }, false},
        {"fade too long", true, [](StepParamsCopy& c) { c.fadeOut = 10001; }, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto& track = c.sampleTrack ? *sample : *engine;
        StepParamsCopy copy;
        // Scope and track kind are set to match before the edit runs, so that a case can spoil
        // either of them on purpose.
        copy.scope = 1;
        copy.trackKind = c.sampleTrack ? 1 : 0;
        c.edit(copy);
        EXPECT_EQ(track.canPasteStepParams(copy), c.accepted);
        if (c.accepted)
        {
            // Accepted cases share step 7 of their track, which still holds what the case before
            // left there. Reading back exactly the copy therefore also shows that nothing older
            // remained.
            ASSERT_TRUE(track.pasteStepParams(7, copy, callbackLock));
            EXPECT_EQ(*track.copyStepParams(7, 1), copy);
        }
    }
}

TEST_F(TrackEnginePatternToolsTest, CopiesWithLocksAreTiedToTheChildTheyWereTakenFrom)
{
    auto sample = makeEditEngine();
    sample->switchToSampleTrack();
    // A copy of scope 0 keeps the kind of its track, so the instrument track refuses one from a
    // sample track.
    const auto fromSample = sample->copyStepParams(0, 0);
    ASSERT_TRUE(fromSample.has_value());
    EXPECT_FALSE(engine->canPasteStepParams(*fromSample));

    auto synth = engine->copyStepParams(0, 2);
    ASSERT_TRUE(synth.has_value());
    synth->trackKind = 1; // the synth scope does not look at the track kind
    EXPECT_TRUE(engine->canPasteStepParams(*synth));
    EXPECT_TRUE(engine->pasteStepParams(4, *synth, callbackLock));

    access.bumpChildInstallCount(); // a child was loaded since
    EXPECT_FALSE(engine->canPasteStepParams(*synth));
    EXPECT_FALSE(engine->pasteStepParams(4, *synth, callbackLock));
    // A new copy takes over the current install count and is accepted again, so it was the age of
    // the old copy that had it refused.
    const auto fresh = engine->copyStepParams(0, 2);
    ASSERT_TRUE(fresh.has_value());
    EXPECT_TRUE(engine->canPasteStepParams(*fresh));

    // While a child operation runs even a copy of scope 1, which carries no locks, is refused.
    access.setBusy(true);
    EXPECT_FALSE(engine->canPasteStepParams(*fresh));
    EXPECT_FALSE(engine->copyStepParams(0, 2).has_value());
    EXPECT_FALSE(engine->copyStepParams(0, 1).has_value());
}

TEST_F(TrackEnginePatternToolsTest, CopyOfScopeAllCarriesTheEnabledBitOverridesAndLocks)
{
    engine->setEnabledStepMask(stepsOf({5}));
    TrackStepModel::StepValues values{};
    values.fill(40);
    ASSERT_TRUE(engine->setStepsValues(StepParameterKind::note, stepsOf({5}), values, callbackLock));
    lockSteps({{5, 0.25f}});

    const auto all = engine->copyStepParams(5, 0);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->enabled, 1);
    EXPECT_EQ(all->note, 40u);
    EXPECT_EQ(all->locks, (std::vector<StepLockEntry>{{"cutoff", 0.25f}}));

    // Scope 2 carries the locks alone: the enabled bit stays 0 and the note stays empty although
    // step 5 has both.
    const auto synth = engine->copyStepParams(5, 2);
    ASSERT_TRUE(synth.has_value());
    EXPECT_EQ(synth->enabled, 0);
    EXPECT_FALSE(synth->note.has_value());
    EXPECT_EQ(synth->locks, all->locks);

    // Equality ignores the child identity but not the lock values' bits.
    auto other = *all;
    other.childInstallCount = 99;
    EXPECT_EQ(other, *all);
    // As floats, -0.0 and 0.0 compare equal, but their sign bits differ. The copies must come out
    // unequal, which a plain comparison of the values would miss.
    other.locks[0].value = -0.0f;
    auto zero = *all;
    zero.locks[0].value = 0.0f;
    EXPECT_FALSE(other == zero);
}

TEST_F(TrackEnginePatternToolsTest, ClearingAStepOfScopeAllDisablesItAndRemovesItsOverrides)
{
    engine->setEnabledStepMask(stepsOf({5, 6}));
    TrackStepModel::StepValues values{};
    values.fill(40);
    ASSERT_TRUE(engine->setStepsValues(StepParameterKind::note, stepsOf({5, 6}), values, callbackLock));

    // Scope 0 takes the enabled bit along with the overrides, in the engine's mask as well as in
    // the published pattern.
    EXPECT_TRUE(engine->clearStepParams(5, 0, callbackLock));
    EXPECT_EQ(engine->getEnabledStepMask(), stepsOf({6}));
    EXPECT_EQ(access.currentPattern().enabledSteps, stepsOf({6}));
    EXPECT_FALSE(access.model().hasAnyStepOverride(5));

    // Scope 1 clears the overrides only, so step 6 stays enabled.
    EXPECT_TRUE(engine->clearStepParams(6, 1, callbackLock));
    EXPECT_EQ(engine->getEnabledStepMask(), stepsOf({6}));
    EXPECT_FALSE(access.model().hasAnyStepOverride(6));
    EXPECT_FALSE(engine->clearStepParams(6, 3, callbackLock));
}

TEST_F(TrackEnginePatternToolsTest, APasteThatCannotBePublishedPutsTheStepBack)
{
    engine->setEnabledStepMask(stepsOf({5}));
    TrackStepModel::StepValues values{};
    values.fill(40);
    ASSERT_TRUE(engine->setStepsValues(StepParameterKind::note, stepsOf({5}), values, callbackLock));
    lockSteps({{5, 0.25f}});
    const auto before = state();

    // The step's lock is of a parameter a child mapped: while no child is loaded the runtime cannot bind
    // it, so clearing it cannot be published.
    EXPECT_FALSE(engine->clearStepParams(5, 0, callbackLock));
    EXPECT_EQ(state(), before);

    // A copy of scope 1 touches no locks, so the bindings that stopped the clear above play no
    // part; here it is the held slots that prevent the publication.
    StepParamsCopy internal;
    internal.scope = 1;
    internal.note = 10;
    {
        const auto held = access.holdPatternSlots();
        EXPECT_FALSE(engine->pasteStepParams(5, internal, callbackLock));
        EXPECT_EQ(state(), before);
    }
}

TEST_F(TrackEnginePatternToolsTest, OnlyOneLockEditRunsAtATime)
{
    // The flag stands for a lock edit already under way. Whatever may move or remove locks is
    // refused meanwhile, even on this track, which has none.
    access.setLockEditInProgress(true);
    EXPECT_FALSE(engine->shiftPattern(1, callbackLock));
    EXPECT_FALSE(engine->clearStepParams(1, 2, callbackLock));
    EXPECT_FALSE(engine->clearPattern(callbackLock));
    // A fill and a paste of scope 1 leave the locks alone, so they do not have to wait for the
    // flag.
    EXPECT_TRUE(engine->fillPattern(5, StepMask{}));
    StepParamsCopy internal;
    internal.scope = 1;
    internal.velocity = 9;
    EXPECT_TRUE(engine->pasteStepParams(1, internal, callbackLock));
}

//==============================================================================
TEST_F(TrackEnginePatternToolsTest, ClearPatternEmptiesTheTrackAndKeepsItWhenItCannotPublish)
{
    // The steps lie on different pages, so clearing has to reach beyond the pattern's own length.
    engine->setEnabledStepMask(stepsOf({0, 9, 200}));
    TrackStepModel::StepValues values{};
    values.fill(40);
    ASSERT_TRUE(engine->setStepsValues(StepParameterKind::note, stepsOf({9, 200}), values, callbackLock));
    engine->setLockEditStep(9);
    const auto before = state();

    {
        // The clear is refused as a whole: the enabled steps, the overrides and the selected step
        // have to be back once it returns.
        const auto held = access.holdPatternSlots();
        EXPECT_FALSE(engine->clearPattern(callbackLock));
        EXPECT_EQ(state(), before);
    }

    access.setBusy(true);
    EXPECT_FALSE(engine->clearPattern(callbackLock));
    access.setBusy(false);
    EXPECT_EQ(state(), before);

    EXPECT_TRUE(engine->clearPattern(callbackLock));
    EXPECT_TRUE(engine->getEnabledStepMask().isEmpty());
    EXPECT_TRUE(engine->getOverriddenStepMask().isEmpty());
    // The step selected for lock editing is given up as well; -1 means that none is selected.
    EXPECT_EQ(engine->getLockEditStep(), -1);
    EXPECT_EQ(access.currentPattern(), access.model().makeSnapshot());
}

TEST_F(TrackEnginePatternToolsTest, ClearPatternWithLocksItCannotRebindKeepsEveryLock)
{
    engine->setEnabledStepMask(stepsOf({2}));
    // Two locks on different steps, one of them on a step that is not enabled: both must survive
    // the refusal.
    lockSteps({{2, 0.9f}, {7, 0.1f}});
    const auto before = state();
    EXPECT_FALSE(engine->clearPattern(callbackLock));
    EXPECT_EQ(state(), before);
}

} // namespace
} // namespace velkora

namespace velkora
{
namespace
{

// Every lock edit, failing at each of its allocations in turn: a failure before the audio thread has the
// edit leaves the track exactly as it was and reports false; one after it leaves the edit whole and
// reports true. Either way the lock-edit flag is given back, so the next try runs. With locks a saved
// state brought the edits go through; with locks of parameters a child mapped they are refused, as no
// child is loaded to bind them to, after building what they would publish.
TEST(TrackEngineLockEditFailure, AnAllocationFailureLeavesEachLockEditWholeOrUndone)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::CriticalSection callbackLock;
    // A track with locks, overrides and enabled steps: everything a lock edit moves.
    const auto makeTrack = [&callbackLock](bool mapped)
    {
        // Builds a new track with the same content on each call, so that the reference run and the
        // run with failures start alike.
        auto engine = makeEditEngine();
        TrackEngineEditTestAccess access(*engine);
        if (mapped)
        {
            // Both branches give the same locks, 0.25 on step 3 and 0.75 on step 10 over a
            // baseline of 0.5. They differ only in where the locks come from, which decides
            // whether they can be bound without a child.
            auto& store = access.locks();
            EXPECT_TRUE(store.replaceKnownParameters({{"cutoff", 3, 0.5f}}, false, false));
            EXPECT_TRUE(store.setLock("cutoff", 3, 3, 0.25f));
            EXPECT_TRUE(store.setLock("cutoff", 3, 10, 0.75f));
        }
        else
        {
            access.restoreLocks("<PARAMETER_LOCKS><PARAMETER id=\"cutoff\" baseline=\"0.5\">"
                                "<LOCK step=\"3\" value=\"0.25\"/><LOCK step=\"10\" value=\"0.75\"/>"
                                "</PARAMETER></PARAMETER_LOCKS>");
        }
        engine->setEnabledStepMask(stepsOf({3, 10}));
        TrackStepModel::StepValues values{};
        values.fill(90);
        EXPECT_TRUE(engine->setStepsValues(StepParameterKind::velocity, stepsOf({3}), values, callbackLock));
        return engine;
    };
    // Includes the published pattern besides the engine's own state, so an edit that changed one
    // without the other is caught.
    struct Snapshot
    {
        StepMask enabled;
        TrackStepModel model;
        juce::String locks;
        StepPatternSnapshot published;
        bool operator==(const Snapshot&) const = default;
    };
    const auto snapshot = [](TrackEngine& engine)
    {
        TrackEngineEditTestAccess access(engine);
        const auto xml = access.locks().createXml();
        return Snapshot{engine.getEnabledStepMask(), access.model(),
                        xml != nullptr ? xml->toString(juce::XmlElement::TextFormat().singleLine()) : "",
                        access.currentPattern()};
    };

    for (const bool mapped : {false, true})
    {
        SCOPED_TRACE(mapped ? "mapped locks" : "restored locks");
        // Step 3 with its overrides and lock, as the step clipboard holds it (no child: every track
        // matches).
        const auto stepThree = makeTrack(mapped)->copyStepParams(3, 0);
        ASSERT_TRUE(stepThree.has_value());
        // Without a lock in the copy the paste below would not be a lock edit, and its case would
        // prove nothing.
        ASSERT_FALSE(stepThree->locks.empty());

        struct Case
        {
            const char* name;
            std::function<bool(TrackEngine&)> edit;
        };
        const std::vector<Case> cases = {
            {"shift", [&](TrackEngine& e) { return e.shiftPattern(1, callbackLock); }},
            {"paste with locks", [&](TrackEngine& e) { return e.pasteStepParams(7, *stepThree, callbackLock); }},
            {"clear step", [&](TrackEngine& e) { return e.clearStepParams(10, 0, callbackLock); }},
            {"clear pattern", [&](TrackEngine& e) { return e.clearPattern(callbackLock); }},
            {"clear step locks", [&](TrackEngine& e) { return e.clearStepParameterLocks(3, callbackLock); }},
            {"clear track", [&](TrackEngine& e) { return e.clearTrackParams(0, callbackLock); }},
            {"clear track locks", [&](TrackEngine& e) { return e.clearTrackParams(2, callbackLock); }},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            // A run without failures on a track of its own supplies the state that a finished edit
            // must reach.
            auto expected = makeTrack(mapped);
            ASSERT_EQ(c.edit(*expected), !mapped);
            const auto after = snapshot(*expected);

            auto engine = makeTrack(mapped);
            const auto before = snapshot(*engine);
            // The edit has to change something exactly when it is accepted. If both states were
            // equal for an accepted edit, the check in the loop could not tell a whole edit from
            // an undone one.
            ASSERT_EQ(before == after, mapped);
            int failures = 0;
            // Fails the first allocation, then the second, and so on, on the same track: a try
            // that was undone leaves it fit for the next. The upper bound only keeps the loop from
            // running on without end.
            for (std::size_t failAt = 1; failAt < 100000; ++failAt)
            {
                bool result = false;
                bool failed = false;
                {
                    // The failure is confined to this scope, because the snapshot and the checks
                    // after it allocate too.
                    const AllocationFailure failure(failAt);
                    result = c.edit(*engine);
                    failed = failure.failed();
                }
                // Asked after each try, since a flag left standing would have the later tries
                // refused for the wrong reason and still look undone.
                EXPECT_FALSE(engine->isParamsEditBlocked(0)) << "failing allocation " << failAt;
                EXPECT_EQ(snapshot(*engine), result ? after : before) << "failing allocation " << failAt;
                // No allocation failed this time, so the edit has fewer than failAt of them and
                // all were tried. The result must then be the regular one.
                if (!failed)
                {
                    EXPECT_EQ(result, !mapped);
                    break;
                }
                // Counts the tries that were undone; a result of true after a failure means the
                // edit had already been published.
                failures += result ? 0 : 1;
                if (result)
                    break; // the edit went through; only its housekeeping failed
            }
            // At least one failure must have struck early enough to undo the edit, or the case
            // would have tested no way back.
            EXPECT_GT(failures, 0);
        }
    }
}

} // namespace
} // namespace velkora
