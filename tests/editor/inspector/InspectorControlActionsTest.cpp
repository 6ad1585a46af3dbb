// What the inspector's controls report when driven by real input: knob values and gestures, clears, the
// option buttons, their menus, the waveform view and the musical Alt-drags of LENGTH and START.
#include "editor/inspector/InspectorPanelTestSupport.h"

#include "editor/harness/RepaintCounter.h"

#include <editor/inspector/InspectorValueRanges.h>
#include <editor/menus/MenuPanel.h>
#include <engine/timing/TimingTables.h>
#include <support/SampleWaveformFixtures.h>

#include <gtest/gtest.h>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
// Callers cast enums to int before passing them in, so the log holds the enum's number and not its
// name: StepSpeed::n1_16 moved one wheel step down is written as "speed 17".
juce::String str(int value)
{
    return juce::String(value);
}

// Every callback of the panel installed, each call written down as a short line.
struct CallLog
{
    // The lambdas installed here keep this, so a CallLog must stay at one address for as long as
    // the panel may call back. The kinds of call differ in form: a value is a name and a number, a
    // gesture ends in + when it starts and in - when it ends, and a clear is the bare name. take()
    // relies on the + and - endings.
    explicit CallLog(InspectorDisplayPanel& panel)
    {
        // Builds the callback of one value control. The name is kept as a pointer, which is enough
        // because string literals are passed in and those last for the whole run.
        const auto value = [this](const char* name)
        { return [this, name](int v) { calls.push_back(juce::String(name) + " " + str(v)); }; };
        const auto clear = [this](const char* name) { return [this, name] { calls.push_back(juce::String(name)); }; };
        panel.setPatternLengthValueCallback(value("trlength"));
        panel.setPatternLengthGestureCallback([this](bool on) { calls.push_back(on ? "tr+" : "tr-"); });
        panel.setNoteValueCallback(value("note"));
        panel.setLengthValueCallback(value("length"));
        panel.setVelocityValueCallback(value("velocity"));
        panel.setProbabilityValueCallback(value("prob"));
        panel.setStartValueCallback(value("start"));
        panel.setFadeInValueCallback(value("fadein"));
        panel.setFadeOutValueCallback(value("fadeout"));
        panel.setMusicalLengthCallback(value("musical-length"));
        panel.setMusicalStartCallback(value("musical-start"));
        panel.setNoteClearCallback(clear("clear-note"));
        panel.setLengthClearCallback(clear("clear-length"));
        panel.setVelocityClearCallback(clear("clear-velocity"));
        panel.setProbabilityClearCallback(clear("clear-prob"));
        panel.setStartClearCallback(clear("clear-start"));
        panel.setFadeInClearCallback(clear("clear-fadein"));
        panel.setFadeOutClearCallback(clear("clear-fadeout"));
        // The tone kind is written as a number, so both cuts share one form: a low cut of 20 reads
        // "tone 0 20", while the start of its gesture reads "tone 0+".
        panel.setToneValueCallback([this](StepToneKind k, int v)
                                   { calls.push_back("tone " + str(int(k)) + " " + str(v)); });
        panel.setToneGestureCallback([this](StepToneKind k, bool on)
                                     { calls.push_back("tone " + str(int(k)) + (on ? "+" : "-")); });
        // The kind number follows the g directly: LENGTH gives g1+ and g1-, PROB gives g6+ and
        // g6-.
        panel.setValueGestureCallback([this](StepParameterKind k, bool on)
                                      { calls.push_back("g" + str(int(k)) + (on ? "+" : "-")); });
        // Adding a route logs the destination and the source index, removing one logs the
        // destination alone. MOD 3 put on SPEED reads "add 8 2", because the sources count from 0.
        panel.setModulationCallbacks([this](ModulationDestination d, int s)
                                     { calls.push_back("add " + str(int(d)) + " " + str(s)); },
                                     [this](ModulationDestination d) { calls.push_back("drop " + str(int(d))); });
        panel.setStepSpeedCallback([this](StepSpeed s) { calls.push_back("speed " + str(int(s))); });
        panel.setNoteModeCallback([this](NotePlaybackMode m) { calls.push_back("notemode " + str(int(m))); });
        panel.setSamplePlaybackModeCallback([this](SamplePlaybackMode m, bool reset)
                                            { calls.push_back("mode " + str(int(m)) + (reset ? " reset" : "")); });
        // This callback and the output one get the clicked button; the log drops it and keeps only
        // that a menu was asked for.
        panel.setSamplePlaybackModeMenuCallback([this](SamplePlaybackModeButton&) { calls.push_back("mode-menu"); });
        panel.setAudioOutputMenuCallback([this](juce::Button&) { calls.push_back("output-menu"); });
        // Only the key is logged. A test that needs the range reads it from the waveform view.
        panel.setSampleViewRangeCallback([this](std::uint64_t key, SampleWaveformDisplay::ViewRange)
                                         { calls.push_back("view " + str(int(key))); });
    }

