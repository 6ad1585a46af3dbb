/*
 * Shows the inspector panel alone in a window and fills it from InspectorValues, without an editor
 * or processor behind it. Most factories set the values, push them with showTrackState and return
 * the scene. Others go on with real input, a click that opens a menu or Alt-drags on knobs, and
 * check that it had an effect. Where input changes the values, the panel's callbacks write into
 * the scene's own copy and show it again.
 */
#include "editor/screenshots/InspectorPanelScenes.h"

#include "editor/inspector/InspectorPanelTestSupport.h"

#include <support/SampleWaveformFixtures.h>

#include <stdexcept>

namespace velkora::editortest
{
namespace
{
using Access = InspectorDisplayPanelTestAccess;

class InspectorPanelScene : public ScreenshotScene
{
public:
    InspectorPanelScene() = default;

    // A call-out is a window of its own, so it is dismissed here and waited for. One left open
    // would satisfy the next scene's wait for a menu before that menu had opened.
    ~InspectorPanelScene() override
    {
        if (auto* box = findShownCallout())
            box->dismiss();
        runMessageLoopUntil([] { return findShownCallout() == nullptr; }, messageLoopEventTimeoutMs);
    }

    juce::Component& window() override { return panelWindow.window(); }

    InspectorDisplayPanel& panel() { return page.panel; }
    // Throws when the id is missing or belongs to a component of another type, so the reference is
    // valid.
    template <typename Type> Type& child(const juce::String& id)
    {
        auto* found = findById<Type>(page.panel, id);
        if (found == nullptr)
            throw std::runtime_error(("The inspector has no " + id).toStdString());
        return *found;
    }

    // What the editor pushes after a refresh: the output bus and, on sample tracks, the sample and its mode.
    void showTrackState(const InspectorValues& values, std::shared_ptr<const SampleWaveform> waveform = {})
    {
        values.showIn(panel());
        panel().setSampleWaveform({std::move(waveform), "sample", values.sampleTrack ? 0.42 : -1.0});
        // Track 1 is put on output 2 and the others on output 0. The mode button below takes its
        // override flag from startOverridden.
        child<TrackAudioOutputButton>("inspector-audio-output").setOutput(values.track == 1 ? 2 : 0, true);
        child<SamplePlaybackModeButton>("inspector-sample-playback-mode")
            .setModeState(values.effectiveSamplePlaybackMode, values.startOverridden, false);
    }

    // A real Alt-drag up by dy pixels from the knob's centre.
    void altDrag(const juce::String& knobId, int dy)
    {
        const auto centre = centreInWindow(child<RotarySlider>(knobId));
        // Alt goes down before the press and up after the release, so the whole gesture carries
        // it.
        input.holdKeys(juce::ModifierKeys::altModifier);
        input.press(centre);
        // Eight moves imitate a drag. Multiplying before dividing keeps the steps even: for dy =
        // 110 the first is -110 / 8 = -13 and the last exactly -110.
        for (int i = 1; i <= 8; ++i)
            input.moveTo(centre.translated(0, -dy * i / 8));
        input.release(centre.translated(0, -dy));
        input.holdKeys({});
        input.wait(600);
    }

    // Opens a button's menu with a real click and waits for its call-out.
    void openMenu(juce::Component& button, bool right, const char* what)
    {
        const auto position = centreInWindow(button);
        focusAndPointAt(panelWindow.window(), position);
        if (right)
            input.rightClick(position);
        else
            input.click(position);
        // The click returns before the menu is sure to be up, so the message loop runs until a
        // call-out is shown, and then until it has the focus.
        if (!runMessageLoopUntil([] { return findShownCallout() != nullptr; }, messageLoopEventTimeoutMs))
            throw std::runtime_error(std::string("The ") + what + " menu did not open");
        waitForFocusedCallout();
    }

