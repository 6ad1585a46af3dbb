// What the inspector shows: the content of a refresh, and the idle state.
#include "editor/inspector/InspectorDisplayPanel.h"

#include "editor/inspector/InspectorHintLine.h"
#include "editor/inspector/InspectorTexts.h"
#include "editor/inspector/InspectorValueRanges.h"
#include "editor/lookandfeel/LookAndFeel.h"
#include "editor/values/ValueText.h"
#include "engine/timing/TimingLabels.h"
#include "hosting/seams/HostingClock.h"

namespace velkora
{
namespace
{
// The free LENGTH of an instrument track may reach infiniteNoteLength itself, so the clamp in
// pushKnobValues lets that value through.
constexpr int maximumFreeNoteLength = infiniteNoteLength;
// Sample positions and lengths are whole millionths of the sample: 1000000 is all of it and 10000
// is one percent.
constexpr int millionths = 1000000;

// Returns one byte for the destination with one bit for each modulation source; zero means the
// value is not modulated.
std::uint8_t sourcesOf(const ModulationAccumulator& modulation, ModulationDestination destination) noexcept
{
    return modulation.sourceBits[static_cast<std::size_t>(destination)];
}

// The number of decimals is fixed, so percentText(12.5, 4) gives "12.5000%" and the text keeps its
// width while a value moves.
juce::String percentText(double value, int decimals)
{
    return juce::String(value, decimals) + "%";
}

// A refresh must stay silent: with a notification, the value just received from the editor would
// be reported back as if the user had turned the knob.
void setKnobValue(RotarySlider& knob, double value)
{
    knob.setValue(value, juce::dontSendNotification);
}
} // namespace

// Builds the whole new state beside the stored one, compares the two to decide which revisions
// move, and only then stores it. The update methods called afterwards read storedState, so none of
// them may run before that assignment, and the comparisons may not run after it.
void InspectorDisplayPanel::showContent(
    int track, int step, int effectiveNote, int effectiveLength, int effectiveVelocity, int baseNote,
    int baseLength, int effectiveLengthSync, int baseLengthSync, int effectiveStartSync, int baseStartSync,
    double tempo, SamplePlaybackMode effectiveSamplePlaybackMode, int baseVelocity, int effectiveStart,
    int baseStart, NotePlaybackMode notePlaybackMode, StepSpeed baseStepSpeed, StepSpeed effectiveStepSpeed,
    int effectiveTrLength, int baseTrLength, bool noteOverridden, bool lengthOverridden,
    bool velocityOverridden, bool startOverridden, int effectiveLowCut, int effectiveHighCut, int baseLowCut,
    int baseHighCut, bool lowCutOverridden, bool highCutOverridden, const ModulationAccumulator& modulation,
    int scale, bool isSampleTrack, const InspectorSelectionSummary& selection,
    const InspectorFadeValues& fades, const InspectorFineLengths& fineLengths, int effectiveProbability,
    int baseProbability, bool probabilityOverridden)
{
    // 1. The new state.
    InspectorDisplayState next;
    next.track = track;
    next.step = step;
    next.effectiveNote = effectiveNote;
    next.effectiveLength = effectiveLength;
    next.effectiveVelocity = effectiveVelocity;
    next.effectiveProbability = effectiveProbability;
    next.baseNote = baseNote;
    next.baseLength = baseLength;
    next.effectiveLengthSync = effectiveLengthSync;
    next.baseLengthSync = baseLengthSync;
    next.effectiveStartSync = effectiveStartSync;
    next.baseStartSync = baseStartSync;
    next.tempo = tempo;
    next.effectiveSamplePlaybackMode = static_cast<std::uint8_t>(effectiveSamplePlaybackMode);
    next.baseVelocity = baseVelocity;
    next.baseProbability = baseProbability;
    next.effectiveStart = effectiveStart;
    next.baseStart = baseStart;
    next.fades = fades;
    // A negative fine length means none was given, and the coarse length is scaled up by 100. A
    // coarse 2500 becomes 250000, which a sample track shows as 25.0000%.
    next.effectiveFineLength = fineLengths.effective < 0 ? effectiveLength * 100 : fineLengths.effective;
    next.baseFineLength = fineLengths.base < 0 ? baseLength * 100 : fineLengths.base;
    next.notePlaybackMode = static_cast<std::uint8_t>(notePlaybackMode);
    next.baseStepSpeed = static_cast<std::uint8_t>(baseStepSpeed);
    next.effectiveStepSpeed = static_cast<std::uint8_t>(effectiveStepSpeed);
    next.effectiveTrLength = effectiveTrLength;
    next.baseTrLength = baseTrLength;
    next.noteOverridden = noteOverridden;
    next.lengthOverridden = lengthOverridden;
    next.velocityOverridden = velocityOverridden;
    next.probabilityOverridden = probabilityOverridden;
    next.startOverridden = startOverridden;
    next.effectiveLowCut = effectiveLowCut;
    next.effectiveHighCut = effectiveHighCut;
    next.baseLowCut = baseLowCut;
    next.baseHighCut = baseHighCut;
    next.lowCutOverridden = lowCutOverridden;
    next.highCutOverridden = highCutOverridden;
    // Only the source bits are taken from the accumulator. They decide colours, captions and menu
    // contents; the values to show come from the effective arguments.
    next.noteSources = sourcesOf(modulation, ModulationDestination::NOTE);
    next.lengthSources = sourcesOf(modulation, ModulationDestination::LENGTH);
    next.velocitySources = sourcesOf(modulation, ModulationDestination::VELOCITY);
    next.probabilitySources = sourcesOf(modulation, ModulationDestination::PROBABILITY);
    next.startSources = sourcesOf(modulation, ModulationDestination::START);
    next.fadeInSources = sourcesOf(modulation, ModulationDestination::FADEIN);
    next.fadeOutSources = sourcesOf(modulation, ModulationDestination::FADEOUT);
    next.lowCutSources = sourcesOf(modulation, ModulationDestination::LOWCUT);
    next.highCutSources = sourcesOf(modulation, ModulationDestination::HIGHCUT);
    next.trLengthSources = sourcesOf(modulation, ModulationDestination::TRLENGTH);
    next.speedSources = sourcesOf(modulation, ModulationDestination::SPEED);
    next.scale = scale;
    next.sampleTrack = isSampleTrack;
    next.selection = selection;

    // 2. Nothing changed and no knob was let go since the last refresh. A free knob may still show a value
    // the model refused (a wheel step, an arrow key or a typed value while the model was busy): it takes the
    // model's value back, and a knob already on it is left alone.
    const bool hadState = contentShown && stateValid;
    // A knob held during the last full pass was skipped by pushKnobValues, so an equal state is
    // not enough then: the full pass runs again and records anew whether a knob is held.
    if (hadState && next == storedState && !knobHeldAtLastRefresh)
    {
        pushKnobValues();
        return;
    }

    // 3 to 6. Revisions and entries, by what moved.
    const bool maskChanged =
        !stateValid || next.selection.selectedSteps != storedState.selection.selectedSteps;
    // This number goes to the knobs as the serial of their menu contexts. It moves when the set of
    // selected steps changes, and also on the first content after idle, when there is no valid
    // state to compare with.
    if (maskChanged)
        ++selectionRevision;
    // Coming from idle never counts as the same target, even if track and step equal the ones
    // shown before.
    const bool sameTarget = hadState && next.track == storedState.track && next.step == storedState.step &&
                            next.selection.selectedSteps == storedState.selection.selectedSteps;
    // An open value entry was started for the old target. It is closed before the new state is
    // stored, so a typed value cannot end up on another track or step.
    if (!sameTarget)
        closeValueEntries();
    // The first content after idle counts as a change of kind too, so the wording and layout for
    // the kind are set up again.
    const bool kindChanged = !stateValid || storedState.sampleTrack != next.sampleTrack;
    // isShowingSamplePlaybackMode compares against this revision, so an answer for the previous
    // target or kind is refused from here on.
    if (!sameTarget || kindChanged)
        ++contentRevision;

    // 7. Store it.
    storedState = next;
    stateValid = true;
    if (kindChanged)
        resized();

    // 8. Leaving idle.
    if (!contentShown)
    {
        contentShown = true;
        // The timer was started by clearContent for the hint line, which is not shown next to
        // content.
        stopTimer();
        for (auto* label : {&noteLabel, &lengthLabel, &velocityLabel, &probabilityLabel, &startLabel,
                            &fadeInLabel, &fadeOutLabel, &lowCutLabel, &highCutLabel})
            label->setVisible(true);
        // Relies on the enum order: the range ends before trackLengthKnob, which is visible at
        // track level only. The sample-only knobs shown here are hidden again by updateVisibility
        // when the track is an instrument.
        for (int number = noteKnob; number <= highCutKnob; ++number)
            knob(static_cast<KnobNumber>(number)).setVisible(true);
    }

    // Must run before updateButtons, because it stores the new speedSources from which the SPEED
    // button's modulation mark is taken.
    updateMenuTokens(kindChanged, next.speedSources);
    updateKnobContexts();
    updateVisibility();
    if (kindChanged)
        updateKindTexts();
    updateButtons();
    updateContextLabels();
    pushKnobValues();
    // Taken after the values were pushed: true means at least one knob was passed over and may
    // still differ from the model.
    knobHeldAtLastRefresh = isAnyKnobHeld();
    updateKnobDisplays();
    updateMixedTexts();
    setDescription(
        inspectorTexts::contentDescription(storedState.sampleTrack, storedState.track, storedState.step));

    refreshWaveform();
    resized();
    repaint();
}

// The one table of knobs that can be randomised; updateKnobContexts and clearContent both walk it,
// so offering and withdrawing stay in step. The cuts and TR LENGTH are absent. The array is
// static, so the returned reference stays valid.
const std::array<std::pair<InspectorDisplayPanel::KnobNumber, StepParameterKind>, 7>&
InspectorDisplayPanel::stepParameterKnobs() noexcept
{
    static constexpr std::array<std::pair<KnobNumber, StepParameterKind>, 7> knobs{{
        {noteKnob, StepParameterKind::note},
        {lengthKnob, StepParameterKind::length},
        {velocityKnob, StepParameterKind::velocity},
        {probabilityKnob, StepParameterKind::probability},
        {startKnob, StepParameterKind::start},
        {fadeInKnob, StepParameterKind::fadeIn},
        {fadeOutKnob, StepParameterKind::fadeOut},
    }};
    return knobs;
}

// 9. The tokens name the track only at track level; their revisions move whenever what they name does.
void InspectorDisplayPanel::updateMenuTokens(bool kindChanged, std::uint8_t newSpeedSources)
{
    // While a step is shown the tokens name no track. Take an output token {2, 7}: selecting a
    // step makes it {-1, 8} and returning to the track makes it {2, 9}, so an answer still
    // carrying {2, 7} is refused although the track is the same.
    const int t = storedState.showsStep() ? -1 : storedState.track;
    // The NOTE MODE menu has different items for samples and instruments, so its token moves with
    // the kind as well.
    if (noteModeToken.track != t || kindChanged)
    {
        noteModeToken.track = t;
        ++noteModeToken.revision;
    }
    for (auto* token : {&stepSpeedToken, &audioOutputToken})
    {
        if (token->track != t)
        {
            token->track = t;
            ++token->revision;
        }
    }
    // The SPEED menu lists what can be added or cleared from these bits. Once they change, an open
    // menu is out of date and its answer must not match any more.
    if (speedSources != newSpeedSources)
    {
        speedSources = newSpeedSources;
        ++stepSpeedToken.revision;
    }
}

// 10. What each knob's right-click menu offers, for this track, step and selection.
void InspectorDisplayPanel::updateKnobContexts()
{
    const auto& s = storedState;
    const bool stepShown = s.showsStep();
    const bool sample = s.sampleTrack;
    // Gives each track, step and knob a number of its own. Steps run from -1 to 255, hence 257 for
    // each track, and the factor 10 leaves room for the knob. Track 2, step 5 gives 7770, and
    // velocity 7772. Track 0, step 255 gives 5130 and track 1 without a step 5140, so neighbours
    // do not meet. An eleventh knob would need a larger factor.
    const int base = (s.track * 257 + s.step + 258) * 10;
    const auto serial = selectionRevision;

    struct StepKnob
    {
        KnobNumber number;
        bool overridden;
        bool sampleOnly;
        std::uint8_t sources;
    };
    const std::array<StepKnob, 9> stepKnobs{{
        {noteKnob, s.noteOverridden, false, s.noteSources},
        {lengthKnob, s.lengthOverridden, false, s.lengthSources},
        {velocityKnob, s.velocityOverridden, false, s.velocitySources},
        {probabilityKnob, s.probabilityOverridden, false, s.probabilitySources},
        {startKnob, s.startOverridden, true, s.startSources},
        {fadeInKnob, s.fades.fadeInOverridden, true, s.fadeInSources},
        {fadeOutKnob, s.fades.fadeOutOverridden, true, s.fadeOutSources},
        {lowCutKnob, s.lowCutOverridden, false, s.lowCutSources},
        {highCutKnob, s.highCutOverridden, false, s.highCutSources},
    }};
    for (const auto& k : stepKnobs)
    {
        auto& slider = knob(k.number);
        const int identity = base + k.number;
        const bool kindAllows = !k.sampleOnly || sample;
        // The lock entry is for a value the shown step overrides; at track level there is no
        // override to act on, whatever the flag says.
        slider.setLockContext(stepShown && k.overridden && kindAllows, identity, serial);
        // A sample-only knob on an instrument track gets identity -1 and no sources, which
        // replaces what an earlier sample track left in it.
        if (kindAllows)
            slider.setModulationContext(true, identity, k.sources, serial);
        else
            slider.setModulationContext(false, -1, 0, serial);
    }

    for (const auto& [number, kind] : stepParameterKnobs())
    {
        const bool sampleOnly = number == startKnob || number == fadeInKnob || number == fadeOutKnob;
        // Randomising is offered at track level, and for START and the fades on sample tracks
        // only. The scale matters for notes alone, so the other knobs get 0.
        const bool offered = !stepShown && (!sampleOnly || sample);
        knob(number).setRandomizeContext(offered, base + number, kind, number == noteKnob ? s.scale : 0,
                                         serial);
    }

    // TR LENGTH belongs to the track and is hidden while a step is shown, so its modulation
    // context is withdrawn with it.
    if (stepShown)
        trackLengthKnobSlider.setModulationContext(false, -1, 0, serial);
    else
        trackLengthKnobSlider.setModulationContext(true, base + trackLengthKnob, s.trLengthSources, serial);
}

// 11. The track block at track level; START, the fades and the sample mode button on sample tracks.
void InspectorDisplayPanel::updateVisibility()
{
    const bool trackLevel = !storedState.showsStep();
    // The list type is spelled out because the pointers have different classes, from which the
    // compiler cannot deduce a common element type.
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &trackLengthLabel, &outputLabel, &noteModeLabel, &speedLabel, &trackLengthKnobSlider,
             &audioOutputButton, &noteModeButton, &stepSpeedButton})
        c->setVisible(trackLevel);

    const bool sample = storedState.sampleTrack;
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &samplePlaybackModeButton, &startLabel, &startKnobSlider, &fadeInLabel, &fadeInKnobSlider,
             &fadeOutLabel, &fadeOutKnobSlider})
        c->setVisible(sample);
}

