/*
 * Exercises moving track values and steps between engines by copy and paste, clearing parts of a
 * track by scope, and validating images of parameter locks. Most tests fill a track, take a
 * TrackState before the call, run a paste or clear, then compare, so a refusal or failed commit
 * must leave an equal state behind. Pastes and clears take the fixture's callback lock as an
 * argument. Failures are provoked through test access objects that set flags, through slots pinned
 * on a second thread, or through a thread that holds the callback lock while the child install
 * count changes.
 */
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/TrackCopyTestAccess.h"
#include "support/TrackEngineEditTestAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

namespace velkora
{
namespace
{

// Locks one parameter on steps 2 and 6. Later checks depend on these exact numbers: the locked
// mask {2, 6} and the text of the 0.5 baseline, which has to outlive a clear.
constexpr const char* restoredLocks = "<PARAMETER_LOCKS><PARAMETER id=\"cutoff\" baseline=\"0.5\">"
                                      "<LOCK step=\"2\" value=\"0.25\"/><LOCK step=\"6\" value=\"0.75\"/>"
                                      "</PARAMETER></PARAMETER_LOCKS>";

// Pins slots from a thread of its own, as the audio thread would while it renders, and keeps them
// pinned until destroyed. A pin taken outside the callback lock survives the edits' retry under it.
class SlotPinner
{
public:
    // The constructor returns only once the worker has taken the requested pins, so a test can
    // call the engine on the next line and be sure the slots are already held.
    SlotPinner(TrackEngine& engine, bool patternSlots, bool bindingSlots)
        : thread(
              [this, &engine, patternSlots, bindingSlots]
              {
                  TrackEngineEditTestAccess access(engine);
                  // Both holders are locals of the thread's lambda, so the pins last exactly as
                  // long as the loop below runs and are released when the lambda returns.
                  auto pattern = patternSlots ? access.holdPatternSlots() : nullptr;
                  auto binding = bindingSlots ? access.holdBindingSlots() : nullptr;
                  pinned = true;
                  while (!stop)
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
              })
    {
        while (!pinned)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~SlotPinner()
    {
        // The flag has to be set before the join, or the worker would loop forever. After the join
        // the pins are gone, so code following the pinner's scope finds the slots free again.
        stop = true;
        thread.join();
    }

private:
    // Both flags are declared before the thread because members are initialised in that order and
    // the thread starts running at once. Declared after it, they would be initialised while the
    // worker already reads and writes them.
    std::atomic<bool> pinned{false};
    std::atomic<bool> stop{false};
    std::thread thread;
};

// Gives each test a fresh instrument engine. A failed ASSERT inside fill leaves only fill, not the
// test that called it, so later failures in a test may stem from an incomplete setup.
class TrackEngineTrackCopyTest : public ::testing::Test
{
protected:
    // Everything of a track a paste or a clear may touch, and what the audio thread reads of it.
    struct TrackState
    {
        StepMask enabled;
        TrackStepModel model;
        juce::String locks;
        std::int32_t lockEditStep;
        std::int32_t captureStep;
        std::uint8_t notePlaybackMode;
        StepPatternSnapshot published;
        // Compares member by member, so a new member is covered by each before and after check
        // without further changes. Locks are compared as XML text, which makes a changed baseline
        // count as a difference too.
        bool operator==(const TrackState&) const = default;
    };
    // Gathers the state from three places: the engine's getters, the model, locks and published
    // pattern reached through test access, and the runtime's capture state. A missing XML element
    // becomes an empty string rather than a null access.
    static TrackState stateOf(TrackEngine& track)
    {
        TrackEngineEditTestAccess edit(track);
        const auto xml = edit.locks().createXml();
        return {track.getEnabledStepMask(),
                edit.model(),
                xml != nullptr ? xml->toString(juce::XmlElement::TextFormat().singleLine()) : juce::String(),
                track.getLockEditStep(),
                static_cast<std::int32_t>(track.getRuntime().getParameterCaptureState()),
                track.getNotePlaybackMode(),
                edit.currentPattern()};
    }