    // The calls so far, without empty gesture pairs (a press that moved nothing); then forgets them.
    std::vector<juce::String> take(bool keepEmptyPairs = false)
    {
        std::vector<juce::String> result;
        for (const auto& call : calls)
        {
            // An end is dropped only when the line kept just before it is the start of the same
            // gesture. "g6+", "g6-" vanishes, but "g6+", "prob 70", "g6-" stays, because "prob 70"
            // stands in between. Since the comparison is with the kept lines, a pair that becomes
            // empty once an inner pair is gone vanishes too.
            if (!keepEmptyPairs && !result.empty() && call.endsWith("-") &&
                result.back() == call.dropLastCharacters(1) + "+")
            {
                // Removes the start that was already kept; the continue then skips its end, so
                // both halves go.
                result.pop_back();
                continue;
            }
            result.push_back(call);
        }
        // Each take() therefore covers just the input since the last one, and a test can check its
        // steps one after another without subtracting earlier calls.
        calls.clear();
        return result;
    }

    // Open to the tests: some wait for the first entry without emptying the log, and
    // refreshOnMusicalChoices writes its own lines here.
    std::vector<juce::String> calls;
};

// Adds the log and a few compound inputs to the panel fixture. A test pushes values with showIn,
// sends input, and compares what take() returns with the expected lines.
struct ActionFixture : PanelFixture
{
    // The base class is built before the members, so panel() already exists when the log installs
    // its callbacks.
    ActionFixture() : log(panel()) {}

    // Drags straight up or down with Alt held; a negative dy moves up, since y grows downwards.
    // JUCE counts presses that follow closely at one spot as a double-click, and the closing wait
    // keeps the next press apart from this one.
    void altDrag(juce::Component& target, int dy)
    {
        const auto centre = centreInWindow(target);
        input.holdKeys(juce::ModifierKeys::altModifier);
        input.press(centre);
        // Multiplying before dividing makes the last of the eight moves land exactly on dy. For dy
        // = -20 the integer steps are -2, -5, -7, -10, -12, -15, -17 and -20.
        for (int i = 1; i <= 8; ++i)
            input.moveTo(centre.translated(0, dy * i / 8));
        input.release(centre.translated(0, dy));
        // Alt goes up only after the release, so the whole drag counts as an Alt-drag, and it must
        // go up here or the next input would still carry it.
        input.holdKeys({});
        input.wait(600);
    }

    // Ends the open menu with the given command number, as picking that item would, and returns
    // once the callout is gone. The box comes from clickForMenu.
    void choose(juce::CallOutBox* box, int command)
    {
        // A failed ASSERT leaves only this helper; the test that called it goes on with the
        // failure recorded.
        ASSERT_NE(box, nullptr);
        findById<MenuPanel>(*box, "velkora-menu-panel")->finishWithCommand(command);
        waitUntilNoCallout();
    }

    // The musical callbacks log their index and refresh the panel with it, as the editor does.
    void refreshOnMusicalChoices(InspectorValues& values)
    {
        // Replaces the plain logging callback that CallLog put there, so it has to run after the
        // fixture is built. The values are captured by reference and must outlive the input that
        // follows.
        panel().setMusicalLengthCallback(
            [this, &values](int index)
            {
                log.calls.push_back("musical-length " + str(index));
                // Base and effective get the same index, as for a value without modulation. The
                // refresh below then runs inside the callback, in the middle of the drag that
                // caused it.
                values.effectiveLengthSync = values.baseLengthSync = index;
                values.showIn(panel());
            });
        panel().setMusicalStartCallback(
            [this, &values](int index)
            {
                log.calls.push_back("musical-start " + str(index));
                values.effectiveStartSync = values.baseStartSync = index;
                values.showIn(panel());
            });
    }