// 12. Wording that depends on the track kind.
void InspectorDisplayPanel::updateKindTexts()
{
    const bool sample = storedState.sampleTrack;
    // Title, description and tooltip are set together so that they cannot disagree. The fades, the
    // cuts and TR LENGTH are not touched, as their wording is the same for both kinds.
    const auto apply = [](RotarySlider& slider, const inspectorTexts::KnobTexts& texts)
    {
        slider.setTitle(texts.title);
        slider.setDescription(texts.description);
        slider.setTooltip(texts.tooltip);
    };
    const auto note = inspectorTexts::noteTexts(sample);
    apply(noteKnobSlider, note);
    // NOTE is the one knob whose visible caption changes with the kind, so its label takes the
    // same title.
    noteLabel.setText(note.title, juce::dontSendNotification);
    apply(lengthKnobSlider, inspectorTexts::lengthTexts(sample));
    apply(velocityKnobSlider, inspectorTexts::velocityTexts(sample));
    apply(probabilityKnobSlider, inspectorTexts::probabilityTexts(sample));
    apply(startKnobSlider, inspectorTexts::startTexts(sample));
}

// 13 and 14. The NOTE MODE and SPEED buttons.
void InspectorDisplayPanel::updateButtons()
{
    noteModeButton.setNoteMode(static_cast<NotePlaybackMode>(storedState.notePlaybackMode),
                               storedState.sampleTrack);
    // The wheel and the SPEED menu read this base speed back from the button, so it is sanitised
    // before it goes in.
    stepSpeedButton.setBaseSpeed(sanitiseStepSpeed(static_cast<StepSpeed>(storedState.baseStepSpeed)));
    stepSpeedButton.setEffectiveSpeed(static_cast<StepSpeed>(storedState.effectiveStepSpeed));
    // The button is told only whether there is modulation, not by how many sources.
    stepSpeedButton.setModulationState(speedSources != 0 ? 1 : 0);
}

