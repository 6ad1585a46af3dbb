// The refresh that brings each track row in line with the model: a fresh row gets everything, a steady
// row nothing, small volume moves within the display's tolerance are not pushed, and the source button,
// the page count and the latency notice follow the track. A child replaced under its open window closes it.
#include "editor/tracklist/TrackStripReading.h"
#include "editor/harness/ComponentSearch.h"
#include "editor/harness/RepaintCounter.h"
#include "editor/harness/TestWindows.h"

#include <support/FixtureSynthLoad.h>
#include <support/HostedPluginRuntimeTestAccess.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>
#include <support/ScopedHostingClock.h>
#include <support/ScopedQuarantineDirectory.h>
#include <support/StepMaskBuilders.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace velkora;
using namespace velkora::editortest;
using velkora::fixtures::maskOf;

namespace
{
// Stands for "nothing shown yet" in a cached float: no number lies within a tolerance of NaN, so a
// row whose cache holds it gets its value pushed at the next refresh.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
const juce::String latencyNotice = "New instrument latency: delay alignment applies after the next transport Stop";

// Tracks count from 0 in the code and from 1 in the component ids, padded to two digits: track 1
// with the suffix "pan" gives "track-02-pan".
juce::String trackId(int track, const juce::String& suffix)
{
    return "track-" + juce::String(track + 1).paddedLeft('0', 2) + "-" + suffix;
}

template <typename Type = juce::Component> Type& childOf(PluginEditor& editor, int track, const juce::String& suffix)
{
    auto* found = findById<Type>(editor, trackId(track, suffix));
    // A fatal GoogleTest assertion needs a function returning void, so a missing child is reported
    // by throwing. The exception fails the test that asked, and the message carries the id that
    // was not found.
    if (found == nullptr)
        throw std::runtime_error(("No child " + trackId(track, suffix)).toStdString());
    return *found;
}

juce::String sourceTextOf(PluginEditor& editor, int track)
{
    return childOf<juce::Button>(editor, track, "plugin-name").getButtonText();
}
} // namespace