    CallLog log;
};

juce::MouseWheelDetails notch(float deltaY)
{
    // The braces zero the fields that are not set here, among them the horizontal delta; without
    // them these would be indeterminate.
    juce::MouseWheelDetails details{};
    details.deltaY = deltaY;
    return details;
}

// Checks the calls of one drag: each value between the opening and closing gesture lines must be
// above the one before it and at most to, and the last must equal to. From 40 to 55, the values
// 43, 50, 55 pass; 43, 43, 55 fail on the repeat.
bool onlyMonotonicProbValues(const std::vector<juce::String>& calls, int from, int to)
{
    int last = from;
    // Starts at 1 and stops one early to skip the two gesture lines. Writing i + 1 < size avoids
    // size - 1, which would wrap around for an empty list.
    for (std::size_t i = 1; i + 1 < calls.size(); ++i)
    {
        if (!calls[i].startsWith("prob "))
            return false;
        const int v = calls[i].fromFirstOccurrenceOf(" ", false, false).getIntValue();
        if (v <= last || v > to)
            return false;
        last = v;
    }
    // The last report has to match the knob, or the editor would keep a different value from the
    // one shown. Without any value line this holds only if from equals to.
    return last == to;
}
} // namespace

TEST(InspectorControlActions, KnobEditsAreOneGesturePairEach)
{
    ActionFixture f;
    InspectorValues v;
    v.effectiveProbability = v.baseProbability = 40;
    v.showIn(f.panel());
    EXPECT_TRUE(f.log.take().empty()) << "values pushed by a refresh never report";

    // A drag up: one gesture pair around rising values.
    auto& prob = f.knob("probability");
    const auto centre = centreInWindow(prob);
    // The sensitivity is the distance for the full range of 100, so this moves PROB by 15: at 200
    // pixels it would be 30 pixels up. Rounding to whole pixels is why the end value is checked as
    // 55 within 1.
    f.input.drag(centre, centre.translated(0, -int(std::lround(15.0 * prob.getMouseDragSensitivity() / 100.0))), 6);
    f.input.wait(600);
    auto calls = f.log.take();
    // The check has to stop the test here, since the lines below read the first, second and last
    // entry.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front(), "g6+");
    EXPECT_EQ(calls.back(), "g6-");
    EXPECT_TRUE(onlyMonotonicProbValues(calls, 40, int(prob.getValue()))) << calls[1];
    EXPECT_NEAR(prob.getValue(), 55.0, 1.0);

    // Typed: the same bracket around the typed value.
    v.showIn(f.panel());
    prob.showValueEntry();
    // Sent as single key presses, so the digits go through the text field as typing does.
    for (const char c : juce::String("70"))
        f.input.key(juce::KeyPress(c, juce::ModifierKeys(), static_cast<juce::juce_wchar>(c)));
    f.input.key(juce::KeyPress(juce::KeyPress::returnKey));
    // Waits on the list itself, because take() would empty it while polling.
    runMessageLoopUntil([&f] { return !f.log.calls.empty(); }, messageLoopEventTimeoutMs);
    EXPECT_EQ(f.log.take(), (std::vector<juce::String>{"g6+", "prob 70", "g6-"}));

    // Alt-click sets 100.
    prob.setValue(40.0, juce::dontSendNotification);
    // The knob was put at 40 silently just before, so the click has a real change to report and
    // the preparation leaves no line in the log.
    f.input.holdKeys(juce::ModifierKeys::altModifier);
    f.input.click(centre);
    f.input.holdKeys({});
    f.input.wait(600);
    EXPECT_EQ(f.log.take(), (std::vector<juce::String>{"g6+", "prob 100", "g6-"}));

    // A cut: its tone kind on the gesture and the value.
    auto& low = f.knob("low-cut");
    const auto lowCentre = centreInWindow(low);
    f.input.drag(lowCentre, lowCentre.translated(0, -20), 4);
    f.input.wait(600);
    calls = f.log.take();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front(), "tone 0+");
    // The trailing space matters: it tells a value line from the gesture lines "tone 0+" and "tone
    // 0-".
    EXPECT_TRUE(calls[1].startsWith("tone 0 "));
    EXPECT_EQ(calls.back(), "tone 0-");
}