// 15. "TR 01" and, with a step, "ST 05" or "ST x3".
void InspectorDisplayPanel::updateContextLabels()
{
    trackContextLabel.setText(inspectorTexts::trackContextText(storedState.track),
                              juce::dontSendNotification);
    trackContextLabel.setVisible(true);
    const bool stepShown = storedState.showsStep();
    selectionContextLabel.setText(
        stepShown ? inspectorTexts::selectionContextText(
                        storedState.step, countSelectedSteps(storedState.selection.selectedSteps))
                  : juce::String(),
        juce::dontSendNotification);
    // Hidden as well as emptied at track level, where no step is named.
    selectionContextLabel.setVisible(stepShown);
}

// 16. Base values into every knob the user is not holding, without notification.
void InspectorDisplayPanel::pushKnobValues()
{
    const auto& s = storedState;
    // Writing into a held knob would pull it away from the user's hand in the middle of a drag.
    // The false argument leaves presses on child components out.
    const auto free = [](const RotarySlider& slider) { return !slider.isMouseButtonDown(false); };

    if (free(noteKnobSlider))
        setKnobValue(noteKnobSlider, juce::jlimit(0, 127, s.baseNote));

    if (free(lengthKnobSlider))
    {
        // The range has to fit the kind before the value goes in, because sample lengths in
        // millionths and instrument lengths use different scales. As it sits inside the check
        // above, a held knob keeps its range until it is let go.
        switchLengthKnobSetUp(s.sampleTrack);
        int value = 0;
        // Four cases: a free length is taken as stored, fine for samples and coarse for
        // instruments; a musical one is converted from its index. For instruments that conversion
        // also needs the speed, and the base value goes with the base speed.
        if (s.baseLengthSync == -1)
            value = s.sampleTrack ? s.baseFineLength : s.baseLength;
        else
            value = s.sampleTrack
                        ? syncedSampleLengthValue(s.baseLengthSync)
                        : instrumentLengthIndexToValue(
                              s.baseLengthSync, sanitiseStepSpeed(static_cast<StepSpeed>(s.baseStepSpeed)));
        // The limit follows the kind too: 1000000 on a sample track, maximumFreeNoteLength on an
        // instrument track.
        setKnobValue(lengthKnobSlider,
                     juce::jlimit(0, s.sampleTrack ? millionths : maximumFreeNoteLength, value));
    }

    // Velocity starts at 1, unlike probability below, for which 0 is a valid value.
    if (free(velocityKnobSlider))
        setKnobValue(velocityKnobSlider, juce::jlimit(1, 127, s.baseVelocity));
    if (free(probabilityKnobSlider))
        setKnobValue(probabilityKnobSlider, juce::jlimit(0, 100, s.baseProbability));
    // With a sync index of -1 the stored start is used directly; otherwise the index is turned
    // into millionths of the sample first.
    if (free(startKnobSlider))
        setKnobValue(startKnobSlider,
                     juce::jlimit(0, millionths,
                                  s.baseStartSync == -1 ? s.baseStart : syncedStartValue(s.baseStartSync)));
    // Fades are in hundredths of a percent, so 10000 is the full range and 2550 reads as 25.5%.
    if (free(fadeInKnobSlider))
        setKnobValue(fadeInKnobSlider, juce::jlimit(0, 10000, s.fades.baseFadeIn));
    if (free(fadeOutKnobSlider))
        setKnobValue(fadeOutKnobSlider, juce::jlimit(0, 10000, s.fades.baseFadeOut));
    if (free(lowCutKnobSlider))
        setKnobValue(lowCutKnobSlider, juce::jlimit(20, 20000, s.baseLowCut));
    if (free(highCutKnobSlider))
        setKnobValue(highCutKnobSlider, juce::jlimit(20, 20000, s.baseHighCut));
    // A track has 1 to 256 steps; 0 would be no pattern at all, so it is raised to 1.
    if (free(trackLengthKnobSlider))
        setKnobValue(trackLengthKnobSlider, juce::jlimit(1, 256, s.baseTrLength));
}