// The model is filled before the editor exists and no refresh is run by hand before the checks, so
// whatever the row and its cache hold must have been put there while the editor was built.
TEST(EditorTrackStrip, AFreshRowIsGivenEverythingTheTrackHolds)
{
    auto processor = makeProcessor(ProjectSpec::withInstrumentTracks(2));
    ASSERT_TRUE(processor->setTrackVolumeDecibels(1, 6.0f));
    ASSERT_TRUE(processor->setTrackPan(1, -30));
    ASSERT_TRUE(processor->setPlaybackMode(1, 2));
    ASSERT_TRUE(processor->setPatternLength(1, 40));
    ASSERT_TRUE(processor->setTrackSoloed(1, true));
    // Steps count from 0, so step 33 lies on the second page of 32. That page exists only because
    // the length was raised to 40 above.
    processor->setStepEnabled(1, 33, true);
    // A locked note on a step that is not enabled: step 3 has to turn up in the override mask and
    // stay out of the enabled steps.
    ASSERT_TRUE(processor->setStepParameter(1, StepParameterKind::note, maskOf({3}), 70));
    // Source 2 moves the volume of track 1 with an amount of 0.5. At a source value of 1.0 it
    // covers half the distance from the set volume to the top of the range.
    ASSERT_TRUE(processor->addRoute(2, 1, ModulationDestination::VOLUME, 0.5f).has_value());
    processor->setModulationSourceValue(2, 1.0f);

    // createEditor hands over a raw pointer that the caller owns. The editor refers to the
    // processor, so it has to be destroyed first.
    std::unique_ptr<PluginEditor> editor(dynamic_cast<PluginEditor*>(processor->createEditor()));
    ASSERT_NE(editor, nullptr);
    auto& row = *editor->sessionForTrack(1)->row;
    const auto& cache = editor->sessionForTrack(1)->display;

    // The knob keeps the volume that was set, 6 dB. The modulated value is held apart from it, in
    // the cache's effectiveVolume.
    EXPECT_EQ(childOf<RotarySlider>(*editor, 1, "volume").getValue(), 6.0);
    EXPECT_EQ(childOf<RotarySlider>(*editor, 1, "volume").getArcColour(), LookAndFeel::accentColour());
    EXPECT_EQ(childOf<RotarySlider>(*editor, 1, "pan").getValue(), -30.0);
    EXPECT_EQ(childOf<TrackPlaybackModeButton>(*editor, 1, "playback-mode").getPlaybackMode(), PlaybackMode::random);
    EXPECT_EQ(row.getTrackLength(), 40);
    EXPECT_EQ(row.getPageCount(), 2);
    EXPECT_TRUE(childOf<juce::Button>(*editor, 1, "solo").getToggleState());
    EXPECT_FALSE(childOf<juce::Button>(*editor, 1, "mute").getToggleState());
    EXPECT_EQ(row.getEnabledSteps(), maskOf({33}));
    EXPECT_EQ(sourceTextOf(*editor, 1), "NO INSTRUMENT");
    EXPECT_EQ(row.getPlayheadStep(), -1);

    EXPECT_EQ(cache.volume, 6.0f);
    // With the top of the range at 24 dB: 6 + 0.5 * (24 - 6) = 15.
    EXPECT_EQ(cache.effectiveVolume, 15.0f) << "halfway into the room above";
    EXPECT_EQ(cache.pan, -30);
    // One bit for each source, counted from 0: source 2 gives 1 << 2, which is 0b100.
    EXPECT_EQ(cache.volumeSources, 0b100);
    EXPECT_EQ(cache.overrideSteps, maskOf({3}));
    EXPECT_EQ(cache.trackLength, 40);
    EXPECT_EQ(cache.sourceText, "NO INSTRUMENT");

    // A steady track: the next refreshes leave the row alone.
    {
        // The counter starts after the first fill, so only repaints caused by the three refreshes
        // below are counted. The cast is there because timerCallback is public in juce::Timer.
        RepaintCounter repaints(row);
        for (int i = 0; i < 3; ++i)
            static_cast<juce::Timer&>(*editor).timerCallback();
        EXPECT_EQ(repaints.count(), 0);
    }
    editor.reset();
}