TEST(InspectorControlActions, DoubleClicksResetTrLengthAndClearTheStepKnobs)
{
    ActionFixture f;
    InspectorValues v;
    // Starts away from 32, the value a double-click returns to, so that the reset is a change and
    // gets reported.
    v.effectiveTrLength = v.baseTrLength = 16;
    v.showIn(f.panel());

    const auto trLength = centreInWindow(f.knob("pattern-length"));
    f.input.doubleClick(trLength);
    f.input.wait(600);
    // take() has removed the empty pairs of the two presses; what is left is the pair around the
    // reset itself.
    EXPECT_EQ(f.log.take(), (std::vector<juce::String>{"tr+", "trlength 32", "tr-"}));

    // At 32 only gestures remain, and those pairs are the empty presses of the two clicks too.
    v.effectiveTrLength = v.baseTrLength = 32;
    v.showIn(f.panel());
    f.input.doubleClick(trLength);
    f.input.wait(600);
    EXPECT_TRUE(f.log.take().empty());

    // NOTE: only its clear callback, for values and clears.
    f.input.doubleClick(centreInWindow(f.knob("note")));
    f.input.wait(600);
    EXPECT_EQ(f.log.take(), (std::vector<juce::String>{"clear-note"}));
}

TEST(InspectorControlActions, SpeedWheelStopsAtTheEndsAndTheMenuActsOnlyForItsSelection)
{
    ActionFixture f;
    InspectorValues v;
    auto& speed = f.child<TrackStepSpeedButton>("inspector-step-speed");
    const auto at = centreInWindow(speed);
    // Each row gives the speed shown, the wheel delta and the calls expected. An empty list means
    // the wheel is at an end and must send nothing: up from 1/64 and down from 4/1 have nowhere to
    // go.
    const struct
    {
        StepSpeed base;
        float delta;
        std::vector<juce::String> sent;
    } wheels[] = {
        {StepSpeed::n1_64, 1.0f, {}},
        {StepSpeed::n4_1, -1.0f, {}},
        {StepSpeed::n1_16, -1.0f, {"speed 17"}},
        {StepSpeed::n1_16, 1.0f, {"speed 19"}},
    };
    for (const auto& wheel : wheels)
    {
        v.baseStepSpeed = v.effectiveStepSpeed = wheel.base;
        v.showIn(f.panel());
        f.input.wheel(at, notch(wheel.delta));
        EXPECT_EQ(f.log.take(), wheel.sent) << int(wheel.base) << " " << wheel.delta;
    }

    // Menu items: a speed, a modulator not yet on SPEED, CLEAR MODULATION without routes.
    v.baseStepSpeed = v.effectiveStepSpeed = StepSpeed::n1_16;
    v.showIn(f.panel());
    // Speed commands are the enum's number plus one, so 5 is logged as "speed 4". Modulator
    // commands start at 1101, so 1103 is source index 2.
    f.choose(f.clickForMenu(speed), 5);
    f.input.wait(600);
    f.choose(f.clickForMenu(speed), 1103);
    f.input.wait(600);
    f.choose(f.clickForMenu(speed), 1109);
    // Three choices but two lines: clearing with no route on SPEED reports nothing.
    EXPECT_EQ(f.log.take(), (std::vector<juce::String>{"speed 4", "add 8 2"}));

    // MOD 3 already on SPEED: 1103 sends nothing, 1109 clears.
    v.route(ModulationDestination::SPEED, 2);
    v.showIn(f.panel());
    f.input.wait(600);
    f.choose(f.clickForMenu(speed), 1103);
    f.input.wait(600);
    f.choose(f.clickForMenu(speed), 1109);
    EXPECT_EQ(f.log.take(), (std::vector<juce::String>{"drop 8"}));

    // A result that arrives after the selection moved to another track is dropped.
    f.input.wait(600);
    // The menu is opened for one track and answered while the panel shows track 3. Had the answer
    // been taken, command 2 would have logged "speed 1" for the wrong track.
    auto* box = f.clickForMenu(speed);
    v.track = 3;
    v.showIn(f.panel());
    f.choose(box, 2);
    EXPECT_TRUE(f.log.take().empty());
}