// LENGTH walks the note-length ladder on instrument tracks and is a plain share of the sample on sample
// tracks.
void InspectorDisplayPanel::switchLengthKnobSetUp(bool sampleTrack)
{
    // The settings are applied only when the kind flips, not on every refresh.
    if (lengthKnobForSampleTrack == sampleTrack)
        return;
    lengthKnobForSampleTrack = sampleTrack;
    applyInspectorKnobSettings(lengthKnobSlider, sampleTrack ? sampleLengthKnobSettings()
                                                             : inspectorKnobSettings(InspectorKnob::length));
}

// Runs over all ten knobs, TR LENGTH included, and so covers the same knobs that pushKnobValues
// may have skipped.
bool InspectorDisplayPanel::isAnyKnobHeld() const
{
    for (int number = 0; number < knobCount; ++number)
        if (knob(static_cast<KnobNumber>(number)).isMouseButtonDown(false))
            return true;
    return false;
}

// 18. Colours, captions and effective values: overridden green, modulated purple (base as caption).
void InspectorDisplayPanel::updateKnobDisplays()
{
    const auto& s = storedState;
    const bool stepShown = s.showsStep();
    const bool sample = s.sampleTrack;
    // Override flags count only while a step is shown, so at track level no knob takes the
    // override colour.
    const auto overridden = [stepShown](bool flag) { return stepShown && flag; };
    // The effective length is worked out with the effective speed, while the base text and knob
    // value use the base speed; mixing them would show a wrong length when SPEED is modulated.
    const auto speed = sanitiseStepSpeed(static_cast<StepSpeed>(s.effectiveStepSpeed));

    const int note = juce::jlimit(0, 127, s.baseNote);
    // On sample tracks the note is a transposition around 60: a base note of 67 reads "7 st" and
    // 55 reads "-5 st". Instrument tracks show the note itself, limited to 0 to 127.
    applyKnobDisplay(noteKnobSlider, noteLabel,
                     sample ? juce::String(s.baseNote - 60) + " st" : formatNoteText(note),
                     overridden(s.noteOverridden), s.noteSources != 0, s.effectiveNote);

    // The text is always made from the base value: a percentage or step length when free, the
    // preset's label when musical. A fine length of 333333 reads "33.3333%".
    juce::String lengthText;
    if (s.baseLengthSync == -1)
        lengthText = sample ? percentText(s.baseFineLength / 10000.0, 4) : formatStepLengthText(s.baseLength);
    else
        lengthText = sample ? lengthPresetDisplayLabel(s.baseLengthSync)
                            : instrumentLengthDisplayLabel(s.baseLengthSync);
    // Chosen by the effective sync index, which may differ from the base one when the step
    // overrides the length, so the text above and this number can take different branches.
    int effectiveLength = 0;
    if (s.effectiveLengthSync == -1)
        effectiveLength = sample ? s.effectiveFineLength : s.effectiveLength;
    else
        effectiveLength = sample ? syncedSampleLengthValue(s.effectiveLengthSync)
                                 : instrumentLengthIndexToValue(s.effectiveLengthSync, speed);
    applyKnobDisplay(lengthKnobSlider, lengthLabel, lengthText, overridden(s.lengthOverridden),
                     s.lengthSources != 0, effectiveLength);

    applyKnobDisplay(velocityKnobSlider, velocityLabel, juce::String(s.baseVelocity),
                     overridden(s.velocityOverridden), s.velocitySources != 0, s.effectiveVelocity);
    applyKnobDisplay(probabilityKnobSlider, probabilityLabel, juce::String(s.baseProbability) + "%",
                     overridden(s.probabilityOverridden), s.probabilitySources != 0, s.effectiveProbability);

    // An instrument track has no musical start to name, so it takes the percentage branch whatever
    // the index says; the knob is hidden there anyway.
    const auto startText = !sample || s.baseStartSync == -1 ? percentText(s.baseStart / 10000.0, 4)
                                                            : startSyncDisplayLabel(s.baseStartSync);
    const int effectiveStart =
        s.effectiveStartSync == -1 ? s.effectiveStart : syncedStartValue(s.effectiveStartSync);
    applyKnobDisplay(startKnobSlider, startLabel, startText, overridden(s.startOverridden),
                     s.startSources != 0, effectiveStart);

    applyKnobDisplay(fadeInKnobSlider, fadeInLabel, percentText(s.fades.baseFadeIn / 100.0, 1),
                     overridden(s.fades.fadeInOverridden), s.fadeInSources != 0, s.fades.effectiveFadeIn);
    applyKnobDisplay(fadeOutKnobSlider, fadeOutLabel, percentText(s.fades.baseFadeOut / 100.0, 1),
                     overridden(s.fades.fadeOutOverridden), s.fadeOutSources != 0, s.fades.effectiveFadeOut);
    applyKnobDisplay(lowCutKnobSlider, lowCutLabel, formatCutoffText(StepToneKind::lowCut, s.baseLowCut),
                     overridden(s.lowCutOverridden), s.lowCutSources != 0, s.effectiveLowCut);
    applyKnobDisplay(highCutKnobSlider, highCutLabel, formatCutoffText(StepToneKind::highCut, s.baseHighCut),
                     overridden(s.highCutOverridden), s.highCutSources != 0, s.effectiveHighCut);
    // The override argument is fixed to false because a step cannot override the track's length;
    // only modulation can colour this knob.
    applyKnobDisplay(trackLengthKnobSlider, trackLengthLabel, juce::String(s.baseTrLength), false,
                     s.trLengthSources != 0, s.effectiveTrLength);
}