// The comparison is tested on plain values first, then through an editor, where a wrong answer
// would show as a knob that moves when it should not, or stays when it should move.
TEST(EditorTrackStrip, TheChangeTestKeepsIntegersExactAndFloatsWithinHalfAThousandth)
{
    TrackRowDisplayCache cache;
    TrackStripReading reading;
    reading.volume = 1.0f;
    reading.effectiveVolume = 1.0f;
    EXPECT_TRUE(trackStripReadingDiffers(cache, reading, 0)) << "a fresh cache never matches";
    storeTrackStripReading(cache, reading);
    EXPECT_FALSE(trackStripReadingDiffers(cache, reading, 0));

    struct Case
    {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. Each gets both
        // the reading and the cache, so a case can disturb either side.
        void (*change)(TrackStripReading&, TrackRowDisplayCache&);
        bool differs;
    };
    // The floats are tried on both sides of the 0.0005 tolerance: 0.0004 passes as equal, 0.001
    // does not. NaN must count as a difference on either side, which a bare "distance > tolerance"
    // would miss, since comparisons with NaN are false. Sources of a destination the strip does
    // not compare, such as NOTE, must not cause a push.
    const Case cases[]{
        {"0.0004 dB", [](TrackStripReading& r, TrackRowDisplayCache&) { r.volume += 0.0004f; }, false},
        {"0.001 dB", [](TrackStripReading& r, TrackRowDisplayCache&) { r.volume += 0.001f; }, true},
        {"effective -0.001 dB", [](TrackStripReading& r, TrackRowDisplayCache&) { r.effectiveVolume -= 0.001f; },
         true},
        {"a cached NaN", [](TrackStripReading&, TrackRowDisplayCache& c) { c.volume = notANumber; }, true},
        {"a NaN read", [](TrackStripReading& r, TrackRowDisplayCache&) { r.effectiveVolume = notANumber; }, true},
        {"pan by one", [](TrackStripReading& r, TrackRowDisplayCache&) { r.effectivePan = 1; }, true},
        {"a locked step", [](TrackStripReading& r, TrackRowDisplayCache&) { r.lockedSteps.add(255); }, true},
        {"playback mode", [](TrackStripReading& r, TrackRowDisplayCache&) { r.playbackMode = 3; }, true},
        {"pan sources",
         [](TrackStripReading& r, TrackRowDisplayCache&)
         { r.modulation.sourceBits[static_cast<std::size_t>(ModulationDestination::PAN)] = 0x80; },
         true},
        {"another destination's sources",
         [](TrackStripReading& r, TrackRowDisplayCache&)
         { r.modulation.sourceBits[static_cast<std::size_t>(ModulationDestination::NOTE)] = 1; },
         false},
        {"the child", [](TrackStripReading& r, TrackRowDisplayCache&) { r.childSerial = 2; }, true},
    };
    for (const auto& c : cases)
    {
        // Fresh copies for each case, so that one change cannot hide or cause the result of the
        // next.
        auto changedReading = reading;
        auto changedCache = cache;
        c.change(changedReading, changedCache);
        EXPECT_EQ(trackStripReadingDiffers(changedCache, changedReading, 0), c.differs) << c.name;
    }

    // Through the editor: the processor keeps whole milli-dB, and a VOLUME knob drag's end forces a push.
    EditorWindow window(ProjectSpec::withInstrumentTracks(1));
    auto& editor = window.editor();
    auto& knob = childOf<RotarySlider>(editor, 0, "volume");
    knob.setValue(9.0, juce::dontSendNotification); // as a drag would leave it
    ASSERT_TRUE(window.processor().setTrackVolumeDecibels(0, 0.0004f));
    window.tick();
    EXPECT_EQ(knob.getValue(), 9.0) << "the model's 0 dB is the value last shown: nothing pushed";
    // Spoils the cached value while the model stays at 0 dB. The next refresh then sees a
    // difference and puts the knob back from 9 to 0.
    editor.sessionForTrack(0)->display.volume = notANumber;
    window.tick();
    EXPECT_EQ(knob.getValue(), 0.0);
}

