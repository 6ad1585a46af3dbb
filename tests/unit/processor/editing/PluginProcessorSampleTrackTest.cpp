// The sample-track setters share one procedure: one table drives them through every refusal, a change
// and an unchanged call.
#include "engine/track/TrackEngine.h"
#include "processor/frame/PluginProcessor.h"
#include "support/MessageLoop.h"
#include "support/MessageLoopConditions.h"
#include "support/ProcessorTrackListSupport.h"
#include "support/TrackEngineEditTestAccess.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace velkora
{
namespace
{

using Call = std::function<bool(PluginProcessor&, int track)>;

// One row of the table. Both calls take the processor and a track index, so the test can aim the
// same change at sample track 0, instrument track 1 and the missing tracks 2 and -1.
struct Setter
{
    std::string name;
    Call change;          // a valid change of a sample track's default
    Call badArguments;    // refused before any track is looked at
    bool onInstrument;    // what the change gives on an instrument track
    bool unchangedResult; // what the same change gives once more (without an entry)
    // Stays an empty std::function in rows that leave it out, so the test asks whether it is set
    // before calling it.
    Call prepare = {};    // sets up what the change needs, before anything is counted
};

// Builds the rows by position, in the field order of Setter. The lambdas hold their masks by value
// because they run long after this function's locals are gone. Two patterns run through the flags:
// the step setters give false for a repeated call where the track setters give true, and just the
// two length syncs are accepted on an instrument track.
std::vector<Setter> setters()
{
    using P = PluginProcessor;
    const auto mask = stepsOf({1, 5});
    // A mask without steps serves as the bad argument where the remaining arguments are valid, so
    // the refusal can only come from the mask.
    const StepMask empty;
    return {
        {"clearStepSamplePlaybackMode",
         [mask](P& p, int t) { return p.clearStepSamplePlaybackMode(t, mask); },
         [empty](P& p, int t) { return p.clearStepSamplePlaybackMode(t, empty); }, false, false,
         [mask](P& p, int t) { return p.setStepSamplePlaybackMode(t, mask, SamplePlaybackMode::gate); }},
        {"setStepSamplePlaybackMode",
         [mask](P& p, int t)
         { return p.setStepSamplePlaybackMode(t, mask, SamplePlaybackMode::loopForward); },
         [mask](P& p, int t)
         { return p.setStepSamplePlaybackMode(t, mask, static_cast<SamplePlaybackMode>(4)); },
         false, false},
        {"setTrackSamplePlaybackMode",
         [](P& p, int t) { return p.setTrackSamplePlaybackMode(t, SamplePlaybackMode::loopPingPong); },
         [](P& p, int t) { return p.setTrackSamplePlaybackMode(t, static_cast<SamplePlaybackMode>(4)); },
         false, true},
        {"setStepLengthSync", [mask](P& p, int t) { return p.setStepLengthSync(t, mask, 3); },
         [empty](P& p, int t) { return p.setStepLengthSync(t, empty, 3); }, true, false},
        {"setTrackLengthSync", [](P& p, int t) { return p.setTrackLengthSync(t, 4); },
         [](P& p, int t) { return p.setTrackLengthSync(t, -2); }, true, true},
        {"setStepStartSync", [mask](P& p, int t) { return p.setStepStartSync(t, mask, 2); },
         [mask](P& p, int t) { return p.setStepStartSync(t, mask, -2); }, false, false},
        {"setTrackStartSync", [](P& p, int t) { return p.setTrackStartSync(t, 5); },
         [](P& p, int t) { return p.setTrackStartSync(t, -3); }, false, true},
        {"setTrackFade (in)", [](P& p, int t) { return p.setTrackFade(t, StepParameterKind::fadeIn, 2500); },
         [](P& p, int t) { return p.setTrackFade(t, StepParameterKind::fadeIn, 10001); }, false, true},
        {"setTrackFade (out)",
         [](P& p, int t) { return p.setTrackFade(t, StepParameterKind::fadeOut, 10000); },
         [](P& p, int t) { return p.setTrackFade(t, StepParameterKind::start, 100); }, false, true},
        {"setTrackStart", [](P& p, int t) { return p.setTrackStart(t, 250000); },
         [](P& p, int t) { return p.setTrackStart(t, -1); }, false, true},
    };
}

struct SampleTrackSetters : ::testing::Test
{
    // Declared before the processor, so it is destroyed after it and JUCE is still running while
    // the processor shuts down.
    const juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<PluginProcessor> processor;

    // Track 0 plays samples, track 1 an instrument.
    void SetUp() override
    {
        // Also replaces a processor left by an earlier call: the table tests call SetUp again for
        // each row, so no row sees the model or history of the one before.
        processor = std::make_unique<PluginProcessor>();
        processor->getTrackRuntime(0)->engine->switchToSampleTrack();
        ASSERT_EQ(appendTracks(*processor, 1).size(), 1u);
        // The insert's own entry is committed by the update.
        ASSERT_TRUE(runPostedMessages());
    }

    // Counts the history's entries. The tests compare two counts instead of expecting a total, so
    // entries made during setup do not matter.
    std::size_t entries() const { return processor->getHistory().census().entryIds.size(); }
    // Returns a copy, so a model taken before a call can be compared with the one after it. The
    // result is dereferenced unchecked: the track must exist.
    TrackStepModel model(int track) const { return *processor->copyStepModel(track); }
};

TEST_F(SampleTrackSetters, EachSetterRefusesWithoutChangingAnythingAndMakesOneEntryPerChange)
{
    for (const auto& setter : setters())
    {
        SCOPED_TRACE(setter.name);
        SetUp();
        auto& p = *processor;
        // Runs before the snapshots below, so its edit belongs to the starting state. For
        // clearStepSamplePlaybackMode it puts gate on steps 1 and 5; without that there would be
        // nothing to clear.
        if (setter.prepare)
            ASSERT_TRUE(setter.prepare(p, 0));
        const auto sampleModel = model(0);
        const auto instrumentModel = model(1);
        const auto before = entries();

        {
            // Held for this block alone. The mutex is free again for the calls below, whose
            // refusals must have other causes.
            const HeldAuthoringMutex held(p);
            EXPECT_FALSE(setter.change(p, 0)) << "authoring busy";
        }
        p.restoringState = true;
        EXPECT_FALSE(setter.change(p, 0)) << "restoring";
        // Reset before the next check, or the bad arguments would appear refused merely because a
        // restore was under way.
        p.restoringState = false;
        EXPECT_FALSE(setter.badArguments(p, 0)) << "bad arguments";
        // The fixture has tracks 0 and 1, so 2 is the first index past the end.
        EXPECT_FALSE(setter.change(p, 2)) << "no track";
        EXPECT_FALSE(setter.change(p, -1)) << "negative index";
        EXPECT_EQ(model(0), sampleModel);
        EXPECT_EQ(entries(), before);

        // Length syncs work on both kinds of track and give true here. The others must give false,
        // and then the instrument's model is compared as well.
        EXPECT_EQ(setter.change(p, 1), setter.onInstrument) << "instrument track";
        if (!setter.onInstrument)
            EXPECT_EQ(model(1), instrumentModel);

        // Counted afresh, because an accepted change on the instrument track may have added an
        // entry since the first count.
        const auto beforeChange = entries();
        EXPECT_TRUE(setter.change(p, 0));
        EXPECT_NE(model(0), sampleModel);
        EXPECT_GT(entries(), beforeChange);
        const auto changed = model(0);
        const auto afterChange = entries();
        // The result differs by setter, but the effect may not: repeating the change leaves both
        // the model and the entry count alone.
        EXPECT_EQ(setter.change(p, 0), setter.unchangedResult) << "unchanged";
        EXPECT_EQ(model(0), changed);
        EXPECT_EQ(entries(), afterChange);
    }
}

TEST_F(SampleTrackSetters, TheExamplesOfTheirRules)
{
    auto& p = *processor;
    const auto one = stepsOf({0});

    // Instrument tracks end their length syncs at 30; sample tracks hand 31 to the engine.
    EXPECT_FALSE(p.setTrackLengthSync(1, 31));
    // The step setter has the same limit as the track setter: on the instrument track 31 is
    // refused, while on sample track 0 both accept it.
    EXPECT_FALSE(p.setStepLengthSync(1, one, 31));
    EXPECT_TRUE(p.setTrackLengthSync(1, 30));
    EXPECT_TRUE(p.setTrackLengthSync(0, 31));
    EXPECT_EQ(model(0).trackLengthSync(), 31);
    EXPECT_TRUE(p.setStepLengthSync(0, one, 31));

    // A fade set to its current value is accepted without an entry.
    ASSERT_TRUE(p.setTrackFade(0, StepParameterKind::fadeOut, 1200));
    auto before = entries();
    EXPECT_TRUE(p.setTrackFade(0, StepParameterKind::fadeOut, 1200));
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(p.getTrackFade(0, StepParameterKind::fadeOut), 1200);

    // The same start is a change only while a start sync was in force, which it ends.
    const int start = p.getTrackStartMillionths(0);
    // No start sync is in force yet, so writing the current start back is accepted and adds
    // nothing.
    before = entries();
    EXPECT_TRUE(p.setTrackStart(0, start));
    EXPECT_EQ(entries(), before);
    ASSERT_TRUE(p.setTrackStartSync(0, 2));
    before = entries();
    EXPECT_TRUE(p.setTrackStart(0, start));
    // The start value is the same as before, yet the call ends the sync of 2, which is one real
    // change and one entry. A start sync of -1 means none.
    EXPECT_EQ(entries(), before + 1);
    EXPECT_EQ(model(0).trackStartSync(), -1);
    EXPECT_FALSE(p.setTrackStart(0, 1000001));
}

TEST_F(SampleTrackSetters, QueriesGiveTheirFallbacksForAMissingTrack)
{
    // With two tracks, 2 lies just past the end and -1 below the start. Both must give the
    // fallbacks and not reach a runtime.
    for (const int track : {2, -1})
    {
        EXPECT_FALSE(processor->isSampleTrack(track));
        const auto display = processor->getSampleDisplayState(track);
        EXPECT_EQ(display.waveform, nullptr);
        EXPECT_EQ(display.name, "");
        EXPECT_EQ(display.playPosition, -1.0);
        EXPECT_EQ(processor->getSampleName(track), "");
        EXPECT_EQ(processor->getSampleSourcePath(track), "");
        EXPECT_EQ(processor->getTrackFade(track, StepParameterKind::fadeIn), 0);
        EXPECT_EQ(processor->getTrackStartMillionths(track), 0);
    }
    EXPECT_TRUE(processor->isSampleTrack(0));
    EXPECT_FALSE(processor->isSampleTrack(1));
}

// Removes the last track when the host hears of the next revision: that is, from inside the capture that
// a setter's opening scope commits first.
struct RemoveTrackOnRevision : juce::AudioProcessorParameter::Listener
{
    explicit RemoveTrackOnRevision(PluginProcessor& p) : processor(p) {}

    void parameterValueChanged(int, float) override
    {
        // Clears the flag before replacing the list, so a further notification, even one raised by
        // the replacement itself, does not remove a second track.
        if (std::exchange(armed, false))
        {
            PluginProcessor::TrackListReplacement replacement;
            replacement.tracks = processor.snapshotTrackRuntimes();
            replacement.tracks.pop_back();
            replacement.topologyStamp = processor.getTopologyStamp();
            replacement.stateLoadCounter = processor.stateLoadCounter;
            // This is the count before the removal: with two tracks it is 2, although the list
            // handed over holds only one.
            replacement.trackCount = processor.getTrackCount();
            replacement.preparedWith = processor.copyRenderConfig();
            removed = processor.replaceTrackList(std::move(replacement));
        }
    }
    void parameterGestureChanged(int, bool) override {}

    PluginProcessor& processor;
    bool armed = true;
    // Lets the test tell a removal that took place from a listener that never ran or a replacement
    // that was refused.
    bool removed = false;
};

TEST_F(SampleTrackSetters, ARecheckingSetterWhoseTrackWasRemovedBeforeItsScopeOpenedGivesFalse)
{
    // Arguments here are valid for a sample track, so the only thing that can make a call give
    // false is the disappearance of its track.
    const std::vector<std::pair<std::string, Call>> rechecking = {
        {"setStepLengthSync",
         [](PluginProcessor& p, int t) { return p.setStepLengthSync(t, stepsOf({2}), 3); }},
        {"setTrackLengthSync", [](PluginProcessor& p, int t) { return p.setTrackLengthSync(t, 4); }},
        {"setStepStartSync",
         [](PluginProcessor& p, int t) { return p.setStepStartSync(t, stepsOf({2}), 1); }},
        {"setTrackStartSync", [](PluginProcessor& p, int t) { return p.setTrackStartSync(t, 1); }},
        {"setTrackFade",
         [](PluginProcessor& p, int t) { return p.setTrackFade(t, StepParameterKind::fadeIn, 10); }},
        {"setTrackStart", [](PluginProcessor& p, int t) { return p.setTrackStart(t, 10); }},
    };
    for (const auto& [name, call] : rechecking)
    {
        SCOPED_TRACE(name);
        SetUp();
        auto& p = *processor;
        // Keeps the runtime alive after it leaves the list, so its engine can still be read at the
        // end.
        const auto last = p.getTrackRuntime(1);
        // The setters for starts and fades refuse instrument tracks, and such a refusal would hide
        // the one tested here.
        last->engine->switchToSampleTrack();
        const auto untouched = *p.copyStepModel(1);

        // A continuous edit leaves its capture waiting; the setter's scope commits it first.
        p.beginEditScope();
        p.markEdited(true);
        p.endEditScope(true);
        RemoveTrackOnRevision remover(p);
        p.getHostParameters().stateRevision->addListener(&remover);
        // Track 1 exists when the call begins. Opening the scope commits the waiting capture, the
        // revision parameter notifies the remover, and the track is gone before the setter writes.
        EXPECT_FALSE(call(p, 1));
        // The parameter keeps a plain pointer to the listener, which dies at the end of this pass,
        // so it has to be taken out first.
        p.getHostParameters().stateRevision->removeListener(&remover);

        EXPECT_TRUE(remover.removed);
        EXPECT_EQ(p.getTrackCount(), 1);
        // The setter must not write to the removed track's engine either, though that engine is
        // still alive through the pointer held here.
        EXPECT_EQ(last->engine->copyStepModel(), untouched);
    }
}

} // namespace
} // namespace velkora