void InspectorDisplayPanel::applyKnobDisplay(RotarySlider& slider, juce::Label& label,
                                             const juce::String& text, bool overridden, bool modulated,
                                             std::optional<double> effective)
{
    // An override wins over modulation: with both set, the knob takes the override colour and
    // shows neither caption nor effective value.
    const auto colour = overridden  ? LookAndFeel::overrideColour()
                        : modulated ? LookAndFeel::accentColour()
                                    : LookAndFeel::textColour();
    slider.setArcColour(colour);
    slider.setValueTextColour(colour);
    // The label is dimmed when nothing special applies, while the knob's own value keeps the
    // normal text colour.
    label.setColour(juce::Label::textColourId,
                    overridden || modulated ? colour : LookAndFeel::dimTextColour());
    const bool showsEffective = modulated && !overridden;
    // The empty string and nullopt are needed as much as the values: they remove what an earlier
    // refresh left when the modulation ends.
    slider.setCaption(showsEffective ? text : juce::String());
    slider.setEffectiveValue(showsEffective ? effective : std::nullopt);
}

// 19. Mixed selections show a text in place of the value; LENGTH and START say so in the sample track's word.
void InspectorDisplayPanel::updateMixedTexts()
{
    const auto& s = storedState;
    const auto& mixed = s.selection;
    const juce::String multiple = s.sampleTrack ? "MLTPL" : "MULTI";
    // The replacement text is set on every full pass because it depends on the track kind; the
    // flags below decide whether it is used.
    lengthKnobSlider.setValueTextOverride(multiple);
    startKnobSlider.setValueTextOverride(multiple);
    noteKnobSlider.setValueTextOverridden(mixed.noteMixed);
    lengthKnobSlider.setValueTextOverridden(mixed.lengthMixed);
    velocityKnobSlider.setValueTextOverridden(mixed.velocityMixed);
    probabilityKnobSlider.setValueTextOverridden(mixed.probabilityMixed);
    startKnobSlider.setValueTextOverridden(mixed.startMixed);
    // The mixed flags of the two fades come with the fade values, not with the selection summary
    // like the others.
    fadeInKnobSlider.setValueTextOverridden(s.fades.fadeInMixed);
    fadeOutKnobSlider.setValueTextOverridden(s.fades.fadeOutMixed);
    lowCutKnobSlider.setValueTextOverridden(mixed.lowCutMixed);
    highCutKnobSlider.setValueTextOverridden(mixed.highCutMixed);
}