TEST(EditorTrackStrip, TheSourceButtonNamesWhatTheTrackPlaysOrWhyItPlaysNothing)
{
    struct Case
    {
        const char* name;
        TrackSourceFacts facts;
        const char* text;
    };
    // The status text is filled in on purpose: if the sample branch ever read it, the expected
    // texts would no longer match. The instrument helper below does the same with the sample name.
    const auto sample = [](bool loading, const char* message, const char* name)
    {
        TrackSourceFacts facts;
        facts.sampleTrack = true;
        facts.sampleLoading = loading;
        facts.sampleLoadMessage = message;
        facts.sampleName = name;
        facts.statusText = "ignored on a sample track";
        return facts;
    };
    const auto instrument = [](bool loaded, const char* name, const char* status)
    {
        TrackSourceFacts facts;
        facts.childLoaded = loaded;
        facts.childName = name;
        facts.statusText = status;
        facts.sampleName = "ignored on an instrument track";
        return facts;
    };
    // The order of precedence. On a sample track, loading beats a failure message, which beats the
    // sample's name, with SAMPLE as the last resort. On an instrument track, a loaded child's name
    // beats any status, and both an empty status and the engine's "No child instrument loaded"
    // become NO INSTRUMENT.
    const Case cases[]{
        {"loading", sample(true, "Old failure", "KICK"), "LOADING SAMPLE..."},
        {"failed", sample(false, "The sample file does not exist.", "KICK"), "The sample file does not exist."},
        {"loaded", sample(false, "", "KICK"), "KICK"},
        {"no sample", sample(false, "", ""), "SAMPLE"},
        {"child", instrument(true, "Fixture Synth", "Loading"), "Fixture Synth"},
        {"status", instrument(false, "", "Loading Fixture Synth..."), "Loading Fixture Synth..."},
        {"no child status", instrument(false, "", "No child instrument loaded"), "NO INSTRUMENT"},
        {"nothing", instrument(false, "", ""), "NO INSTRUMENT"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trackSourceText(c.facts), c.text) << c.name;

    // And as the row shows it, from the processor's tracks.
    ProjectSpec project;
    // Track 0 is an instrument track with no child, track 1 has a sample file written for the
    // test, and track 2 is a sample track without a file.
    project.tracks = {TrackSpec{}, TrackSpec{TrackSpec::Kind::sample, {}, writeTestSample("SNARE")},
                      TrackSpec{TrackSpec::Kind::sample}};
    EditorWindow window(project);
    auto& editor = window.editor();
    auto& processor = window.processor();
    EXPECT_EQ(sourceTextOf(editor, 1), "SNARE");
    EXPECT_EQ(sourceTextOf(editor, 2), "SAMPLE");

    processor.getTrackRuntime(0)->engine->setStatusText("No child instrument loaded");
    window.tick();
    EXPECT_EQ(sourceTextOf(editor, 0), "NO INSTRUMENT");
    // trackSourceText returns a status as written, as the table above shows. The capitals are
    // added on the way to the button.
    processor.getTrackRuntime(0)->engine->setStatusText("The child could not be loaded.");
    window.tick();
    EXPECT_EQ(sourceTextOf(editor, 0), "THE CHILD COULD NOT BE LOADED.") << "shown in capitals";

    // The load ends later, on the message loop's turns, so the refresh right after the call still
    // finds it running. The failure text needs the loop to turn and then another refresh.
    processor.enqueueSampleLoad(2, testSampleFolder().getChildFile("MISSING.wav").getFullPathName());
    window.tick();
    EXPECT_EQ(sourceTextOf(editor, 2), "LOADING SAMPLE...");
    ASSERT_TRUE(runMessageLoopUntil([&] { return !processor.isTrackSampleLoading(2); }, 5000));
    window.tick();
    EXPECT_EQ(sourceTextOf(editor, 2), "THE SAMPLE FILE DOES NOT EXIST.");
}

// Modulation may lengthen a track only up to the end of the page its set length ends on. With 20
// steps and pages of 32, the room is 12 steps.
TEST(EditorTrackStrip, ALengthModulatedPastItsLastPageStopsAtThatPage)
{
    EditorWindow window(ProjectSpec::withInstrumentTracks(1));
    auto& processor = window.processor();
    ASSERT_TRUE(processor.setPatternLength(0, 20));
    ASSERT_TRUE(processor.addRoute(0, 0, ModulationDestination::TRLENGTH, 1.0f).has_value());
    processor.setModulationSourceValue(0, 0.7f); // 20 + 0.7 of the room up to 256 would reach far beyond 40
    window.tick();
    const auto& row = *window.editor().sessionForTrack(0)->row;
    // 20 + 0.7 * 12 = 28.4, shown as 28. Measured against 256 it would be 20 + 0.7 * 236, about
    // 185.
    EXPECT_EQ(row.getTrackLength(), 28) << "20 + 0.7 of the room up to 32";
    processor.setModulationSourceValue(0, 1.0f);
    window.tick();
    EXPECT_EQ(row.getTrackLength(), 32);
    // The page span stays at the set length of 20 while the track length is modulated to 32, so
    // the page count does not change either.
    EXPECT_EQ(row.getPageSpan(), 20);
    EXPECT_EQ(row.getPageCount(), 1);
}

TEST(EditorTrackStrip, TheLatencyNoticeComesAndGoesOnceWithThePendingChange)
{
    EditorWindow window(ProjectSpec::withInstrumentTracks(2));
    auto& processor = window.processor();
    // The notice is read on the second track's row while the latency changes on the first: a
    // pending change shows on rows other than the one that caused it.
    auto& number = childOf<juce::Button>(window.editor(), 1, "number");
    auto& runtime = processor.getTrackRuntime(0)->engine->getRuntime();
    ASSERT_TRUE(HostedPluginRuntimeTestAccess::installFakes(runtime, {}));
    // Lets the row settle after the fakes are installed, so the counter below sees only repaints
    // due to the notice.
    window.tick();
    RepaintCounter repaints(number);

    // While the transport runs, a new latency is recorded for its track but not applied: the
    // track's own value becomes 32 and the applied one stays 0. That gap is what the notice
    // reports.
    processor.hostTransportPlaying = true;
    HostedPluginRuntimeTestAccess::renderChild(runtime)->setLatencySamples(32);
    processor.serviceTrackEngines(); // the engine takes the child's latency
    processor.serviceTrackEngines(); // and the processor recomputes
    ASSERT_EQ(processor.getTrackRuntime(0)->ownLatencySamples.load(), 32);
    ASSERT_EQ(processor.getAppliedLatencySamples(), 0) << "held back";
    window.tick();
    EXPECT_EQ(number.getTooltip(), latencyNotice);
    window.tick();
    // Two refreshes, one repaint: the second finds the notice already set and leaves the button
    // alone.
    EXPECT_EQ(repaints.count(), 1);

    // With the transport stopped, one service call applies the 32 samples. The notice then goes
    // with a single further repaint, which makes two in all.
    processor.hostTransportPlaying = false;
    processor.serviceTrackEngines();
    ASSERT_EQ(processor.getAppliedLatencySamples(), 32);
    window.tick();
    window.tick();
    EXPECT_EQ(number.getTooltip(), juce::String());
    EXPECT_EQ(repaints.count(), 2);
}

TEST(EditorTrackStrip, AChildReplacedUnderItsOpenWindowClosesTheWindowAtTheNextRefresh)
{
    ScopedQuarantineDirectory quarantine;
    EditorWindow window(ProjectSpec::withInstrumentTracks(2));
    auto& editor = window.editor();
    auto& processor = window.processor();
    ASSERT_TRUE(loadFixtureSynthOnTrack(processor, 1));
    runMessageLoopUntilPostedMarkerRuns(); // what the load posted
    // Taken over only after the load has finished, and started from the real time so that the
    // hosting clock does not jump backwards.
    ScopedHostingClock clock(juce::Time::getMillisecondCounterHiRes());
    const auto step = [&]
    {
        clock.advance(20.0);
        window.tick();
        runMessageLoopUntilPostedMarkerRuns();
    };
    auto& session = editor.sessionForTrack(1)->editorSession;
    ASSERT_TRUE(editor.openHostedEditor(1));
    // Opening takes several updates. The limit of 300 steps, 6 seconds on the hosting clock, makes
    // a window that never appears fail the test instead of hanging it.
    for (int i = 0; i < 300 && (session.active || session.window == nullptr || !session.window->isVisible()); ++i)
        step();
    // A SafePointer becomes null when its component is deleted, so it can tell a destroyed window
    // from one that was merely hidden.
    const juce::Component::SafePointer<HostedEditorWindow> opened(session.window.get());
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(session.openedChildSerial, processor.getTrackChildToken(1));
    EXPECT_EQ(sourceTextOf(editor, 1), processor.getTrackChildName(1).toUpperCase());

    // The editor's own timer may refresh while the load runs the message loop: the window must be gone by
    // the next refresh at the latest.
    const auto firstChild = processor.getTrackChildToken(1);
    ASSERT_TRUE(loadFixtureSynthOnTrack(processor, 1));
    // The same synth loaded again still gets a new token, so the window is tied to one loaded
    // child and not to the kind of plugin.
    ASSERT_NE(firstChild, processor.getTrackChildToken(1));
    window.tick();
    EXPECT_EQ(opened, nullptr) << "closed and destroyed";
    EXPECT_EQ(session.window, nullptr);
    // The session has moved on to the new child's token although no window is open for it.
    EXPECT_EQ(session.openedChildSerial, processor.getTrackChildToken(1));
}