    // A track with enabled steps, note and velocity overrides, locks a saved state brought (they bind
    // without a child) and the note mode tie.
    void fill(TrackEngine& track, int noteValue)
    {
        // The sets overlap on purpose of coverage: step 2 is enabled with a note override and a
        // lock, step 6 is enabled with a velocity override and a lock, and step 9 has a note
        // override while disabled. An edit that mixes up the masks therefore shows.
        track.setEnabledStepMask(stepsOf({0, 2, 6}));
        TrackStepModel::StepValues values{};
        values.fill(static_cast<std::uint32_t>(noteValue));
        ASSERT_TRUE(track.setStepsValues(StepParameterKind::note, stepsOf({2, 9}), values, callbackLock));
        values.fill(90);
        ASSERT_TRUE(track.setStepsValues(StepParameterKind::velocity, stepsOf({6}), values, callbackLock));
        TrackEngineEditTestAccess(track).restoreLocks(restoredLocks);
        ASSERT_TRUE(track.setNotePlaybackMode(1));
    }

    // Declared first so that JUCE is initialised before the engine is built and shut down after
    // the engine is destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::CriticalSection callbackLock;
    std::unique_ptr<TrackEngine> engine = makeEditEngine();
    // Holds on to the engine created on the line above, so it must stay declared after it.
    TrackEngineEditTestAccess access{*engine};
};

//==============================================================================
TEST_F(TrackEngineTrackCopyTest, KindsOtherThanTrackParamsAndStepsAreRefused)
{
    fill(*engine, 40);
    EXPECT_FALSE(engine->copyTrack(2).has_value());
    EXPECT_FALSE(engine->copyTrack(255).has_value());

    // Starts from a valid steps copy and changes nothing but the kind, so the refusal can come
    // from no other rule.
    auto copy = *makeEditEngine()->copyTrack(1);
    copy.kind = 2;
    const auto before = stateOf(*engine);
    EXPECT_FALSE(engine->canPasteTrackCopy(copy));
    EXPECT_FALSE(engine->pasteTrackCopy(copy, callbackLock, true));
    EXPECT_EQ(stateOf(*engine), before);
}

TEST_F(TrackEngineTrackCopyTest, ACopyIsRefusedByATrackOfTheOtherKindBothWays)
{
    auto sample = makeEditEngine();
    sample->switchToSampleTrack();
    // Both kinds are tried because the track kind has to match even when the copy carries no
    // steps.
    for (const std::uint8_t kind : {0, 1})
    {
        const auto fromInstrument = engine->copyTrack(kind);
        const auto fromSample = sample->copyTrack(kind);
        ASSERT_TRUE(fromInstrument && fromSample);
        EXPECT_EQ(fromSample->trackKind, 1);
        EXPECT_FALSE(sample->canPasteTrackCopy(*fromInstrument));
        EXPECT_FALSE(sample->pasteTrackCopy(*fromInstrument, callbackLock, true));
        EXPECT_FALSE(engine->canPasteTrackCopy(*fromSample));
        EXPECT_FALSE(engine->pasteTrackCopy(*fromSample, callbackLock, true));
    }
}

// One row per compatibility rule, each breaking it by one value on a copy that otherwise fits; rows
// marked accepted sit on the edge of a rule. A refused copy changes nothing.
TEST_F(TrackEngineTrackCopyTest, ACopyOutsideTheRulesIsRefusedBeforeAnythingChanges)
{
    auto sample = makeEditEngine();
    sample->switchToSampleTrack();
    fill(*engine, 40);

    struct Case
    {
        std::string name;
        bool sampleTrack;
        std::function<void(TrackCopy&)> edit;
        bool accepted;
    };
    // The leading number of a name groups rows by rule. A sample length is split into length and
    // lengthSub, with 100 sub units to one length unit: 5000 and 99 make 500099 and fit, while
    // 10000 and 1 make 1000001 and pass the one step limit of 1000000. An instrument takes 20000
    // but not 10001, and no sub digits. The last row shows that bad step data is ignored when the
    // kind is 0.
    const std::vector<Case> cases = {
        {"1 kind", false, [](TrackCopy& c) { c.kind = 3; }, false},
        {"1 track kind", false, [](TrackCopy& c) { c.trackKind = 1; }, false},
        {"2 note", false, [](TrackCopy& c) { c.note = 128; }, false},
        {"2 invalid length", false, [](TrackCopy& c) { c.length = 10001; }, false},
        {"2 negative length", false, [](TrackCopy& c) { c.length = -10000; }, false},
        {"2 long instrument note", false, [](TrackCopy& c) { c.length = 20000; }, true},
        {"2 long sample note", true, [](TrackCopy& c) { c.length = 20000; }, false},
        {"3 sub digits", true, [](TrackCopy& c) { c.length = 5000, c.lengthSub = 100; }, false},
        {"3 sample sub digits", true, [](TrackCopy& c) { c.length = 5000, c.lengthSub = 99; }, true},
        {"3 past one step", true, [](TrackCopy& c) { c.length = 10000, c.lengthSub = 1; }, false},
        {"3 instrument sub digits", false, [](TrackCopy& c) { c.length = 5000, c.lengthSub = 1; }, false},
        {"4 ladder top", false, [](TrackCopy& c) { c.lengthSync = 30; }, true},
        {"4 past the ladder", false, [](TrackCopy& c) { c.lengthSync = 31; }, false},
        {"4 below free", false, [](TrackCopy& c) { c.lengthSync = -2; }, false},
        {"4 sample presets", true, [](TrackCopy& c) { c.lengthSync = 2147483645; }, true},
        {"4 past the presets", true, [](TrackCopy& c) { c.lengthSync = 2147483646; }, false},
        {"5 velocity", false, [](TrackCopy& c) { c.velocity = 0; }, false},
        {"5 probability", false, [](TrackCopy& c) { c.probability = 101; }, false},
        {"5 start", true, [](TrackCopy& c) { c.start = 1000001; }, false},
        {"6 sample start sync", true, [](TrackCopy& c) { c.startSync = -2; }, false},
        {"6 sample fade", true, [](TrackCopy& c) { c.fadeOut = 10001; }, false},
        {"6 instrument start sync", false, [](TrackCopy& c) { c.startSync = 0; }, false},
        {"6 instrument fade", false, [](TrackCopy& c) { c.fadeIn = 1; }, false},
        {"7 low cut", false, [](TrackCopy& c) { c.lowCut = 19; }, false},
        {"7 high cut", false, [](TrackCopy& c) { c.highCut = 20001; }, false},
        {"8 note mode", false, [](TrackCopy& c) { c.notePlaybackMode = 3; }, false},
        {"8 slide on a sample track", true, [](TrackCopy& c) { c.notePlaybackMode = 2; }, false},
        {"9 sample playback mode", true, [](TrackCopy& c) { c.samplePlaybackMode = 4; }, false},
        {"10 step note", false, [](TrackCopy& c) { c.steps[200].note = 128; }, false},
        {"10 step fade on instrument", false, [](TrackCopy& c) { c.steps[3].fadeIn = 1; }, false},
        {"10 step sync without length", false, [](TrackCopy& c) { c.steps[255].lengthSync = 1; }, false},
        {"10 trackParams ignores steps", false, [](TrackCopy& c) { c.kind = 0, c.steps[200].note = 128; },
         true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto& track = c.sampleTrack ? *sample : *engine;
        auto copy = *makeEditEngine()->copyTrack(1);
        // The copy comes from an instrument engine, so its track kind is set to the target's
        // first. The row's edit runs last and can overwrite this, as the track kind row does.
        copy.trackKind = c.sampleTrack ? 1 : 0;
        copy.note = 50;
        c.edit(copy);
        // Read anew for each row, because an accepted row really changes the shared track and the
        // next row starts from that result.
        const auto before = stateOf(track);
        EXPECT_EQ(track.canPasteTrackCopy(copy), c.accepted);
        // A paste that changes nothing also reports false, so an accepted row must differ from
        // what earlier accepted rows left on the track, not just pass the rules.
        EXPECT_EQ(track.pasteTrackCopy(copy, callbackLock, true), c.accepted);
        if (!c.accepted)
            EXPECT_EQ(stateOf(track), before);
    }
}

//==============================================================================
TEST_F(TrackEngineTrackCopyTest, TrackParamsChangeTheTrackValuesAndNoteModeAndNothingElse)
{
    auto source = makeEditEngine();
    ASSERT_TRUE(source->setTrackNote(72));
    ASSERT_TRUE(source->setTrackVelocity(33));
    ASSERT_TRUE(source->setTrackLengthSync(12));
    ASSERT_TRUE(source->setTrackCutHz(1, 5000));
    ASSERT_TRUE(source->setNotePlaybackMode(2));
    // These steps differ from the target's {0, 2, 6}, so they would show up there if a copy of
    // kind 0 carried them along.
    source->setEnabledStepMask(stepsOf({1, 3}));
    const auto copy = source->copyTrack(0);
    ASSERT_TRUE(copy.has_value());

    fill(*engine, 40);
    // Pattern length, step speed and playback mode are no part of TrackState, so they get distinct
    // values here and are checked one by one after the paste.
    ASSERT_TRUE(engine->setPatternLength(48));
    ASSERT_TRUE(engine->setStepSpeed(12));
    ASSERT_TRUE(engine->setPlaybackMode(3, callbackLock));
    auto before = stateOf(*engine);

    EXPECT_TRUE(engine->canPasteTrackCopy(*copy));
    EXPECT_TRUE(engine->pasteTrackCopy(*copy, callbackLock, true));
    const auto after = stateOf(*engine);
    EXPECT_EQ(after.model.trackValues(), access.model().trackValues());
    EXPECT_EQ(engine->getTrackNote(), 72u);
    EXPECT_EQ(engine->getTrackVelocity(), 33u);
    EXPECT_EQ(engine->getTrackLengthSync(), 12);
    EXPECT_EQ(engine->getTrackCutHz(1), 5000u);
    EXPECT_EQ(after.notePlaybackMode, 2);
    // Reads the published pattern rather than the model, which proves the new note reached what
    // the audio thread plays.
    EXPECT_EQ(after.published.note, 72);

    // Everything but the track values and the note mode is as it was.
    before.model = after.model;
    before.notePlaybackMode = after.notePlaybackMode;
    before.published = after.published;
    // With model, note mode and published pattern levelled above, this still compares the enabled
    // mask, the locks, the lock edit step and the capture step. The lines after it cover the steps
    // inside the levelled members.
    EXPECT_EQ(after, before);
    EXPECT_EQ(after.published.enabledSteps, stepsOf({0, 2, 6}));
    // Step 9 is disabled but keeps its override of 40, so the paste must not drop overrides of
    // steps that are off.
    EXPECT_EQ(after.model.stepNoteOverride(9), 40u);
    EXPECT_EQ(engine->getPatternLength(), 48);
    EXPECT_EQ(engine->getStepSpeed(), 12);
    EXPECT_EQ(engine->getPlaybackMode(), 3);

    // The same copy again would change nothing.
    EXPECT_FALSE(engine->pasteTrackCopy(*copy, callbackLock, true));
}

TEST_F(TrackEngineTrackCopyTest, StepsBecomeTheCopysWhileTheTargetKeepsItsLocks)
{
    auto source = makeEditEngine();
    source->setEnabledStepMask(stepsOf({1, 4, 250}));
    TrackStepModel::StepValues values{};
    values.fill(64);
    ASSERT_TRUE(source->setStepsValues(StepParameterKind::note, stepsOf({4}), values, callbackLock));
    ASSERT_TRUE(source->setStepsLengthSync(stepsOf({250}), 30));
    const auto copy = source->copyTrack(1);
    ASSERT_TRUE(copy.has_value());

    fill(*engine, 40);
    const auto locksBefore = stateOf(*engine).locks;
    const auto counter = access.patternCounter();
    EXPECT_TRUE(engine->pasteTrackCopy(*copy, callbackLock, true));

    const auto after = stateOf(*engine);
    EXPECT_EQ(after.enabled, stepsOf({1, 4, 250}));
    EXPECT_EQ(after.locks, locksBefore);
    // The locks stay on steps 2 and 6 although the paste disabled both, since locks do not follow
    // the enabled mask.
    EXPECT_EQ(engine->getParameterLockedStepMask(), stepsOf({2, 6}));
    EXPECT_TRUE(engine->copyTrack(1)->steps == copy->steps);
    // The target had overrides on 2, 6 and 9. None of them remains, so pasted steps replace the
    // old ones instead of merging with them.
    EXPECT_EQ(after.model.overriddenStepMask(), stepsOf({4, 250}));
    // The target had mode 1 from fill. A steps copy brings the track values and note mode as well,
    // so the source's mode 0 wins.
    EXPECT_EQ(after.notePlaybackMode, 0);
    // The model's snapshot does not carry the enabled mask, which the engine keeps apart, so the
    // mask is filled in before comparing with what was published.
    auto expected = after.model.makeSnapshot();
    expected.enabledSteps = stepsOf({1, 4, 250});
    EXPECT_EQ(after.published, expected);
    EXPECT_GT(access.patternCounter(), counter);
}

TEST_F(TrackEngineTrackCopyTest, APasteIntoItsUnchangedSourceReportsFalse)
{
    fill(*engine, 40);
    for (const std::uint8_t kind : {0, 1})
    {
        const auto copy = engine->copyTrack(kind);
        ASSERT_TRUE(copy.has_value());
        const auto counter = access.patternCounter();
        EXPECT_FALSE(engine->pasteTrackCopy(*copy, callbackLock, true));
        // An unchanged counter shows that the paste returned before publishing, not merely that it
        // published an equal pattern.
        EXPECT_EQ(access.patternCounter(), counter);
    }
    // A steps copy sees a changed step the track values do not.
    const auto values = *engine->copyTrack(0);
    const auto steps = *engine->copyTrack(1);
    // Step 100 was off when both copies were taken. The kind 0 copy has no steps to compare and
    // finds no difference, while the kind 1 copy finds one and turns the step off again.
    engine->setStepEnabled(100, true);
    EXPECT_FALSE(engine->pasteTrackCopy(values, callbackLock, true));
    EXPECT_TRUE(engine->pasteTrackCopy(steps, callbackLock, true));
    EXPECT_FALSE(engine->isStepEnabled(100));
}

TEST_F(TrackEngineTrackCopyTest, SlideTravelsBetweenInstrumentTracksOnly)
{
    ASSERT_TRUE(engine->setNotePlaybackMode(2));
    const auto copy = engine->copyTrack(0);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->notePlaybackMode, 2);

    auto target = makeEditEngine();
    EXPECT_TRUE(target->pasteTrackCopy(*copy, callbackLock, true));
    EXPECT_EQ(target->getNotePlaybackMode(), 2);

    // A sample track plays a stored slide as retrigger, and so copies it.
    target->switchToSampleTrack();
    TrackEngineEditTestAccess(*target).setStoredNotePlaybackMode(2);
    // The copy takes the mode the track plays, not the stored 2. A raw 2 would be refused by every
    // sample track, because slide is outside the rules there, and the track could not even take
    // back its own copy.
    EXPECT_EQ(target->copyTrack(0)->notePlaybackMode, 0);
}

TEST_F(TrackEngineTrackCopyTest, SampleTrackValuesTravelWithTheCopy)
{
    auto source = makeEditEngine();
    source->switchToSampleTrack();
    ASSERT_TRUE(source->setTrackLengthFine(512345));
    ASSERT_TRUE(source->setTrackStartMillionths(250000));
    ASSERT_TRUE(source->setTrackStartSync(3));
    ASSERT_TRUE(source->setTrackFade(StepParameterKind::fadeOut, 700));
    ASSERT_TRUE(source->setSamplePlaybackMode(2));
    TrackStepModel::StepValues values{};
    values.fill(300000);
    ASSERT_TRUE(source->setStepsValues(StepParameterKind::start, stepsOf({5}), values, callbackLock));
    ASSERT_TRUE(source->setStepsStartSync(stepsOf({5}), 7));
    ASSERT_TRUE(source->setStepsSamplePlaybackMode(stepsOf({5}), 3));
    const auto copy = source->copyTrack(1);
    ASSERT_TRUE(copy.has_value());
    // The fine length 512345 is split by 100: 5123 goes to length and the remaining 45 to
    // lengthSub. Dropping the remainder would paste back 512300.
    EXPECT_EQ(copy->length, 5123);
    EXPECT_EQ(copy->lengthSub, 45);

    auto target = makeEditEngine();
    target->switchToSampleTrack();
    EXPECT_TRUE(target->pasteTrackCopy(*copy, callbackLock, false));
    // Compares the whole model, so the track values and the overrides of step 5 both have to
    // survive the split and the join of the length.
    EXPECT_EQ(TrackEngineEditTestAccess(*target).model(), TrackEngineEditTestAccess(*source).model());
    EXPECT_FALSE(target->pasteTrackCopy(*copy, callbackLock, false));
}

TEST_F(TrackEngineTrackCopyTest, APasteWithoutAFreeSlotChangesNothing)
{
    fill(*engine, 40);
    auto source = makeEditEngine();
    // The copy differs from the target in its steps, so the false below comes from the pinned
    // slots and not from a paste with nothing to do.
    source->setEnabledStepMask(stepsOf({3}));
    const auto copy = *source->copyTrack(1);
    const auto before = stateOf(*engine);
    {
        const SlotPinner pinned(*engine, true, false);
        EXPECT_FALSE(engine->pasteTrackCopy(copy, callbackLock, true));
    }
    EXPECT_EQ(stateOf(*engine), before);
    // The pinner's scope has ended and its thread is joined, so the same paste now finds a slot
    // and goes through.
    EXPECT_TRUE(engine->pasteTrackCopy(copy, callbackLock, true));
}

//==============================================================================
TEST_F(TrackEngineTrackCopyTest, EachScopeClearsItsOwnPartOfTheTrack)
{
    struct Case
    {
        std::uint8_t scope;
        bool enabledCleared;
        bool overridesCleared;
        bool locksCleared;
    };
    // Scope 0 clears enabled steps, overrides and locks, scope 1 the overrides alone, and scope 2
    // the locks alone. Each starts from a newly filled track, so each has something to clear.
    for (const auto& c :
         {Case{0, true, true, true}, Case{1, false, true, false}, Case{2, false, false, true}})
    {
        SCOPED_TRACE(int(c.scope));
        auto track = makeEditEngine();
        fill(*track, 40);
        const auto before = stateOf(*track);
        EXPECT_TRUE(track->clearTrackParams(c.scope, callbackLock));
        const auto after = stateOf(*track);
        EXPECT_EQ(after.enabled.isEmpty(), c.enabledCleared);
        EXPECT_EQ(after.published.enabledSteps, after.enabled);
        EXPECT_EQ(track->getOverriddenStepMask().isEmpty(), c.overridesCleared);
        EXPECT_EQ(track->getParameterLockedStepMask().isEmpty(), c.locksCleared);
        EXPECT_EQ(after.model.trackValues(), before.model.trackValues());
        EXPECT_EQ(after.notePlaybackMode, before.notePlaybackMode);
        // Rebuilds the expected pattern from the cleared model and mask, so a clear that edits the
        // model without publishing it would fail here.
        auto published = after.model.makeSnapshot();
        published.enabledSteps = after.enabled;
        EXPECT_EQ(after.published, published);
        // The parameters keep their baselines.
        EXPECT_TRUE(after.locks.contains("baseline=\"0.5\""));
        // Cleared once, there is nothing left to clear.
        EXPECT_FALSE(track->clearTrackParams(c.scope, callbackLock));
    }
    EXPECT_FALSE(engine->clearTrackParams(3, callbackLock));
}

TEST_F(TrackEngineTrackCopyTest, ClearingReportsWhetherThereWasAnythingToClear)
{
    // Enabled steps alone are nothing to clear for scopes 2 and 1, which is why both report false.
    // Scope 0 comes last because it empties the mask the other two are tested against.
    engine->setEnabledStepMask(stepsOf({4, 8}));
    EXPECT_FALSE(engine->clearTrackParams(2, callbackLock));
    EXPECT_FALSE(engine->clearTrackParams(1, callbackLock));
    EXPECT_TRUE(engine->clearTrackParams(0, callbackLock));
    EXPECT_TRUE(engine->getEnabledStepMask().isEmpty());
    EXPECT_TRUE(access.currentPattern().enabledSteps.isEmpty());
    EXPECT_FALSE(engine->clearTrackParams(0, callbackLock));
}

TEST_F(TrackEngineTrackCopyTest, ClearingEverythingEndsTheEditorsRecordingAndClearingLocksDoesNot)
{
    struct Case
    {
        std::uint8_t scope;
        // A result of -1 means that no step is being captured any more, while 7 means that the
        // step set below is still active.
        std::int32_t captureAfter;
    };
    for (const auto& c : {Case{0, -1}, Case{2, 7}, Case{1, 7}})
    {
        SCOPED_TRACE(int(c.scope));
        auto track = makeEditEngine();
        fill(*track, 40);
        track->setLockEditStep(7);
        EXPECT_TRUE(track->clearTrackParams(c.scope, callbackLock));
        EXPECT_EQ(track->getLockEditStep(), c.captureAfter);
        // The runtime keeps its own capture state, so it is checked next to the engine's value.
        // The two must not drift apart.
        EXPECT_EQ(static_cast<std::int32_t>(track->getRuntime().getParameterCaptureState()), c.captureAfter);
    }
}

TEST_F(TrackEngineTrackCopyTest, AMountedEditorSessionRefusesClearsThatTouchLocks)
{
    for (const std::uint8_t scope : {0, 2, 1})
    {
        SCOPED_TRACE(int(scope));
        auto track = makeEditEngine();
        fill(*track, 40);
        const auto before = stateOf(*track);
        HostedPluginRuntimeTestAccess::setEditorSessionMounted(track->getRuntime(), true);
        // Scope 1 touches overrides only and still works with the editor mounted. Scopes 0 and 2
        // would remove locks and are refused.
        EXPECT_EQ(track->clearTrackParams(scope, callbackLock), scope == 1);
        if (scope != 1)
            EXPECT_EQ(stateOf(*track), before);
        HostedPluginRuntimeTestAccess::setEditorSessionMounted(track->getRuntime(), false);
    }
}

TEST_F(TrackEngineTrackCopyTest, AClearIsRefusedWhileAChildOperationOrAnotherLockEditRuns)
{
    fill(*engine, 40);
    const auto before = stateOf(*engine);
    for (const std::uint8_t scope : {0, 1, 2})
    {
        // The two flags are raised one at a time, so each has to block a clear by itself, and for
        // scope 1 as well, unlike a mounted editor.
        access.setBusy(true);
        EXPECT_FALSE(engine->clearTrackParams(scope, callbackLock));
        access.setBusy(false);
        access.setLockEditInProgress(true);
        EXPECT_FALSE(engine->clearTrackParams(scope, callbackLock));
        access.setLockEditInProgress(false);
    }
    EXPECT_EQ(stateOf(*engine), before);
    EXPECT_TRUE(engine->clearTrackParams(0, callbackLock));
    // A finished clear must not leave the lock edit marked as running, or later edits would stay
    // blocked.
    EXPECT_FALSE(engine->isParamsEditBlocked(0));
}

// A clear changes the live model and lock store before it knows whether it can publish: when it cannot,
// the track is put back exactly, the capture step included.
TEST_F(TrackEngineTrackCopyTest, AClearThatCannotCommitLosesNothing)
{
    struct Case
    {
        std::uint8_t scope;
        bool pinPatterns;
        bool pinBindings;
    };
    // Pins only what the scope has to publish: clearing overrides needs a pattern slot, clearing
    // locks a binding slot, and scope 0 needs both, so lacking either one must stop it.
    for (const auto& c :
         {Case{0, true, false}, Case{0, false, true}, Case{1, true, false}, Case{2, false, true}})
    {
        SCOPED_TRACE(std::to_string(c.scope) + (c.pinPatterns ? " patterns" : " bindings"));
        auto track = makeEditEngine();
        fill(*track, 40);
        // Scope 0 would reset this to -1, so a rollback that forgets the capture step is caught.
        track->setLockEditStep(7);
        const auto before = stateOf(*track);
        {
            const SlotPinner pinned(*track, c.pinPatterns, c.pinBindings);
            EXPECT_FALSE(track->clearTrackParams(c.scope, callbackLock));
            // Checked while the pins are still held, so putting the track back must work without
            // any free slot.
            EXPECT_EQ(stateOf(*track), before);
        }
        EXPECT_FALSE(track->isParamsEditBlocked(0));
        EXPECT_TRUE(track->clearTrackParams(c.scope, callbackLock));
    }
}

TEST_F(TrackEngineTrackCopyTest, AClearWhoseChildChangedMeanwhileLosesNothing)
{
    // These are the two scopes that clear locks, which is why a change of child matters to them.
    for (const std::uint8_t scope : {0, 2})
    {
        SCOPED_TRACE(int(scope));
        auto track = makeEditEngine();
        fill(*track, 40);
        track->setLockEditStep(7);
        const auto before = stateOf(*track);

        // The audio thread is inside a block: the clear prepares its slots and waits for the callback
        // lock, holding the model lock meanwhile. Then another child is installed.
        TrackCopyTestAccess copyAccess(*track);
        std::atomic<bool> inBlock{false};
        std::atomic<bool> installed{false};
        std::thread audio(
            [&]
            {
                // Held until the thread function returns, so the install count changes while the
                // clear is still waiting and cannot commit first.
                const juce::ScopedLock block(callbackLock);
                inBlock = true;
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                // Looks for 100 failed tries in a row, about 1 ms apart, as the sign that the
                // clear holds the model lock and is waiting. Forty failures followed by a success
                // start again at 0, so brief holds do not count. The deadline of 10 seconds keeps
                // the test from hanging if that never happens.
                for (int held = 0; held < 100 && std::chrono::steady_clock::now() < deadline;)
                {
                    if (copyAccess.modelLock().tryEnter())
                    {
                        // Given back at once, because keeping it would stop the clear from ever
                        // reaching its wait.
                        copyAccess.modelLock().exit();
                        held = 0;
                    }
                    else
                        ++held;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                TrackEngineEditTestAccess(*track).bumpChildInstallCount();
                installed = true;
            });
        // The clear may start only when the other thread owns the callback lock, otherwise it
        // could commit before the child changes.
        while (!inBlock)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(track->clearTrackParams(scope, callbackLock));
        // Joined before the state is read and before the locals that the lambda captured by
        // reference go out of scope.
        audio.join();
        EXPECT_TRUE(installed);
        EXPECT_EQ(stateOf(*track), before);
        EXPECT_TRUE(track->clearTrackParams(scope, callbackLock));
    }
}

//==============================================================================
TEST_F(TrackEngineTrackCopyTest, AnImageOfLocksMustListExactlyTheIdsItUses)
{
    TrackCopyTestAccess copyAccess(*engine);
    // Builds a new image for each call, so one row's edit cannot leak into the next. The id level
    // is used on steps 3 and 9 but listed once, and its values 1 and 0 sit on both ends of the
    // accepted range.
    const auto valid = [&]
    {
        TrackParamsImage image;
        image.scope = 2;
        image.locks[3] = {{"cutoff", 0.25f}, {"level", 1.0f}};
        image.locks[9] = {{"level", 0.0f}};
        image.parameterIds = {"cutoff", "level"};
        return image;
    };
    struct Case
    {
        std::string name;
        std::function<void(TrackParamsImage&)> edit;
        bool valid;
    };
    // Which checks apply depends on the scope: a foreign track kind passes with scope 2 but not
    // with scope 0, and the velocity of 0 is tested with scope 1, where step values count.
    const std::vector<Case> cases = {
        {"as made", [](TrackParamsImage&) {}, true},
        {"unknown scope", [](TrackParamsImage& i) { i.scope = 3; }, false},
        {"an empty id", [](TrackParamsImage& i) { i.parameterIds.push_back(""); }, false},
        {"an id listed twice", [](TrackParamsImage& i) { i.parameterIds.push_back("level"); }, false},
        {"an unused id", [](TrackParamsImage& i) { i.parameterIds.push_back("tone"); }, false},
        {"an unlisted id", [](TrackParamsImage& i) { i.parameterIds = {"level"}; }, false},
        {"a value above 1", [](TrackParamsImage& i) { i.locks[9][0].value = 1.01f; }, false},
        {"a value not finite", [](TrackParamsImage& i) { i.locks[9][0].value = std::nanf(""); }, false},
        {"an id twice in a step",
         [](TrackParamsImage& i) {
             i.locks[9].push_back({"level", 0.5f});
         },
         false},
        {"another track kind for locks only", [](TrackParamsImage& i) { i.trackKind = 1; }, true},
        {"another track kind with values", [](TrackParamsImage& i) { i.scope = 0, i.trackKind = 1; }, false},
        {"a step value out of range", [](TrackParamsImage& i) { i.scope = 1, i.steps[4].velocity = 0; },
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto image = valid();
        c.edit(image);
        EXPECT_EQ(copyAccess.isImageValid(image), c.valid);
    }

    // Locks are only applied to the child they were taken from: without one they are not.
    EXPECT_FALSE(copyAccess.canApplyImage(valid()));
    auto withoutLocks = valid();
    // The id list has to be emptied together with the locks, since an id that no lock uses makes
    // the image invalid.
    withoutLocks.locks = {};
    withoutLocks.parameterIds.clear();
    EXPECT_TRUE(copyAccess.canApplyImage(withoutLocks));

    // A captured image is valid, its ids sorted and distinct.
    access.restoreLocks(
        "<PARAMETER_LOCKS><PARAMETER id=\"b\" baseline=\"0.5\"><LOCK step=\"1\" value=\"0.1\"/>"
        "</PARAMETER><PARAMETER id=\"a\" baseline=\"0.5\"><LOCK step=\"1\" value=\"0.2\"/>"
        "<LOCK step=\"5\" value=\"0.3\"/></PARAMETER></PARAMETER_LOCKS>");
    const auto captured = copyAccess.captureImage(0);
    // The locks were restored with b before a, and a is locked on two steps. The image still lists
    // a first and only once.
    EXPECT_EQ(captured.parameterIds, (std::vector<juce::String>{"a", "b"}));
    EXPECT_TRUE(copyAccess.isImageValid(captured));
}

} // namespace
} // namespace velkora