bool InspectorDisplayPanel::isShowingTrackOutput(int track, std::uint64_t revision) const
{
    // Track and revision must both match, so an answer is refused after any change of target in
    // between, even if the same track is shown again.
    return contentShown && stateValid && !storedState.showsStep() && audioOutputButton.isVisible() &&
           MenuToken{track, revision} == audioOutputToken;
}

bool InspectorDisplayPanel::isShowingSamplePlaybackMode(int track, std::uint64_t revision) const
{
    // This button is visible with a step shown too, so the content revision is compared instead of
    // a track-level token. It moves with the step and the selection, so a choice made for one step
    // cannot reach another.
    return contentShown && stateValid && storedState.sampleTrack && track == storedState.track &&
           samplePlaybackModeButton.isVisible() && revision == contentRevision;
}

void InspectorDisplayPanel::closeValueEntries()
{
    for (int number = 0; number < knobCount; ++number)
        knob(static_cast<KnobNumber>(number)).closeValueEntry(false);
}

// The first part runs on every call, the rest only when content was being shown. Repeated calls
// while idle therefore move contentRevision but neither restart the hint line nor touch the knobs.
void InspectorDisplayPanel::clearContent()
{
    // 1 and 2. The sample view goes.
    sampleState = {};
    // Set before the view is cleared, so a range reported during the clearing has no key and is
    // not passed on.
    sampleViewKey = 0;
    waveformDisplay.clearWaveform();
    waveformDisplay.setVisible(false);
    samplePlaybackModeButton.setVisible(false);

    // 3. Revisions only grow; tokens name no track.
    ++contentRevision;
    for (auto* token : {&noteModeToken, &stepSpeedToken, &audioOutputToken})
    {
        // A token that already names no track keeps its revision, as no menu can have been opened
        // with it.
        if (token->track != -1)
        {
            token->track = -1;
            ++token->revision;
        }
    }

    // 4. The SPEED button shows its own speed again.
    speedSources = 0;
    // Without modulation the effective speed is the base speed; leaving the old one would keep a
    // modulated value on the button.
    stepSpeedButton.setEffectiveSpeed(stepSpeedButton.getBaseSpeed());
    stepSpeedButton.setModulationState(0);

    // 5. Leaving the content, once.
    if (!contentShown)
        return;
    // Both flags fall before the entries are closed, so code reached through the closing already
    // finds the panel idle. storedState keeps its old content, which is why its readers test
    // stateValid first; the next showContent then takes the full path.
    contentShown = false;
    stateValid = false;
    closeValueEntries();

    trackContextLabel.setText({}, juce::dontSendNotification);
    selectionContextLabel.setText({}, juce::dontSendNotification);
    trackContextLabel.setVisible(false);
    selectionContextLabel.setVisible(false);
    for (auto* label : {&noteLabel, &lengthLabel, &velocityLabel, &probabilityLabel, &startLabel,
                        &fadeInLabel, &fadeOutLabel, &lowCutLabel, &highCutLabel, &noteModeLabel, &speedLabel,
                        &trackLengthLabel, &outputLabel})
        label->setVisible(false);

    // TR LENGTH lies outside both loops below, because of its place in the enum and because it
    // cannot be randomised, so it is reset by hand.
    trackLengthKnobSlider.setVisible(false);
    trackLengthKnobSlider.setModulationContext(false, -1, 0, 0);
    trackLengthKnobSlider.setCaption({});
    trackLengthKnobSlider.setEffectiveValue(std::nullopt);

    for (int number = noteKnob; number <= highCutKnob; ++number)
    {
        auto& slider = knob(static_cast<KnobNumber>(number));
        slider.setVisible(false);
        // Identity -1 belongs to no track, step or knob, so the hidden knob keeps no link to the
        // last selection.
        slider.setLockContext(false, -1, 0);
        slider.setValueTextOverridden(false);
    }
    // The kind is still passed because the call requires it; with the first argument false nothing
    // is offered.
    for (const auto& [number, kind] : stepParameterKnobs())
    {
        auto& slider = knob(number);
        slider.setRandomizeContext(false, -1, kind, 0, 0);
        slider.setModulationContext(false, -1, 0, 0);
        slider.setCaption({});
        slider.setEffectiveValue(std::nullopt);
    }

    noteModeButton.setVisible(false);
    stepSpeedButton.setVisible(false);
    audioOutputButton.setVisible(false);

    setDescription(inspectorTexts::idleDescription);
    restartHintCycle();

    // Taken right before the timer starts, so time measured from it does not include the period in
    // which content was shown.
    lastTickMs = HostingClock::millisecondCounter();
    startTimer(inspectorHintLine::tickPeriodMs);
    repaint();
}

void InspectorDisplayPanel::restartHintCycle()
{
    // Any int can come out, and a negative one wraps to a large unsigned seed: -1 becomes
    // 4294967295. Zero is replaced by 1, so hintSeed is never 0.
    const auto seed = static_cast<std::uint32_t>(juce::Random::getSystemRandom().nextInt());
    hintSeed = seed == 0 ? 1u : seed;
    hintCycle.restart(hintSeed);
    // Only the hint strip is repainted here; clearContent repaints the whole panel itself.
    repaint(inspectorHintLine::stripBounds(getWidth(), getHeight()));
}

} // namespace velkora
