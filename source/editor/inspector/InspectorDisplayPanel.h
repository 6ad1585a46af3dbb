#pragma once

#include "editor/buttons/options/SamplePlaybackModeButton.h"
#include "editor/buttons/options/TrackAudioOutputButton.h"
#include "editor/buttons/options/TrackNoteModeButton.h"
#include "editor/buttons/options/TrackStepSpeedButton.h"
#include "editor/help/SampleTrackContext.h"
#include "editor/inspector/InspectorDisplayState.h"
#include "editor/inspector/InspectorHintCycle.h"
#include "editor/inspector/InspectorKnobSettings.h"
#include "editor/inspector/SampleWaveformDisplay.h"
#include "editor/knob/RotarySlider.h"
#include "engine/modulation/ModulationMath.h"
#include "engine/steps/StepTypes.h"
#include "engine/timing/TimingTables.h"
#include "engine/track/TrackEngine.h"
#include "processor/editing/StepRandomizer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace velkora
{

class LookAndFeel;

// The strip of the editor that shows and edits the selected track or the selected steps: the track and
// selection captions, the track-level block (OUTPUT, TR LENGTH, SPEED, NOTE MODE), ten knobs for the step
// values and the cuts, and on sample tracks the waveform view with its playback mode button. While nothing
// is selected it shows an animated hint line.
//
// It never changes the model: the editor pushes what to show through showContent, clearContent and
// setSampleWaveform on every refresh, and every control reports intent through the callbacks installed
// once by the setters below. Late answers (menu choices) carry a token {track, revision}; revisions only
// grow, so a token taken for an older selection stays stale. Message thread only.
class InspectorDisplayPanel : public juce::Component, public juce::Timer, public SampleTrackContext
{
public:
    // What a menu opened for a button belongs to: the track it served (-1 none) and a revision that
    // grows whenever that changes.
    struct MenuToken
    {
        int track = -1;
        std::uint64_t revision = 0;

        bool operator==(const MenuToken&) const = default;
    };

    explicit InspectorDisplayPanel(LookAndFeel& lookAndFeel);
    // The editor ends the panel's drags before destroying it; this only detaches the knobs' callbacks,
    // which the framework would otherwise call from the knobs' own destructors.
    ~InspectorDisplayPanel() override;

    // Shows the track, or with a step index 0 to 255 the selected steps (the step is the focused one).
    // A refresh that changes nothing returns after one comparison.
    void showContent(int track, int step, int effectiveNote, int effectiveLength, int effectiveVelocity,
                     int baseNote, int baseLength, int effectiveLengthSync, int baseLengthSync,
                     int effectiveStartSync, int baseStartSync, double tempo,
                     SamplePlaybackMode effectiveSamplePlaybackMode, int baseVelocity, int effectiveStart,
                     int baseStart, NotePlaybackMode notePlaybackMode, StepSpeed baseStepSpeed,
                     StepSpeed effectiveStepSpeed, int effectiveTrLength, int baseTrLength,
                     bool noteOverridden, bool lengthOverridden, bool velocityOverridden,
                     bool startOverridden, int effectiveLowCut, int effectiveHighCut, int baseLowCut,
                     int baseHighCut, bool lowCutOverridden, bool highCutOverridden,
                     const ModulationAccumulator& modulation, int scale, bool isSampleTrack,
                     const InspectorSelectionSummary& selection, const InspectorFadeValues& fades,
                     const InspectorFineLengths& fineLengths, int effectiveProbability, int baseProbability,
                     bool probabilityOverridden);
    // Nothing selected: the idle hint line.
    void clearContent();
    // The shown track's sample (an empty state for instrument tracks); may arrive after its sample loaded.
    void setSampleWaveform(const TrackEngine::SampleDisplayState& state);

    // Guards for answers of the menus the editor opens for the panel.
    bool isShowingTrackOutput(int track, std::uint64_t revision) const;
    bool isShowingSamplePlaybackMode(int track, std::uint64_t revision) const;
    // What the editor captures when it opens those menus.
    MenuToken getAudioOutputToken() const noexcept { return audioOutputToken; }
    std::uint64_t getContentRevision() const noexcept { return contentRevision; }

    bool isShowingSampleTrack() const override;

    // What the editor hands back: the track's output bus (a negative bus reads as 0) and whether the host
    // activated it; the sample playback mode button's state; the waveform view's remembered range under
    // the key of the track it belongs to (0 none). None of them reports through a callback.
    void setAudioOutputState(int busIndex, bool available);
    void setSamplePlaybackModeState(SamplePlaybackMode mode, bool overridden, bool mixed);
    void setSampleViewRange(std::uint64_t key, SampleWaveformDisplay::ViewRange range);

    // Callback setters; each replaces what the last call installed. Values arrive rounded to integers.
    void setPatternLengthValueCallback(std::function<void(int)> callback);
    void setPatternLengthGestureCallback(std::function<void(bool)> callback);
    void setNoteValueCallback(std::function<void(int)> callback);
    void setLengthValueCallback(std::function<void(int)> callback);
    void setMusicalLengthCallback(std::function<void(int)> callback);
    void setMusicalStartCallback(std::function<void(int)> callback);
    void setVelocityValueCallback(std::function<void(int)> callback);
    void setProbabilityValueCallback(std::function<void(int)> callback);
    void setStartValueCallback(std::function<void(int)> callback);
    void setFadeInValueCallback(std::function<void(int)> callback);
    void setFadeOutValueCallback(std::function<void(int)> callback);
    void setNoteClearCallback(std::function<void()> callback);
    void setLengthClearCallback(std::function<void()> callback);
    void setVelocityClearCallback(std::function<void()> callback);
    void setProbabilityClearCallback(std::function<void()> callback);
    void setStartClearCallback(std::function<void()> callback);
    void setFadeInClearCallback(std::function<void()> callback);
    void setFadeOutClearCallback(std::function<void()> callback);
    void setToneValueCallback(std::function<void(StepToneKind, int)> callback);
    void setToneClearCallback(std::function<void(StepToneKind)> callback);
    void setToneGestureCallback(std::function<void(StepToneKind, bool)> callback);
    void setValueGestureCallback(std::function<void(StepParameterKind, bool)> callback);
    void setModulationCallbacks(std::function<void(ModulationDestination, int)> addModulator,
                                std::function<void(ModulationDestination)> clearModulation);
    void setRandomizeCallback(std::function<void(StepParameterKind, StepRandomizationScope,
                                                 StepRandomizationConstraint, StepNoteRandomizationRange)>
                                  callback);
    void setStepSpeedCallback(std::function<void(StepSpeed)> callback);
    void setNoteModeCallback(std::function<void(NotePlaybackMode)> callback);
    void setSamplePlaybackModeCallback(std::function<void(SamplePlaybackMode, bool)> callback);
    void setSamplePlaybackModeMenuCallback(std::function<void(SamplePlaybackModeButton&)> callback);
    void setAudioOutputMenuCallback(std::function<void(juce::Button&)> callback);
    void
    setSampleViewRangeCallback(std::function<void(std::uint64_t, SampleWaveformDisplay::ViewRange)> callback);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

private:
    friend struct InspectorDisplayPanelTestAccess;

    using ValueCallback = std::function<void(int)>;

    // The knobs' numbers in context identities (track, step and knob make one identity).
    enum KnobNumber
    {
        noteKnob = 0,
        lengthKnob,
        velocityKnob,
        probabilityKnob,
        startKnob,
        fadeInKnob,
        fadeOutKnob,
        lowCutKnob,
        highCutKnob,
        trackLengthKnob,
        knobCount
    };

    // The seven knobs of step parameters (randomised, with value gestures) and their kinds.
    static const std::array<std::pair<KnobNumber, StepParameterKind>, 7>& stepParameterKnobs() noexcept;

    void buildLabel(juce::Label& label, const juce::String& text, const juce::String& id, float size,
                    juce::Colour colour);
    void buildKnob(RotarySlider& knob, InspectorKnob kind, const juce::String& id);
    void setUpValueTexts();
    void bindKnobGestures();
    RotarySlider& knob(KnobNumber number) noexcept;
    const RotarySlider& knob(KnobNumber number) const noexcept;
    InspectorTextContext textContext(int musicalIndex) const noexcept;
    void setValueCallback(RotarySlider& knob, ValueCallback callback);
    void rebuildToneClosures();

    // Showing content: the steps after the stored state was taken.
    void updateMenuTokens(bool kindChanged, std::uint8_t speedSources);
    void updateKnobContexts();
    void updateVisibility();
    void updateKindTexts();
    void updateButtons();
    void updateContextLabels();
    void pushKnobValues();
    void switchLengthKnobSetUp(bool sampleTrack);
    void updateKnobDisplays();
    void updateMixedTexts();
    void applyKnobDisplay(RotarySlider& knob, juce::Label& label, const juce::String& text, bool overridden,
                          bool modulated, std::optional<double> effective);
    bool isAnyKnobHeld() const;
    void closeValueEntries();
    void restartHintCycle();

    // The sample view.
    int syncedStartValue(int startSync) const noexcept;
    int syncedSampleLengthValue(int lengthSync) const noexcept;
    void refreshWaveform();

    // The menus of the SPEED and NOTE MODE buttons.
    void showStepSpeedMenu();
    void showNoteModeMenu();

    // What the option buttons, the waveform view and the musical Alt-drags report.
    void bindControlActions();
    void handleStepSpeedAction(StepSpeedClickAction action);
    void handleNoteModeAction(NoteModeClickAction action);
    void handleSamplePlaybackModeAction(SamplePlaybackModeClickAction action, SamplePlaybackMode mode);
    void handleAudioOutputClick();
    void applyStepSpeedMenuResult(int result, MenuToken token);
    void applyNoteModeMenuResult(int result, MenuToken token, bool sampleTrack);
    std::optional<double> mapLengthAltDrag(double position);
    std::optional<double> mapStartAltDrag(double position);

    bool showsStep() const noexcept { return stateValid && storedState.showsStep(); }
    bool showsSampleTrack() const noexcept { return stateValid && storedState.sampleTrack; }

    LookAndFeel& lookAndFeel;

    juce::Label trackContextLabel, selectionContextLabel;
    juce::Label noteLabel, lengthLabel, velocityLabel, probabilityLabel, startLabel, fadeInLabel,
        fadeOutLabel, lowCutLabel, highCutLabel, noteModeLabel, speedLabel, trackLengthLabel, outputLabel;

    std::function<void(StepParameterKind, bool)> valueGestureCallback;
    std::function<void(int)> musicalLengthCallback;
    std::function<void(int)> musicalStartCallback;
    std::function<void(StepToneKind, bool)> toneGestureCallback;
    std::function<void(bool)> patternLengthGestureCallback;

    RotarySlider trackLengthKnobSlider, noteKnobSlider, lengthKnobSlider, velocityKnobSlider,
        probabilityKnobSlider, startKnobSlider, fadeInKnobSlider, fadeOutKnobSlider, lowCutKnobSlider,
        highCutKnobSlider;

    SampleWaveformDisplay waveformDisplay;

    SamplePlaybackModeButton samplePlaybackModeButton;
    TrackNoteModeButton noteModeButton;
    TrackStepSpeedButton stepSpeedButton;
    TrackAudioOutputButton audioOutputButton;

    std::function<void(NotePlaybackMode)> noteModeCallback;
    std::function<void(SamplePlaybackMode, bool)> samplePlaybackModeCallback;
    std::function<void(SamplePlaybackModeButton&)> samplePlaybackModeMenuCallback;
    std::uint64_t contentRevision = 0;
    std::function<void(StepSpeed)> stepSpeedCallback;
    std::function<void(StepParameterKind, StepRandomizationScope, StepRandomizationConstraint,
                       StepNoteRandomizationRange)>
        randomizeCallback;

    bool contentShown = false;
    bool knobHeldAtLastRefresh = false;
    bool lengthKnobForSampleTrack = false;

    juce::Rectangle<int> divider;

    MenuToken noteModeToken;
    MenuToken stepSpeedToken;
    MenuToken audioOutputToken;

    std::function<void(juce::Button&)> audioOutputMenuCallback;
    std::uint8_t speedSources = 0;
    std::function<void(ModulationDestination, int)> addModulatorCallback;
    std::function<void(ModulationDestination)> clearModulationCallback;
    std::function<void(StepToneKind, int)> toneValueCallback;
    std::function<void(StepToneKind)> toneClearCallback;

    InspectorDisplayState storedState;
    bool stateValid = false;

    InspectorHintCycle hintCycle = InspectorHintCycle::makeSeeded();
    std::uint32_t hintSeed = 1;
    juce::uint32 lastTickMs = 0;

    std::uint64_t selectionRevision = 0;

    TrackEngine::SampleDisplayState sampleState;

    std::uint64_t sampleViewKey = 0;
    std::function<void(std::uint64_t, SampleWaveformDisplay::ViewRange)> sampleViewRangeCallback;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(InspectorDisplayPanel)
};

} // namespace velkora