TEST(InspectorControlActions, NoteModeClicksCycleAndStaleMenuResultsAreDropped)
{
    ActionFixture f;
    auto& noteMode = f.child<TrackNoteModeButton>("inspector-note-mode");
    // On an instrument track a click goes from RETRIG (0) to TIE (1) to SLIDE (2) and back to 0;
    // on a sample track it only alternates between 0 and 1.
    const struct
    {
        bool sampleTrack;
        NotePlaybackMode shown;
        juce::String sent;
    } clicks[] = {
        // The button never holds SLIDE on a sample track: it shows RETRIG, so a click asks for TIE.
        {true, NotePlaybackMode::slide, "notemode 1"},
        {true, NotePlaybackMode::tie, "notemode 0"},
        {true, NotePlaybackMode::retrig, "notemode 1"},
        {false, NotePlaybackMode::tie, "notemode 2"},
        {false, NotePlaybackMode::slide, "notemode 0"},
    };
    for (const auto& click : clicks)
    {
        // Fresh values for each row, because a click only reaches the log and does not change the
        // mode the panel shows.
        auto v = click.sampleTrack ? InspectorValues::sample() : InspectorValues();
        v.notePlaybackMode = click.shown;
        v.showIn(f.panel());
        f.input.click(centreInWindow(noteMode));
        f.input.wait(600);
        EXPECT_EQ(f.log.take(), std::vector<juce::String>{click.sent});
    }

    // The menu: 3 (SLIDE) on an instrument track; a result after the track turned into a sample track, or
    // after the selection moved, is dropped.
    InspectorValues v;
    v.showIn(f.panel());
    f.choose(f.clickForMenu(noteMode, true), 3);
    EXPECT_EQ(f.log.take(), std::vector<juce::String>{"notemode 2"});

    f.input.wait(600);
    // Opened on an instrument track and answered on a sample track. Command 2 would otherwise have
    // logged "notemode 1", a mode that both kinds of track have, so the change of kind alone must
    // refuse it.
    auto* box = f.clickForMenu(noteMode, true);
    auto sample = InspectorValues::sample();
    sample.showIn(f.panel());
    f.choose(box, 2);
    f.input.wait(600);
    box = f.clickForMenu(noteMode, true);
    sample.track = 5;
    sample.showIn(f.panel());
    f.choose(box, 1);
    EXPECT_TRUE(f.log.take().empty());

    // On a sample track 3 is out of range.
    f.input.wait(600);
    // The valid choice that follows shows that only the number was refused, not the menu as a
    // whole.
    f.choose(f.clickForMenu(noteMode, true), 3);
    f.input.wait(600);
    f.choose(f.clickForMenu(noteMode, true), 2);
    EXPECT_EQ(f.log.take(), std::vector<juce::String>{"notemode 1"});
}

TEST(InspectorControlActions, SampleModeAndOutputButtonsReportTheirClicks)
{
    ActionFixture f;
    auto v = InspectorValues::sample();
    // With a step selected the mode button is still shown, while the OUTPUT button is not; both
    // halves of the test depend on this.
    v.selectSteps({2});
    v.effectiveSamplePlaybackMode = SamplePlaybackMode::gate;
    v.showIn(f.panel());
    auto& mode = f.child<SamplePlaybackModeButton>("inspector-sample-playback-mode");
    ASSERT_TRUE(mode.isVisible());
    // From gate, these flags make a click send mode 2. With the flags swapped further down, the
    // same click on the same mode sends 0.
    f.panel().setSamplePlaybackModeState(SamplePlaybackMode::gate, true, false);
    const auto at = centreInWindow(mode);

    f.input.click(at);
    f.input.wait(600);
    // Alt covers just the second click, which sends the current mode 1 with the reset flag instead
    // of moving on.
    f.input.holdKeys(juce::ModifierKeys::altModifier);
    f.input.click(at);
    f.input.holdKeys({});
    f.input.wait(600);
    f.input.rightClick(at);
    f.input.wait(600);
    f.panel().setSamplePlaybackModeState(SamplePlaybackMode::gate, false, true);
    f.input.click(at);
    f.input.wait(600);
    EXPECT_EQ(f.log.take(), (std::vector<juce::String>{"mode 2", "mode 1 reset", "mode-menu", "mode 0"}));

    // OUTPUT: nothing while a step is selected (its button is hidden then), the menu at track level.
    auto& output = f.child<TrackAudioOutputButton>("inspector-audio-output");
    f.input.click(centreInWindow(output));
    f.input.wait(600);
    EXPECT_TRUE(f.log.take().empty());
    // Emptying the selection and setting the step to -1 brings the panel back to track level,
    // where OUTPUT is visible.
    v.selectSteps({});
    v.step = -1;
    v.showIn(f.panel());
    ASSERT_TRUE(output.isVisible());
    f.input.click(centreInWindow(output));
    f.input.wait(600);
    EXPECT_EQ(f.log.take(), std::vector<juce::String>{"output-menu"});
    f.panel().clearContent();
    f.input.click(centreInWindow(output));
    EXPECT_TRUE(f.log.take().empty());
}

