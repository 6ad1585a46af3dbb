// The step, page and track clipboards: one table of what each copy, paste and clear does to a small
// three-track project (and whether it is one undo step), then the step clipboard's tie to its source
// runtime and the refusals while another thread authors.
#include "engine/track/TrackEngine.h"
#include "processor/frame/PluginProcessor.h"
#include "support/ProcessorTrackListSupport.h"
#include "support/TrackEngineEditTestAccess.h"
#include "support/StepMaskBuilders.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace velkora
{
namespace
{

// The first three values are the scopes passed to copyStep, clearStep and clearTrack, and the two
// below are the kinds passed to copyTrack. All are plain bytes and their values overlap (all and
// paramsKind are both 0), so the compiler won't notice one set used in place of the other. The
// smallest values outside the sets, scope 3 and kind 2, serve as the refused ones in the table.
constexpr std::uint8_t all = 0, internal = 1, synth = 2;
constexpr std::uint8_t paramsKind = 0, stepsKind = 1;

using velkora::fixtures::stepRange;

// What a clipboard operation may change of one track.
struct TrackView
{
    // Held by value, so a view taken before an operation keeps the old contents while the engine
    // changes.
    TrackCopy copy; // kind steps: track values, enabled steps, every step's overrides
    // The track's parameter locks as one line of XML, empty when there is no XML to write. They
    // are kept beside the copy because page and track pastes are expected to leave them alone.
    juce::String locks;
    int patternLength = 0;
};

// Three tracks. Track 0 (instrument, 64 steps): step 3 enabled with note 40 and a "cutoff" lock, step 35
// enabled with velocity 90, step 40 only a note of 50. Track 1 (instrument, 32 steps, note 70): a
// "cutoff" lock on step 2, step 20 enabled. Track 2 is a sample track with step 1 enabled.
struct Project
{
    // Declared before the processor: members are destroyed in reverse order, so JUCE is still
    // initialised while the processor is torn down.
    const juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<PluginProcessor> processor = std::make_unique<PluginProcessor>();

    // The checks here are EXPECT and not ASSERT, since GoogleTest's fatal assertions return from
    // the function and cannot be used in a constructor. A failed step is therefore reported, but
    // the rest of the project is still built.
    Project()
    {
        auto& p = *processor;
        // A processor starts with one track, so two appended ones give the three that Views and
        // the cases count on.
        EXPECT_EQ(appendTracks(p, 2).size(), 2u);
        engine(2).switchToSampleTrack();

        // Pages are 32 steps long, so 64 steps give this track a page 1 (steps 32 to 63), which
        // holds steps 35 and 40. Track 1 keeps its 32 steps and has page 0 only.
        EXPECT_TRUE(p.setPatternLength(0, 64));
        p.setStepEnabled(0, 3, true);
        p.setStepEnabled(0, 35, true);
        EXPECT_TRUE(p.setStepParameter(0, StepParameterKind::note, stepsOf({3}), 40));
        EXPECT_TRUE(p.setStepParameter(0, StepParameterKind::velocity, stepsOf({35}), 90));
        // An override on a step that is not enabled: it shows whether an operation treats the
        // overrides apart from the enabled bits.
        EXPECT_TRUE(p.setStepParameter(0, StepParameterKind::note, stepsOf({40}), 50));
        lock(0, 3, 0.25f);

        // Differs from track 0's note of 60, so a paste of track values shows in either direction.
        EXPECT_TRUE(p.setTrackNote(1, 70));
        p.setStepEnabled(1, 20, true);
        lock(1, 2, 0.75f);

        p.setStepEnabled(2, 1, true);
    }

    // Looks the runtime up at each call, so the index refers to the track list of that moment.
    // After a removal, engine(0) is a different track than before it.
    TrackEngine& engine(int track) const { return *processor->getTrackRuntime(track)->engine; }

    // A lock of the child parameter "cutoff" as a saved state brings it: the track has no child that
    // could map the parameter, so the lock is kept by its id alone.
    void lock(int track, int step, float value) const
    {
        // For lock(0, 3, 0.25f) the inner element reads LOCK step="3" value="0.25". The baseline
        // of 0.5 differs from both values the project locks.
        TrackEngineEditTestAccess(engine(track))
            .restoreLocks("<PARAMETER_LOCKS><PARAMETER id=\"cutoff\" baseline=\"0.5\"><LOCK step=\"" +
                          juce::String(step) + "\" value=\"" + juce::String(value) +
                          "\"/></PARAMETER></PARAMETER_LOCKS>");
        // Without this check a lock that was not restored would let the cases that expect no lock,
        // or an unchanged one, pass for the wrong reason.
        EXPECT_TRUE(engine(track).getParameterLockedStepMask().contains(step));
    }

    // Reads everything from the engine and not through the clipboards under test, so taking a view
    // does not disturb what they hold.
    TrackView view(int track) const
    {
        auto& e = engine(track);
        const auto xml = TrackEngineEditTestAccess(e).locks().createXml();
        return {*e.copyTrack(stepsKind),
                xml != nullptr ? xml->toString(juce::XmlElement::TextFormat().singleLine()) : juce::String(),
                e.getPatternLength()};
    }

    // The internal scope leaves out the enabled bit and the locks: a step that is enabled and
    // locked but has no overrides compares equal to StepOverrideValues{}.
    StepOverrideValues overrides(int track, int step) const
    {
        return *engine(track).copyStepParams(step, internal);
    }

    // Only the growth of this number matters to the cases, as building the project may already
    // have left entries in the history.
    std::size_t entryCount() const { return processor->getHistory().census().entryIds.size(); }
};

using Views = std::array<TrackView, 3>;

// One row of the table. The test runs arrange, takes the views and the entry count, runs act, and
// then verify. The return value and the undo entry are checked separately because they do not
// always agree: a step pasted onto itself returns true without an entry, while a page pasted onto
// itself returns false.
struct ClipboardCase
{
    std::string name;
    // Runs before the views and the entry count are taken, so its own edits, such as a new pattern
    // length, count as neither a change nor an undo step.
    std::function<void(Project&)> arrange;
    std::function<bool(PluginProcessor&)> act;
    bool result;
    bool entry; // one undo step
    // Gets the project after the operation and the views of all three tracks from just before it.
    std::function<void(Project&, const Views& before)> verify;
};

// Of the track values only the note is compared. A case that needs another one unchanged has to
// check it itself.
void expectSameTrack(const TrackView& after, const TrackView& before)
{
    EXPECT_EQ(after.copy.enabledSteps, before.copy.enabledSteps);
    EXPECT_TRUE(after.copy.steps == before.copy.steps);
    EXPECT_EQ(after.copy.note, before.copy.note);
    EXPECT_EQ(after.locks, before.locks);
    EXPECT_EQ(after.patternLength, before.patternLength);
}

// Bit 0 of the enabled bits and entry 0 of the steps both mean the first step of whichever page
// the image is pasted into. In page 2 that is step 2 * 32 + 0 = 64.
TrackPageImage pageWithFirstStepEnabled()
{
    TrackPageImage image;
    image.enabledBits = 1u;
    image.steps[0].velocity = 64u;
    return image;
}

std::vector<ClipboardCase> clipboardCases()
{
    using P = PluginProcessor;
    // For the cases that need nothing beyond the project as it is built.
    const auto nothing = [](Project&) {};
    return {
        {"a step copied whole pastes onto another step of its track",
         [](Project& p) { ASSERT_TRUE(p.processor->copyStep(0, 3, all)); },
         [](P& p) { return p.pasteStep(0, 9); }, true, true,
         [](Project& p, const Views&)
         {
             EXPECT_EQ(*p.engine(0).copyStepParams(9, all), *p.engine(0).copyStepParams(3, all));
             EXPECT_TRUE(p.processor->isStepEnabled(0, 9));
             // Step 9 starts out disabled, without overrides or locks, so the note, the enabled
             // bit and the lock found there can only have come from step 3.
             EXPECT_EQ(p.overrides(0, 9).note, 40u);
             EXPECT_TRUE(p.processor->getParameterLockedSteps(0).contains(9));
         }},
        {"the step clipboard pastes into no other track",
         [](Project& p) { ASSERT_TRUE(p.processor->copyStep(0, 3, all)); },
         [](P& p) { return p.pasteStep(1, 9); }, false, false,
         [](Project& p, const Views& before)
         {
             // Whether a paste is possible is asked per track: the same clipboard answers no for
             // track 1 and yes for track 0, where the copy was made.
             EXPECT_FALSE(p.processor->getStepClipboardState(1).pasteable);
             const auto own = p.processor->getStepClipboardState(0);
             EXPECT_TRUE(own.pasteable);
             EXPECT_EQ(own.scope, all);
             expectSameTrack(p.view(1), before[1]);
         }},
        {"a synth copy pastes the locks only",
         [](Project& p) { ASSERT_TRUE(p.processor->copyStep(0, 3, synth)); },
         [](P& p) { return p.pasteStep(0, 9); }, true, true,
         [](Project& p, const Views&)
         {
             EXPECT_EQ(p.processor->getStepClipboardState(0).scope, synth);
             EXPECT_TRUE(p.processor->getParameterLockedSteps(0).contains(9));
             // Step 3 is enabled and has a note of 40, but neither belongs to the synth scope, so
             // step 9 gets the lock alone.
             EXPECT_FALSE(p.processor->isStepEnabled(0, 9));
             EXPECT_EQ(p.overrides(0, 9), StepOverrideValues{});
         }},
        {"a step pasted onto itself is no edit",
         [](Project& p) { ASSERT_TRUE(p.processor->copyStep(0, 3, all)); },
         [](P& p) { return p.pasteStep(0, 3); }, true, false,
         [](Project& p, const Views& before) { expectSameTrack(p.view(0), before[0]); }},
        {"an internal clear of a step without overrides is no edit", nothing,
         [](P& p) { return p.clearStep(0, 5, internal); }, true, false,
         [](Project& p, const Views& before) { expectSameTrack(p.view(0), before[0]); }},
        {"a synth clear of a step without locks is no edit", nothing,
         [](P& p) { return p.clearStep(0, 35, synth); }, true, false,
         [](Project& p, const Views& before) { expectSameTrack(p.view(0), before[0]); }},
        {"a synth clear removes the locks and keeps the overrides", nothing,
         [](P& p) { return p.clearStep(0, 3, synth); }, true, true,
         [](Project& p, const Views&)
         {
             EXPECT_FALSE(p.processor->getParameterLockedSteps(0).contains(3));
             EXPECT_TRUE(p.processor->isStepEnabled(0, 3));
             EXPECT_EQ(p.overrides(0, 3).note, 40u);
         }},
        {"an internal clear removes the overrides and keeps the enabled bit and locks", nothing,
         [](P& p) { return p.clearStep(0, 3, internal); }, true, true,
         [](Project& p, const Views&)
         {
             EXPECT_EQ(p.overrides(0, 3), StepOverrideValues{});
             EXPECT_TRUE(p.processor->isStepEnabled(0, 3));
             EXPECT_TRUE(p.processor->getParameterLockedSteps(0).contains(3));
         }},
        {"a whole clear of a step that is only enabled is an edit", nothing,
         [](P& p) { return p.clearStep(1, 20, all); }, true, true,
         [](Project& p, const Views&) { EXPECT_FALSE(p.processor->isStepEnabled(1, 20)); }},
        {"a step outside the pattern cannot be cleared", nothing,
         [](P& p) { return p.clearStep(0, 256, all) || p.clearStep(0, -1, all); }, false, false,
         [](Project& p, const Views& before) { expectSameTrack(p.view(0), before[0]); }},
        {"page 1 of a 64-step track pastes into page 0 of another track",
         [](Project& p) { ASSERT_TRUE(p.processor->copyPage(0, 1)); },
         [](P& p) { return p.pastePageClipboard(1, 0); }, true, true,
         [](Project& p, const Views& before)
         {
             const auto after = p.view(1);
             const auto& source = before[0].copy;
             // Each word holds the enabled bits of one page. Step 35 is bit 3 of word 1 on track
             // 0, and it arrives as bit 3 of word 0, which is step 3 of track 1. Step 20 was
             // enabled in the replaced word and is lost.
             EXPECT_EQ(after.copy.enabledSteps.words[0], source.enabledSteps.words[1]);
             for (std::size_t i = 0; i < 32; ++i)
                 EXPECT_TRUE(after.copy.steps[i] == source.steps[32 + i]) << "step " << i;
             for (std::size_t i = 32; i < stepsPerPattern; ++i)
                 EXPECT_TRUE(after.copy.steps[i] == before[1].copy.steps[i]) << "step " << i;
             // The eight words cover 8 * 32 = 256 steps, so words 1 to 7 are everything outside
             // the pasted page.
             for (std::size_t word = 1; word < 8; ++word)
                 EXPECT_EQ(after.copy.enabledSteps.words[word], before[1].copy.enabledSteps.words[word]);
             EXPECT_EQ(after.copy.note, 70u);
             // Track 1's lock on step 2 lies within the pasted page and still stays, and track 0's
             // locks are not brought along.
             EXPECT_EQ(after.locks, before[1].locks);
             EXPECT_TRUE(p.processor->isStepEnabled(1, 3)); // from step 35
             EXPECT_FALSE(p.processor->isStepEnabled(1, 20));
         }},
        {"a page paste into page 2 of a 64-step track is refused",
         [](Project& p) { ASSERT_TRUE(p.processor->setPatternLength(1, 64)); },
         [](P& p) { return p.pastePage(1, 2, pageWithFirstStepEnabled()); }, false, false,
         [](Project& p, const Views& before) { expectSameTrack(p.view(1), before[1]); }},
        {"a page paste into page 2 of a 65-step track is taken",
         [](Project& p) { ASSERT_TRUE(p.processor->setPatternLength(1, 65)); },
         [](P& p) { return p.pastePage(1, 2, pageWithFirstStepEnabled()); }, true, true,
         [](Project& p, const Views&)
         {
             // With 65 steps, page 2 (steps 64 to 95) has just its first step inside the pattern,
             // and that is enough for the paste. With 64 steps the page begins past the end, hence
             // the refusal in the case before.
             EXPECT_TRUE(p.processor->isStepEnabled(1, 64));
             EXPECT_EQ(p.overrides(1, 64).velocity, 64u);
         }},
        {"pages above 7 are refused, negative ones too",
         [](Project& p) { ASSERT_TRUE(p.processor->setPatternLength(0, 256)); },
         [](P& p)
         {
             // The calls are joined with || and expected to give false, so each one is reached and
             // must refuse. The length of 256 makes pages 0 to 7 exist, which leaves the page
             // index itself as the reason.
             return p.copyPage(0, 8) || p.copyPage(0, -1) || p.pastePage(0, 8, {}) ||
                    p.pastePage(0, -1, pageWithFirstStepEnabled()) || p.clearPage(0, -1);
         },
         false, false,
         [](Project& p, const Views& before)
         {
             EXPECT_FALSE(p.processor->hasPageClipboard());
             expectSameTrack(p.view(0), before[0]);
         }},
        {"a page copied from a sample track is refused by an instrument track",
         [](Project& p) { ASSERT_TRUE(p.processor->copyPage(2, 0)); },
         [](P& p) { return p.pastePageClipboard(0, 0); }, false, false,
         [](Project& p, const Views& before)
         {
             expectSameTrack(p.view(0), before[0]);
             // A refused paste does not use up the clipboard; it can still go to a track that
             // takes it.
             EXPECT_TRUE(p.processor->hasPageClipboard());
         }},
        {"a track copied from a sample track is refused by an instrument track",
         [](Project& p) { ASSERT_TRUE(p.processor->copyTrack(2, stepsKind)); },
         [](P& p) { return p.pasteTrack(0); }, false, false,
         [](Project& p, const Views& before)
         {
             expectSameTrack(p.view(0), before[0]);
             EXPECT_FALSE(p.processor->getTrackClipboardState(0).pasteable);
             const auto own = p.processor->getTrackClipboardState(2);
             EXPECT_TRUE(own.pasteable);
             EXPECT_EQ(own.kind, stepsKind);
         }},
        {"clearing a page disables its steps and removes their overrides but keeps their locks", nothing,
         [](P& p) { return p.clearPage(0, 0); }, true, true,
         [](Project& p, const Views& before)
         {
             const auto after = p.view(0);
             EXPECT_EQ(after.copy.enabledSteps.words[0], 0u);
             for (std::size_t i = 0; i < 32; ++i)
                 EXPECT_TRUE(after.copy.steps[i] == StepOverrideValues{}) << "step " << i;
             EXPECT_EQ(after.locks, before[0].locks);
             EXPECT_TRUE(p.processor->getParameterLockedSteps(0).contains(3));
             // Steps 35 and 40 are on page 1 and show that the clear stops at the end of page 0.
             EXPECT_TRUE(p.processor->isStepEnabled(0, 35));
             EXPECT_EQ(p.overrides(0, 40).note, 50u);
         }},
        {"a page pasted where it already stands is no edit",
         [](Project& p) { ASSERT_TRUE(p.processor->copyPage(0, 0)); },
         [](P& p) { return p.pastePageClipboard(0, 0); }, false, false,
         [](Project& p, const Views& before) { expectSameTrack(p.view(0), before[0]); }},
        {"a steps copy of a track pastes whole into another, which keeps its locks and length",
         [](Project& p) { ASSERT_TRUE(p.processor->copyTrack(0, stepsKind)); },
         [](P& p) { return p.pasteTrack(1); }, true, true,
         [](Project& p, const Views& before)
         {
             const auto after = p.view(1);
             // All steps are compared, not just the 32 that track 1 plays: steps 35 and 40 arrive
             // too, although they lie beyond its unchanged length.
             EXPECT_EQ(after.copy.enabledSteps, before[0].copy.enabledSteps);
             EXPECT_TRUE(after.copy.steps == before[0].copy.steps);
             // Track 0's own note, which the project never sets. It replaces the 70 of track 1, so
             // a steps copy carries the track values as well.
             EXPECT_EQ(after.copy.note, 60u);
             EXPECT_EQ(after.locks, before[1].locks);
             EXPECT_EQ(after.patternLength, 32);
         }},
        {"a track-params copy pastes the track values only",
         [](Project& p) { ASSERT_TRUE(p.processor->copyTrack(1, paramsKind)); },
         [](P& p) { return p.pasteTrack(0); }, true, true,
         [](Project& p, const Views& before)
         {
             const auto after = p.view(0);
             EXPECT_EQ(after.copy.note, 70u);
             EXPECT_EQ(after.copy.enabledSteps, before[0].copy.enabledSteps);
             EXPECT_TRUE(after.copy.steps == before[0].copy.steps);
         }},
        {"a whole track clear removes every enabled step, override and lock", nothing,
         [](P& p) { return p.clearTrack(0, all); }, true, true,
         [](Project& p, const Views&)
         {
             EXPECT_TRUE(p.processor->getEnabledSteps(0).isEmpty());
             // Looks beyond the enabled steps, since step 40 has an override without being
             // enabled.
             EXPECT_TRUE(p.processor->getStepsWithOverrides(0).isEmpty());
             EXPECT_TRUE(p.processor->getParameterLockedSteps(0).isEmpty());
         }},
        {"empty clipboards paste nothing", nothing,
         [](P& p) { return p.pasteStep(0, 3) || p.pastePageClipboard(0, 0) || p.pasteTrack(0); }, false,
         false,
         [](Project& p, const Views& before)
         {
             expectSameTrack(p.view(0), before[0]);
             EXPECT_FALSE(p.processor->hasPageClipboard());
             EXPECT_FALSE(p.processor->getStepClipboardState(0).pasteable);
             EXPECT_FALSE(p.processor->getTrackClipboardState(0).pasteable);
         }},
        {"an index that names no track is refused with full clipboards",
         [](Project& p)
         {
             // All three clipboards are filled first, so that the pastes below are refused for
             // their track index and not for want of something to paste.
             ASSERT_TRUE(p.processor->copyStep(0, 3, all));
             ASSERT_TRUE(p.processor->copyPage(0, 0));
             ASSERT_TRUE(p.processor->copyTrack(0, stepsKind));
         },
         [](P& p)
         {
             // With three tracks, 3 is the first index past the end and -1 the one before the
             // start.
             return p.copyStep(3, 0, all) || p.pasteStep(-1, 3) || p.clearStep(3, 3, all) ||
                    p.copyPage(3, 0) || p.pastePageClipboard(3, 0) || p.clearPage(-1, 0) ||
                    p.copyTrack(3, stepsKind) || p.pasteTrack(3) || p.clearTrack(-1, all) ||
                    p.getStepClipboardState(3).pasteable || p.getTrackClipboardState(-1).pasteable;
         },
         false, false,
         [](Project& p, const Views&)
         {
             // Checked here and not in the chain above because its answer runs the other way: an
             // index without a track counts as blocked, so true is the refusal.
             EXPECT_TRUE(p.processor->isTrackParamsEditBlocked(3, all));
             EXPECT_FALSE(p.processor->isTrackParamsEditBlocked(0, all));
         }},
        {"a refused copy leaves the clipboard as it was",
         [](Project& p)
         {
             // The scope, page and kind chosen here can be told apart afterwards from a clipboard
             // that was emptied or overwritten.
             ASSERT_TRUE(p.processor->copyStep(0, 3, internal));
             ASSERT_TRUE(p.processor->copyPage(0, 1));
             ASSERT_TRUE(p.processor->copyTrack(0, paramsKind));
         },
         [](P& p)
         { return p.copyStep(0, 3, 3) || p.copyStep(0, 256, all) || p.copyPage(0, 2) || p.copyTrack(0, 2); },
         false, false,
         [](Project& p, const Views&)
         {
             const auto step = p.processor->getStepClipboardState(0);
             EXPECT_TRUE(step.pasteable);
             EXPECT_EQ(step.scope, internal);
             const auto track = p.processor->getTrackClipboardState(1);
             EXPECT_TRUE(track.pasteable);
             EXPECT_EQ(track.kind, paramsKind);
             // Still page 1 of track 0: pasting it into page 1 changes nothing.
             EXPECT_FALSE(p.processor->pastePageClipboard(0, 1));
             // The false above could also come from an empty clipboard. This paste into page 0,
             // whose contents differ from page 1, shows that the page is still held.
             EXPECT_TRUE(p.processor->pastePageClipboard(0, 0));
         }},
    };
}

// Each case gets a project of its own, so no clipboard, edit or history entry reaches the next one
// and the rows can stand in any order.
TEST(PluginProcessorClipboards, EachOperationChangesWhatItShouldInOneUndoStep)
{
    for (const auto& c : clipboardCases())
    {
        SCOPED_TRACE(c.name);
        Project project;
        // An ASSERT that fails inside arrange leaves only that lambda. The case goes on, and its
        // later checks may then fail as a consequence.
        c.arrange(project);
        const Views before{project.view(0), project.view(1), project.view(2)};
        const auto entries = project.entryCount();
        EXPECT_EQ(c.act(*project.processor), c.result);
        EXPECT_EQ(project.entryCount() > entries, c.entry);
        // Together with the line above this means exactly one new entry or none: from 5 entries,
        // an edit must end at 6, and 7 would fail here.
        EXPECT_LE(project.entryCount(), entries + 1);
        // Comes after the entry count is checked, because a verify may paste again and add entries
        // of its own.
        c.verify(project, before);
    }
}

TEST(PluginProcessorClipboards, TheStepClipboardPastesOnlyWhileItsSourceRuntimeIsListed)
{
    // A read state restored in place keeps the track's runtime; one that cannot be (the saved track is
    // an instrument track, the current one a sample track) gives the track a new runtime.
    for (const bool rebuilt : {false, true})
    {
        SCOPED_TRACE(rebuilt ? "new runtime" : "restored in place");
        Project project;
        auto& p = *project.processor;
        juce::MemoryBlock saved;
        // Saved before the switch below, so the state describes track 1 as an instrument track in
        // both rounds.
        p.getStateInformation(saved);
        if (rebuilt)
        {
            project.engine(1).switchToSampleTrack();
            p.setStepEnabled(1, 4, true);
        }
        // Copied after the switch, so the clipboard's source is the runtime that is listed just
        // before the restore.
        ASSERT_TRUE(p.copyStep(1, 20, internal));
        ASSERT_TRUE(p.getStepClipboardState(1).pasteable);
        const auto source = p.getTrackRuntime(1);

        p.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        // Confirms the premise of each round, that the restore did or did not replace the runtime,
        // before the clipboard is judged by it.
        ASSERT_EQ(p.getTrackRuntime(1) != source, rebuilt);
        // Pasteable on one track in one round only: track 1 when its runtime was kept. After a
        // rebuild the same index is not enough.
        for (int track = 0; track < 3; ++track)
            EXPECT_EQ(p.getStepClipboardState(track).pasteable, !rebuilt && track == 1) << track;
        EXPECT_EQ(p.pasteStep(1, 9), !rebuilt);
    }
}

TEST(PluginProcessorClipboards, TheStepClipboardFollowsItsTrackAcrossRemovalsAndDiesWithIt)
{
    Project project;
    auto& p = *project.processor;
    ASSERT_TRUE(p.copyStep(1, 20, all));
    // Taken from the engine while the source still exists, for the check further down that needs
    // the copy after its track is gone.
    const auto copied = project.engine(1).copyStepParams(20, all); // what the clipboard holds

    // Track 0 leaves: the source is now track 0, and only there does the paste go.
    ASSERT_TRUE(p.removeTrack(0));
    EXPECT_TRUE(p.getStepClipboardState(0).pasteable);
    // Index 1 was the source's when the copy was made and now belongs to the sample track, so the
    // tie is not to the index.
    EXPECT_FALSE(p.getStepClipboardState(1).pasteable);
    EXPECT_FALSE(p.pasteStep(1, 9));
    EXPECT_TRUE(p.pasteStep(0, 9));
    EXPECT_TRUE(p.isStepEnabled(0, 9));

    // The source leaves: the clipboard still holds the copy but pastes nowhere, not even into the new
    // instrument track that took its index (which would take the copy itself).
    ASSERT_TRUE(p.insertInstrumentTrack(0));
    // The new track went in behind the source. Removing the source moves it to index 0, with the
    // sample track after it.
    ASSERT_TRUE(p.removeTrack(0));
    ASSERT_EQ(p.getTrackCount(), 2);
    // Shows that the engine at index 0 would accept these values, so the refusals below come from
    // the missing source and not from an unsuitable track.
    ASSERT_TRUE(project.engine(0).canPasteStepParams(*copied));
    for (const int track : {0, 1})
        EXPECT_FALSE(p.getStepClipboardState(track).pasteable) << track;
    EXPECT_FALSE(p.pasteStep(0, 20));
    EXPECT_FALSE(p.isStepEnabled(0, 20));
}

TEST(PluginProcessorClipboards, WhileAnotherThreadAuthorsOnlyTheStepClipboardWorks)
{
    Project project;
    auto& p = *project.processor;
    ASSERT_TRUE(p.copyPage(0, 1));
    ASSERT_TRUE(p.copyTrack(0, stepsKind));
    ASSERT_TRUE(p.getTrackClipboardState(1).pasteable);

    // Run once under the held mutex and once with restoringState set. Both clipboards are full,
    // and these calls are refused all the same.
    const auto pageAndTrackRefused = [&]
    {
        EXPECT_FALSE(p.copyPage(0, 0));
        EXPECT_FALSE(p.pastePageClipboard(1, 0));
        EXPECT_FALSE(p.pastePage(1, 0, pageWithFirstStepEnabled()));
        EXPECT_FALSE(p.clearPage(0, 0));
        EXPECT_FALSE(p.copyTrack(1, paramsKind));
        EXPECT_FALSE(p.pasteTrack(1));
        // The clipboard state reports what a paste could do now: the same question was answered
        // with true before the mutex was held.
        EXPECT_FALSE(p.getTrackClipboardState(1).pasteable);
    };
    {
        // Held to the end of this block, so the restoringState check after it stands on its own.
        const HeldAuthoringMutex busy(p);
        pageAndTrackRefused();
        // Copy, paste and clear of a step go through under the same mutex, as does a synth clear
        // of a whole track.
        EXPECT_TRUE(p.copyStep(1, 20, all));
        EXPECT_TRUE(p.pasteStep(1, 21));
        EXPECT_TRUE(p.clearStep(1, 20, all));
        EXPECT_TRUE(p.clearTrack(1, synth));
        EXPECT_TRUE(p.hasPageClipboard());
    }
    // Set by hand in place of a real restore, and set back before the pastes below, which would
    // otherwise be refused too.
    p.restoringState = true;
    pageAndTrackRefused();
    p.restoringState = false;

    // The refused copies kept what the clipboards held: page 1 and the steps of track 0.
    EXPECT_TRUE(p.pastePageClipboard(1, 0));
    EXPECT_EQ(project.view(1).copy.enabledSteps.words[0], project.view(0).copy.enabledSteps.words[1]);
    EXPECT_TRUE(p.getTrackClipboardState(1).pasteable);
    // The refused copy asked for paramsKind, so a copy that had been taken would show here.
    EXPECT_EQ(p.getTrackClipboardState(1).kind, stepsKind);
}

} // namespace
} // namespace velkora