    // The musical callbacks refresh the panel with the chosen index, as the editor does.
    void refreshOnMusicalChoices(InspectorValues& values)
    {
        // Both callbacks hold the values by reference and may run at any later drag. Pass the
        // scene's own member, not a local of the factory, which would be gone once the scene is
        // returned.
        panel().setMusicalLengthCallback(
            [this, &values](int index)
            {
                values.effectiveLengthSync = values.baseLengthSync = index;
                values.showIn(panel());
            });
        panel().setMusicalStartCallback(
            [this, &values](int index)
            {
                values.effectiveStartSync = values.baseStartSync = index;
                values.showIn(panel());
            });
    }

    // Declaration order matters: the values outlive the page whose callbacks refer to them, the
    // window is built around the page, and the input needs the window.
    InspectorValues values;
    InspectorPage page;
    ComponentWindow panelWindow{page, InspectorPage::panelWidth, InspectorPage::panelHeight};
    SyntheticInput input{panelWindow.window()};
};

std::shared_ptr<const SampleWaveform> loop()
{
    return fixtures::syntheticWaveform("inspector-loop", 2, 48000 * 4);
}

// A sample track with nothing modulated: each base value equals its effective one. Scenes change
// single fields afterwards to make them differ.
InspectorValues sampleTrack()
{
    auto v = InspectorValues::sample();
    v.track = 1;
    v.baseNote = v.effectiveNote = 62;
    v.baseStart = v.effectiveStart = 125000;
    v.fineLengths = {500000, 500000};
    v.fades = {1500, 2500, 1500, 2500, false, false, false, false};
    v.baseLowCut = v.effectiveLowCut = 180;
    v.baseHighCut = v.effectiveHighCut = 9000;
    v.effectiveSamplePlaybackMode = SamplePlaybackMode::loopForward;
    v.baseTrLength = v.effectiveTrLength = 32;
    return v;
}
} // namespace

std::unique_ptr<ScreenshotScene> makeInspectorIdleScene()
{
    auto scene = std::make_unique<InspectorPanelScene>();
    // A fixed order, halfway through typing its first hint.
    auto& cycle = Access::hintCycle(scene->panel());
    // A fixed seed gives the same hint order in every run. The time is half the text, rounded
    // down, plus 50 ms: a hint of 41 characters advances by 20 characters' worth of typing and 50
    // ms.
    cycle.restart(7);
    cycle.advance(
        static_cast<int>(cycle.currentText().size()) / 2 * InspectorHintCycle::typingMsPerCharacter + 50);
    // Holds the hint at this moment. The repaint is asked for by hand because the cycle was
    // changed behind the panel's back.
    scene->panel().stopTimer();
    scene->panel().repaint();
    return scene;
}

std::unique_ptr<ScreenshotScene> makeInspectorInstrumentScene()
{
    auto scene = std::make_unique<InspectorPanelScene>();
    InspectorValues v;
    // Base 60 against effective 67 is what makes NOTE look modulated; the route alone doesn't
    // compute it. A local is enough here, since no callback is registered to hold it.
    v.baseNote = 60;
    v.effectiveNote = 67;
    v.route(ModulationDestination::NOTE, 1);
    v.baseLength = v.effectiveLength = 5000;
    v.baseVelocity = v.effectiveVelocity = 96;
    v.baseProbability = v.effectiveProbability = 85;
    v.baseLowCut = v.effectiveLowCut = 60;
    v.notePlaybackMode = NotePlaybackMode::tie;
    scene->showTrackState(v);
    return scene;
}

std::unique_ptr<ScreenshotScene> makeInspectorSampleScene()
{
    auto scene = std::make_unique<InspectorPanelScene>();
    auto v = sampleTrack();
    v.route(ModulationDestination::FADEOUT, 0);
    v.fades.effectiveFadeOut = 4000;
    scene->showTrackState(v, loop());
    return scene;
}

std::unique_ptr<ScreenshotScene> makeInspectorStepOverridesScene()
{
    auto scene = std::make_unique<InspectorPanelScene>();
    InspectorValues v;
    v.track = 2;
    v.selectSteps({4});
    v.baseNote = v.effectiveNote = 64;
    v.noteOverridden = true;
    v.baseLength = v.effectiveLength = 20000;
    v.lengthOverridden = true;
    v.baseHighCut = v.effectiveHighCut = 4000;
    v.route(ModulationDestination::HIGHCUT, 2);
    // Replaces the 4000 set together with the base above, so HIGHCUT shows 4000 moved to 2500 by
    // its route.
    v.effectiveHighCut = 2500;
    scene->showTrackState(v);
    return scene;
}

std::unique_ptr<ScreenshotScene> makeInspectorMixedScene()
{
    auto scene = std::make_unique<InspectorPanelScene>();
    auto v = sampleTrack();
    v.selectSteps({0, 8, 12});
    // The mixed flags are set by hand, because these values hold one number per control and no
    // separate steps to compare.
    v.selection.startMixed = true;
    v.selection.lengthMixed = true;
    v.selection.velocityMixed = true;
    v.fades.fadeInOverridden = true;
    scene->showTrackState(v, loop());
    return scene;
}

std::unique_ptr<ScreenshotScene> makeInspectorSpeedMenuScene()
{
    auto scene = std::make_unique<InspectorPanelScene>();
    InspectorValues v;
    v.route(ModulationDestination::SPEED, 2);
    v.effectiveStepSpeed = StepSpeed::n1_8;
    scene->showTrackState(v);

    // Opened last, so the menu belongs to a button that already shows its final state.
    scene->openMenu(scene->child<TrackStepSpeedButton>("inspector-step-speed"), false, "SPEED");
    return scene;
}

std::unique_ptr<ScreenshotScene> makeInspectorLengthMusicalScene()
{
    auto scene = std::make_unique<InspectorPanelScene>();
    scene->values.baseNote = scene->values.effectiveNote = 64;
    scene->showTrackState(scene->values);
    scene->refreshOnMusicalChoices(scene->values);
    scene->altDrag("inspector-length", 110);
    // An index of -1 means no musical length is chosen. Without this check, a drag that did
    // nothing would give a plausible but wrong picture.
    if (scene->values.effectiveLengthSync == -1)
        throw std::runtime_error("The LENGTH Alt-drag chose no musical length");
    return scene;
}

std::unique_ptr<ScreenshotScene> makeInspectorSampleMusicalScene()
{
    auto scene = std::make_unique<InspectorPanelScene>();
    // An alias and not a copy: the drags change the scene's values through the callbacks, and the
    // check below reads them here.
    auto& v = scene->values;
    v = sampleTrack();
    v.selectSteps({6});
    v.startOverridden = true;
    scene->showTrackState(v, loop());
    scene->refreshOnMusicalChoices(v);
    scene->altDrag("inspector-start", 60);
    scene->altDrag("inspector-length", 110);
    if (v.effectiveLengthSync == -1 || v.effectiveStartSync == -1)
        throw std::runtime_error("The sample Alt-drags chose no musical values");
    // showTrackState set the override on the button alone; this tells the panel itself, after the
    // last refresh caused by the drags.
    scene->panel().setSamplePlaybackModeState(v.effectiveSamplePlaybackMode, true, false);
    return scene;
}

std::unique_ptr<ScreenshotScene> makeInspectorNoteModeMenuScene()
{
    auto scene = std::make_unique<InspectorPanelScene>();
    InspectorValues v;
    v.notePlaybackMode = NotePlaybackMode::tie;
    scene->showTrackState(v);
    // This menu opens with a right click, unlike the SPEED menu.
    scene->openMenu(scene->child<TrackNoteModeButton>("inspector-note-mode"), true, "NOTE MODE");
    return scene;
}

} // namespace velkora::editortest