TEST(InspectorControlActions, StateSettersRepaintOnlyOnChange)
{
    ActionFixture f;
    InspectorValues().showIn(f.panel());
    auto& output = f.child<TrackAudioOutputButton>("inspector-audio-output");
    auto& mode = f.child<SamplePlaybackModeButton>("inspector-sample-playback-mode");
    // A bus below 0 is clamped to 0. The clamping comes before the comparison, so setting 0
    // afterwards counts as no change.
    f.panel().setAudioOutputState(-3, true);
    EXPECT_EQ(output.getBus(), 0);
    {
        // Created after the first set, so only repaints caused by the calls in this block are
        // counted.
        RepaintCounter repaints(output);
        f.panel().setAudioOutputState(0, true);
        EXPECT_EQ(repaints.count(), 0);
        f.panel().setAudioOutputState(2, false);
        EXPECT_GT(repaints.count(), 0);
    }
    EXPECT_EQ(output.getShownText(), "OUT 2 !");
    f.panel().setSamplePlaybackModeState(SamplePlaybackMode::loopForward, false, false);
    {
        RepaintCounter repaints(mode);
        f.panel().setSamplePlaybackModeState(SamplePlaybackMode::loopForward, false, false);
        EXPECT_EQ(repaints.count(), 0);
        // 9 is not a mode and is turned into oneShot. That differs from the loopForward shown
        // before, so a repaint is due.
        f.panel().setSamplePlaybackModeState(static_cast<SamplePlaybackMode>(9), false, false);
        EXPECT_GT(repaints.count(), 0);
    }
    EXPECT_EQ(mode.getMode(), SamplePlaybackMode::oneShot);
    EXPECT_TRUE(f.log.take().empty());
}

TEST(InspectorControlActions, ViewRangesGoOutUnderTheirKeyAndComeBackQuietly)
{
    ActionFixture f;
    InspectorValues::sample().showIn(f.panel());
    f.panel().setSampleWaveform({fixtures::syntheticWaveform("v", 1, 96000, 48000.0), "v", -1.0});
    auto& view = f.waveform();
    ASSERT_TRUE(view.isVisible());
    const auto at = centreInWindow(view);

    // Key 0: the view zooms, nothing is reported.
    f.input.wheel(at, notch(1.0f));
    // The range is given as shares of the sample, 0 to 1, so a span below 1 means the view has
    // zoomed in.
    EXPECT_LT(view.getViewRange().end - view.getViewRange().start, 1.0);
    EXPECT_TRUE(f.log.take().empty());

    // Handed back under key 7 (clamped, no report); then the view's own changes report with that key.
    f.panel().setSampleViewRange(7, {-0.5, 0.25});
    EXPECT_DOUBLE_EQ(view.getViewRange().start, 0.0);
    EXPECT_TRUE(f.log.take().empty());
    // Zooming out from 0 to 0.25 changes the range, so there is something to report. Only the last
    // line is checked, as one wheel step may send several.
    f.input.wheel(at, notch(-1.0f));
    const auto calls = f.log.take();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "view 7");

    // A new key ends a drag of the old view.
    f.input.press(at);
    f.input.moveTo(at.translated(30, 0));
    ASSERT_TRUE(view.isDragging());
    f.panel().setSampleViewRange(8, {0.0, 1.0});
    EXPECT_FALSE(view.isDragging());
    // The drag is already over for the view; this brings the mouse back up for whatever input
    // follows.
    f.input.release(at.translated(30, 0));
}

TEST(InspectorControlActions, LengthAltDragOnAnInstrumentTrackPicksMusicalLengths)
{
    ActionFixture f;
    InspectorValues v;
    v.showIn(f.panel());
    f.refreshOnMusicalChoices(v);
    auto& length = f.knob("length");

    // 800 pixels up are meant to run past the top of the travel, so the last choice is the highest
    // index, 30, shown as 4/1.
    f.altDrag(length, -800);
    auto calls = f.log.take();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front(), "g1+");
    EXPECT_EQ(calls[calls.size() - 2], "musical-length 30");
    EXPECT_EQ(calls.back(), "g1-");
    for (std::size_t i = 1; i + 1 < calls.size(); ++i)
        EXPECT_TRUE(calls[i].startsWith("musical-length ")) << "no free values during an Alt-drag: " << calls[i];
    EXPECT_EQ(length.getValueDisplayText(), "4/1");
    // The knob is placed where the free note length of the same duration would sit at the current
    // step speed, so musical and free values share one scale.
    EXPECT_NEAR(length.valueToProportionOfLength(length.getValue()),
                noteLengthToProportion(instrumentLengthIndexToValue(30, StepSpeed::n1_16)), 1e-6);

    // A plain drag over the musical value reports the free one, even with the knob unmoved.
    length.setValue(length.getValue(), juce::dontSendNotification);
    const auto centre = centreInWindow(length);
    f.input.drag(centre, centre.translated(0, 30), 4);
    f.input.wait(600);
    calls = f.log.take();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_TRUE(calls[1].startsWith("length ")) << calls[1];

    // Without a musical callback an Alt-drag is a plain drag.
    f.panel().setMusicalLengthCallback({});
    // -1 stands for no musical length; 0 would be a real choice.
    v.effectiveLengthSync = v.baseLengthSync = -1;
    v.showIn(f.panel());
    f.altDrag(length, -20);
    calls = f.log.take();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_TRUE(calls[1].startsWith("length ")) << calls[1];
}

TEST(InspectorControlActions, SampleAltDragsSetMusicalStartAndLength)
{
    ActionFixture f;
    auto v = InspectorValues::sample();
    v.showIn(f.panel());
    f.refreshOnMusicalChoices(v);

    // Without a sample: the linear choice, 25 x p for START.
    auto& start = f.knob("start");
    // A drag past the full travel gives p = 1 and so index 25; a fifth of the travel would give 5.
    f.altDrag(start, -1000);
    auto calls = f.log.take();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[calls.size() - 2], "musical-start 25");

    // With two seconds of sample at 120 BPM: up and back to within half a 1/64 note of the start gives 0.
    v.effectiveStartSync = v.baseStartSync = -1;
    v.showIn(f.panel());
    f.panel().setSampleWaveform({fixtures::syntheticWaveform("s", 1, 96000, 48000.0), "s", -1.0});
    start.setValue(0.0, juce::dontSendNotification);
    const auto centre = centreInWindow(start);
    f.input.holdKeys(juce::ModifierKeys::altModifier);
    f.input.press(centre);
    // With 500 pixels of travel, 100 pixels are 0.2 of two seconds, or 0.4 s. Half a 1/64 note at
    // 120 BPM is about 0.016 s, so this move must pick a later index and only the return to the
    // start gives 0.
    f.input.moveTo(centre.translated(0, -100));
    f.input.moveTo(centre.translated(0, -50));
    f.input.moveTo(centre);
    f.input.release(centre);
    f.input.holdKeys({});
    f.input.wait(600);
    calls = f.log.take();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[1].upToFirstOccurrenceOf(" ", false, false), "musical-start");
    EXPECT_NE(calls[1], "musical-start 0") << "a fifth of the travel is well past the start";
    EXPECT_EQ(calls[calls.size() - 2], "musical-start 0");
    EXPECT_DOUBLE_EQ(start.getValue(), 0.0);

    // LENGTH over half the sample: one second, "1/2"; the knob shows the synced share of the sample.
    auto& length = f.knob("length");
    length.setValue(0.0, juce::dontSendNotification);
    // Half the sensitivity is half the travel, and so one of the sample's two seconds; at 120 BPM
    // a beat lasts 0.5 s, which makes it a half note.
    f.altDrag(length, -int(std::lround(0.5 * length.getMouseDragSensitivity())));
    calls = f.log.take();
    ASSERT_GE(calls.size(), 3u);
    const int index = calls[calls.size() - 2].fromLastOccurrenceOf(" ", false, false).getIntValue();
    EXPECT_NEAR(lengthPresetSeconds(index, 120.0), 1.0, 0.26);
    // LENGTH counts in millionths of the sample: one second of two is 500000.
    EXPECT_NEAR(length.getValue(), lengthPresetSeconds(index, 120.0) / 2.0 * 1000000.0, 2.0);
}
