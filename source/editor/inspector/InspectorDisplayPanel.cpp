/*
 * Builds the inspector's labels, knobs and buttons once, lays them out and passes the user's edits
 * to callbacks installed from outside. Knob value handlers are placed in the knobs when they are
 * set, while gesture and randomize handlers stay in members that closures bound by the constructor
 * read at each event. The value texts read storedState whenever they are asked for, so their
 * wording follows the track on show. contentShown switches painting between the divider behind the
 * controls and an idle prompt with a hint line, which the timer advances.
 */
#include "editor/inspector/InspectorDisplayPanel.h"

#include "editor/inspector/InspectorHintLine.h"
#include "editor/inspector/InspectorLayout.h"
#include "editor/inspector/InspectorTexts.h"
#include "editor/lookandfeel/LookAndFeel.h"
#include "editor/values/ValueText.h"
#include "hosting/seams/HostingClock.h"

namespace velkora
{
namespace
{
constexpr float contextLabelSize = 16.0f;
constexpr float fieldLabelSize = 11.0f;

// Turns the knob's double into the integer that the callbacks take. Halves go to the even
// neighbour: 2.5 gives 2 and 3.5 gives 4.
int roundedValue(const RotarySlider& knob)
{
    return static_cast<int>(roundHalfEven(knob.getValue()));
}

void place(juce::Component& label, juce::Component& control, const InspectorLayout::Cell& cell)
{
    label.setBounds(cell.label);
    control.setBounds(cell.control);
}
} // namespace

// The controls are created before the gestures and actions are bound to them, and the panel ends
// in its cleared state. Callbacks from outside can be installed later, because the bound closures
// test for an empty one at each event.
InspectorDisplayPanel::InspectorDisplayPanel(LookAndFeel& lookAndFeelToUse) : lookAndFeel(lookAndFeelToUse)
{
    setComponentID("velkora-inspector-display");
    setTitle(inspectorTexts::panelTitle);
    setDescription(inspectorTexts::panelDescription);

    waveformDisplay.setDescription(inspectorTexts::waveformDescription);
    addAndMakeVisible(waveformDisplay);

    samplePlaybackModeButton.setComponentID("inspector-sample-playback-mode");
    // Added without being made visible, unlike the other controls, so this button stays hidden
    // until something shows it.
    addChildComponent(samplePlaybackModeButton);

    buildLabel(trackContextLabel, {}, "inspector-track-context", contextLabelSize, LookAndFeel::textColour());
    buildLabel(selectionContextLabel, {}, "inspector-context", contextLabelSize, LookAndFeel::textColour());
    const auto dim = LookAndFeel::dimTextColour();
    buildLabel(trackLengthLabel, "TR LENGTH", "inspector-pattern-length-label", fieldLabelSize, dim);
    buildLabel(outputLabel, "OUTPUT", "inspector-audio-output-label", fieldLabelSize, dim);
    buildLabel(speedLabel, "SPEED", "inspector-step-speed-label", fieldLabelSize, dim);
    buildLabel(noteLabel, "NOTE", "inspector-note-label", fieldLabelSize, dim);
    buildLabel(lengthLabel, "LENGTH", "inspector-length-label", fieldLabelSize, dim);
    buildLabel(velocityLabel, "VELOCITY", "inspector-velocity-label", fieldLabelSize, dim);
    buildLabel(probabilityLabel, "PROB", "inspector-probability-label", fieldLabelSize, dim);
    buildLabel(startLabel, "START", "inspector-start-label", fieldLabelSize, dim);
    buildLabel(fadeInLabel, "FADE IN", "inspector-fade-in-label", fieldLabelSize, dim);
    buildLabel(fadeOutLabel, "FADE OUT", "inspector-fade-out-label", fieldLabelSize, dim);
    buildLabel(lowCutLabel, "LOW CUT", "inspector-low-cut-label", fieldLabelSize, dim);
    buildLabel(highCutLabel, "HIGH CUT", "inspector-high-cut-label", fieldLabelSize, dim);
    buildLabel(noteModeLabel, "NOTE MODE", "inspector-note-mode-label", fieldLabelSize, dim);

    audioOutputButton.setComponentID("inspector-audio-output");
    addAndMakeVisible(audioOutputButton);

    buildKnob(trackLengthKnobSlider, InspectorKnob::trackLength, "inspector-pattern-length");
    trackLengthKnobSlider.enableEffectiveValueDisplay();

    stepSpeedButton.setComponentID("inspector-step-speed");
    addAndMakeVisible(stepSpeedButton);
    addAndMakeVisible(noteModeButton);

    buildKnob(noteKnobSlider, InspectorKnob::note, "inspector-note");
    buildKnob(lengthKnobSlider, InspectorKnob::length, "inspector-length");
    buildKnob(velocityKnobSlider, InspectorKnob::velocity, "inspector-velocity");
    buildKnob(probabilityKnobSlider, InspectorKnob::probability, "inspector-probability");
    buildKnob(startKnobSlider, InspectorKnob::start, "inspector-start");
    buildKnob(fadeInKnobSlider, InspectorKnob::fadeIn, "inspector-fade-in");
    buildKnob(fadeOutKnobSlider, InspectorKnob::fadeOut, "inspector-fade-out");
    buildKnob(lowCutKnobSlider, InspectorKnob::lowCut, "inspector-low-cut");
    buildKnob(highCutKnobSlider, InspectorKnob::highCut, "inspector-high-cut");
    setUpValueTexts();

    noteModeButton.setComponentID("inspector-note-mode");

    bindKnobGestures();
    bindControlActions();
    // The panel's own area lets mouse clicks through to whatever lies behind it, while its child
    // controls still receive theirs.
    setInterceptsMouseClicks(false, true);

    // The flag is raised first so that clearContent() starts from the same state as when it takes
    // real content away.
    contentShown = true;
    clearContent();
}

// Detaches the handlers before the members go. The drag closures hold this and the value closures
// hold a reference to their knob, so none of them may run during teardown.
InspectorDisplayPanel::~InspectorDisplayPanel()
{
    stopTimer();
    waveformDisplay.onViewRangeChanged = nullptr;
    // Relies on the KnobNumber values running from 0 up to knobCount without gaps, since each
    // number is cast straight to the enum.
    for (int number = 0; number < knobCount; ++number)
    {
        auto& slider = knob(static_cast<KnobNumber>(number));
        slider.onValueChange = nullptr;
        slider.onDragStart = nullptr;
        slider.onDragEnd = nullptr;
    }
}

void InspectorDisplayPanel::buildLabel(juce::Label& label, const juce::String& text, const juce::String& id,
                                       float size, juce::Colour colour)
{
    // One point is added to the nominal size: context labels asked for at 16 are drawn at 17,
    // field labels asked for at 11 at 12.
    label.setFont(lookAndFeel.makeFont(size + 1.0f, 0.0f));
    label.setJustificationType(juce::Justification::centred);
    label.setColour(juce::Label::textColourId, colour);
    label.setText(text, juce::dontSendNotification);
    label.setComponentID(id);
    // A minimum scale of 1 keeps JUCE from squeezing the letters sideways when the text is wider
    // than its label.
    label.setMinimumHorizontalScale(1.0f);
    addAndMakeVisible(label);
}

// Texts and settings are both looked up by kind, so the kind has to match the slider passed in. A
// mismatched pair would give a knob the title and settings of another parameter.
void InspectorDisplayPanel::buildKnob(RotarySlider& slider, InspectorKnob kind, const juce::String& id)
{
    const auto texts = inspectorTexts::initialKnobTexts(kind);
    slider.setTitle(texts.title);
    slider.setComponentID(id);
    slider.setDescription(texts.description);
    slider.setTooltip(texts.tooltip);
    applyInspectorKnobSettings(slider, inspectorKnobSettings(kind));
    addAndMakeVisible(slider);
}

// Connects each knob's number to the text it shows and, apart from the track length knob, to a
// parser for typed text. The closures for note, length and start hold this and look at storedState
// on each call, so a change of track or sync needs no new binding.
void InspectorDisplayPanel::setUpValueTexts()
{
    trackLengthKnobSlider.textFromValueFunction = integerValueText;
    noteKnobSlider.textFromValueFunction = [this](double value)
    { return noteValueText(value, showsSampleTrack()); };
    noteKnobSlider.setValueParser([this](const juce::String& text)
                                  { return parseNoteValueText(text, showsSampleTrack()); });
    lengthKnobSlider.textFromValueFunction = [this](double value)
    { return lengthValueText(value, textContext(storedState.effectiveLengthSync)); };
    lengthKnobSlider.setValueParser(
        [this](const juce::String& text)
        {
            // The parser also gets the knob's current value and whether its text is overridden at
            // that moment, because typed text alone does not carry that context.
            return parseLengthValueText(text, textContext(storedState.effectiveLengthSync),
                                        lengthKnobSlider.getValue(),
                                        lengthKnobSlider.isValueTextOverridden());
        });
    velocityKnobSlider.textFromValueFunction = integerValueText;
    velocityKnobSlider.setValueParser(parseNumberText);
    probabilityKnobSlider.textFromValueFunction = probabilityValueText;
    probabilityKnobSlider.setValueParser(parsePercentText);
    startKnobSlider.textFromValueFunction = [this](double value)
    { return startValueText(value, textContext(storedState.effectiveStartSync)); };
    startKnobSlider.setValueParser(parseStartValueText);
    for (auto* fade : {&fadeInKnobSlider, &fadeOutKnobSlider})
    {
        fade->textFromValueFunction = fadeValueText;
        fade->setValueParser(parseFadeValueText);
    }
    for (const auto kind : {StepToneKind::lowCut, StepToneKind::highCut})
    {
        auto& cut = kind == StepToneKind::lowCut ? lowCutKnobSlider : highCutKnobSlider;
        // The kind is captured by value, since the loop variable is gone by the time the knob asks
        // for a text.
        cut.textFromValueFunction = [kind](double value) { return formatCutoffText(kind, value); };
        cut.setValueParser([kind](const juce::String& text) { return parseCutoffText(kind, text); });
    }
}

// Binds the drag and randomize events once. Each closure reads its callback member when the event
// happens, so the setters for these callbacks only have to store the new function, and replacing
// or emptying it takes effect at the next event.
void InspectorDisplayPanel::bindKnobGestures()
{
    for (const auto& [number, kind] : stepParameterKnobs())
    {
        auto* slider = &knob(number);
        // True reports the start of a drag and false its end. The kind is copied by an init
        // capture because a structured binding cannot be captured by its plain name before C++20.
        slider->onDragStart = [this, kind = kind]
        {
            if (valueGestureCallback)
                valueGestureCallback(kind, true);
        };
        slider->onDragEnd = [this, kind = kind]
        {
            if (valueGestureCallback)
                valueGestureCallback(kind, false);
        };
        slider->setRandomizeCallback(
            [this, kind = kind](StepRandomizationScope scope, StepRandomizationConstraint constraint,
                                StepNoteRandomizationRange range)
            {
                if (randomizeCallback)
                    randomizeCallback(kind, scope, constraint, range);
            });
    }
    // The two cut knobs are told apart by StepToneKind and not by StepParameterKind, so their
    // drags go out through a callback of their own.
    for (const auto kind : {StepToneKind::lowCut, StepToneKind::highCut})
    {
        auto& cut = kind == StepToneKind::lowCut ? lowCutKnobSlider : highCutKnobSlider;
        cut.onDragStart = [this, kind]
        {
            if (toneGestureCallback)
                toneGestureCallback(kind, true);
        };
        cut.onDragEnd = [this, kind]
        {
            if (toneGestureCallback)
                toneGestureCallback(kind, false);
        };
    }
    // Only one knob sets the track length, so its gesture callback carries the start or end flag
    // and no kind.
    trackLengthKnobSlider.onDragStart = [this]
    {
        if (patternLengthGestureCallback)
            patternLengthGestureCallback(true);
    };
    trackLengthKnobSlider.onDragEnd = [this]
    {
        if (patternLengthGestureCallback)
            patternLengthGestureCallback(false);
    };
}

// Maps a number to its slider and never fails: the track length number, knobCount and values
// outside the enum all end at the track length slider. A new knob therefore needs its own case, or
// it would silently act on the track length. Leaving out a default label lets a compiler that
// checks switches point to the missing case.
RotarySlider& InspectorDisplayPanel::knob(KnobNumber number) noexcept
{
    switch (number)
    {
    case noteKnob:
        return noteKnobSlider;
    case lengthKnob:
        return lengthKnobSlider;
    case velocityKnob:
        return velocityKnobSlider;
    case probabilityKnob:
        return probabilityKnobSlider;
    case startKnob:
        return startKnobSlider;
    case fadeInKnob:
        return fadeInKnobSlider;
    case fadeOutKnob:
        return fadeOutKnobSlider;
    case lowCutKnob:
        return lowCutKnobSlider;
    case highCutKnob:
        return highCutKnobSlider;
    case trackLengthKnob:
    case knobCount:
        break;
    }
    return trackLengthKnobSlider;
}

const RotarySlider& InspectorDisplayPanel::knob(KnobNumber number) const noexcept
{
    // The cast only reuses the switch above, which picks a member and changes nothing. The
    // reference goes out as const again.
    return const_cast<InspectorDisplayPanel*>(this)->knob(number);
}

// Gathers what the text functions need to know about the current track. The caller passes the sync
// index because length and start each have their own.
InspectorTextContext InspectorDisplayPanel::textContext(int musicalIndex) const noexcept
{
    InspectorTextContext context;
    context.validState = stateValid;
    context.sampleTrack = storedState.sampleTrack;
    // The speed is stored in another type and cast to the enum, so it is sanitised before a text
    // function can use it.
    context.baseSpeed = sanitiseStepSpeed(static_cast<StepSpeed>(storedState.baseStepSpeed));
    context.musicalIndex = musicalIndex;
    return context;
}

// Lets isSampleTrackContext() find the answer here for this panel and for the controls inside it,
// so their help speaks of the right kind of track.
bool InspectorDisplayPanel::isShowingSampleTrack() const
{
    return showsSampleTrack();
}

// Callback setters.

void InspectorDisplayPanel::setValueCallback(RotarySlider& slider, ValueCallback callback)
{
    // An empty callback removes the handler. Wrapping it in the closure below would instead throw
    // std::bad_function_call at the first change of value.
    if (!callback)
    {
        slider.onValueChange = nullptr;
        return;
    }
    // The slider is held by reference, which works because the closure is stored in that same
    // slider and cannot outlive it. A new callback replaces the one before, and it receives the
    // rounded value, so 62.5 arrives as 62.
    slider.onValueChange = [&slider, callback = std::move(callback)] { callback(roundedValue(slider)); };
}

void InspectorDisplayPanel::setPatternLengthValueCallback(std::function<void(int)> callback)
{
    setValueCallback(trackLengthKnobSlider, std::move(callback));
}

void InspectorDisplayPanel::setPatternLengthGestureCallback(std::function<void(bool)> callback)
{
    // Storing is enough here: the drag closures bound in the constructor read this member at each
    // event.
    patternLengthGestureCallback = std::move(callback);
}

void InspectorDisplayPanel::setNoteValueCallback(std::function<void(int)> callback)
{
    setValueCallback(noteKnobSlider, std::move(callback));
}

void InspectorDisplayPanel::setLengthValueCallback(std::function<void(int)> callback)
{
    setValueCallback(lengthKnobSlider, std::move(callback));
}

void InspectorDisplayPanel::setMusicalLengthCallback(std::function<void(int)> callback)
{
    musicalLengthCallback = std::move(callback);
}

void InspectorDisplayPanel::setMusicalStartCallback(std::function<void(int)> callback)
{
    musicalStartCallback = std::move(callback);
}

void InspectorDisplayPanel::setVelocityValueCallback(std::function<void(int)> callback)
{
    setValueCallback(velocityKnobSlider, std::move(callback));
}

void InspectorDisplayPanel::setProbabilityValueCallback(std::function<void(int)> callback)
{
    setValueCallback(probabilityKnobSlider, std::move(callback));
}

void InspectorDisplayPanel::setStartValueCallback(std::function<void(int)> callback)
{
    setValueCallback(startKnobSlider, std::move(callback));
}

void InspectorDisplayPanel::setFadeInValueCallback(std::function<void(int)> callback)
{
    setValueCallback(fadeInKnobSlider, std::move(callback));
}

void InspectorDisplayPanel::setFadeOutValueCallback(std::function<void(int)> callback)
{
    setValueCallback(fadeOutKnobSlider, std::move(callback));
}

void InspectorDisplayPanel::setNoteClearCallback(std::function<void()> callback)
{
    // Handed on unchanged, even when empty, and no copy stays in the panel. The other clear
    // setters for step parameters work the same way.
    noteKnobSlider.setClearLockCallback(std::move(callback));
}

void InspectorDisplayPanel::setLengthClearCallback(std::function<void()> callback)
{
    lengthKnobSlider.setClearLockCallback(std::move(callback));
}

void InspectorDisplayPanel::setVelocityClearCallback(std::function<void()> callback)
{
    velocityKnobSlider.setClearLockCallback(std::move(callback));
}

void InspectorDisplayPanel::setProbabilityClearCallback(std::function<void()> callback)
{
    probabilityKnobSlider.setClearLockCallback(std::move(callback));
}

void InspectorDisplayPanel::setStartClearCallback(std::function<void()> callback)
{
    startKnobSlider.setClearLockCallback(std::move(callback));
}

void InspectorDisplayPanel::setFadeInClearCallback(std::function<void()> callback)
{
    fadeInKnobSlider.setClearLockCallback(std::move(callback));
}

void InspectorDisplayPanel::setFadeOutClearCallback(std::function<void()> callback)
{
    fadeOutKnobSlider.setClearLockCallback(std::move(callback));
}

// This setter and the one for clearing each rebuild the closures from both members, so they can be
// called in either order and a later call does not lose the earlier callback.
void InspectorDisplayPanel::setToneValueCallback(std::function<void(StepToneKind, int)> callback)
{
    toneValueCallback = std::move(callback);
    rebuildToneClosures();
}

void InspectorDisplayPanel::setToneClearCallback(std::function<void(StepToneKind)> callback)
{
    toneClearCallback = std::move(callback);
    rebuildToneClosures();
}

// Each cut knob gets its own copies of the tone callbacks, bound to its kind.
void InspectorDisplayPanel::rebuildToneClosures()
{
    for (const auto kind : {StepToneKind::lowCut, StepToneKind::highCut})
    {
        auto& cut = kind == StepToneKind::lowCut ? lowCutKnobSlider : highCutKnobSlider;
        // Emptiness is tested before wrapping. A lambda around an empty function is not empty
        // itself, so the check in setValueCallback() would let it through and the call would
        // throw.
        if (toneValueCallback)
            setValueCallback(cut, [kind, callback = toneValueCallback](int value) { callback(kind, value); });
        else
            setValueCallback(cut, {});
        // The knob likewise gets an empty function and not a lambda around one, so that it can
        // tell that there is nothing to call.
        if (toneClearCallback)
            cut.setClearLockCallback([kind, callback = toneClearCallback] { callback(kind); });
        else
            cut.setClearLockCallback({});
    }
}

void InspectorDisplayPanel::setToneGestureCallback(std::function<void(StepToneKind, bool)> callback)
{
    // No rebuild is needed, unlike for the tone value and clear callbacks, because the drag
    // closures read this member and hold no copy.
    toneGestureCallback = std::move(callback);
}

void InspectorDisplayPanel::setValueGestureCallback(std::function<void(StepParameterKind, bool)> callback)
{
    valueGestureCallback = std::move(callback);
}

void InspectorDisplayPanel::setModulationCallbacks(
    std::function<void(ModulationDestination, int)> addModulator,
    std::function<void(ModulationDestination)> clearModulation)
{
    addModulatorCallback = std::move(addModulator);
    clearModulationCallback = std::move(clearModulation);
    // One row for each knob, the track length included. A new knob needs a row here: the array has
    // knobCount entries, and rows left out would be filled with zero values without a compile
    // error.
    const std::array<std::pair<KnobNumber, ModulationDestination>, knobCount> destinations{{
        {noteKnob, ModulationDestination::NOTE},
        {lengthKnob, ModulationDestination::LENGTH},
        {velocityKnob, ModulationDestination::VELOCITY},
        {probabilityKnob, ModulationDestination::PROBABILITY},
        {startKnob, ModulationDestination::START},
        {fadeInKnob, ModulationDestination::FADEIN},
        {fadeOutKnob, ModulationDestination::FADEOUT},
        {lowCutKnob, ModulationDestination::LOWCUT},
        {highCutKnob, ModulationDestination::HIGHCUT},
        {trackLengthKnob, ModulationDestination::TRLENGTH},
    }};
    // Each knob gets copies of both functions together with its destination, so new callbacks take
    // effect only through another call of this method. The closures test for an empty function
    // themselves, which lets either argument be empty.
    for (const auto& [number, destination] : destinations)
        knob(number).setModulationCallbacks(
            [destination = destination, add = addModulatorCallback](int source)
            {
                if (add)
                    add(destination, source);
            },
            [destination = destination, clear = clearModulationCallback]
            {
                if (clear)
                    clear(destination);
            });
}

void InspectorDisplayPanel::setRandomizeCallback(
    std::function<void(StepParameterKind, StepRandomizationScope, StepRandomizationConstraint,
                       StepNoteRandomizationRange)>
        callback)
{
    // Read at event time by the closures on the step parameter knobs, so it can be replaced
    // without binding them again.
    randomizeCallback = std::move(callback);
}

void InspectorDisplayPanel::setStepSpeedCallback(std::function<void(StepSpeed)> callback)
{
    stepSpeedCallback = std::move(callback);
}

void InspectorDisplayPanel::setNoteModeCallback(std::function<void(NotePlaybackMode)> callback)
{
    noteModeCallback = std::move(callback);
}

void InspectorDisplayPanel::setSamplePlaybackModeCallback(
    std::function<void(SamplePlaybackMode, bool)> callback)
{
    samplePlaybackModeCallback = std::move(callback);
}

void InspectorDisplayPanel::setSamplePlaybackModeMenuCallback(
    std::function<void(SamplePlaybackModeButton&)> callback)
{
    samplePlaybackModeMenuCallback = std::move(callback);
}

void InspectorDisplayPanel::setAudioOutputMenuCallback(std::function<void(juce::Button&)> callback)
{
    audioOutputMenuCallback = std::move(callback);
}

void InspectorDisplayPanel::setSampleViewRangeCallback(
    std::function<void(std::uint64_t, SampleWaveformDisplay::ViewRange)> callback)
{
    sampleViewRangeCallback = std::move(callback);
}

// Layout, painting and the idle animation.

void InspectorDisplayPanel::resized()
{
    // The layout depends on the track kind and on whether a step is shown as well as on the size.
    // It has to be worked out again when either of them changes, even if the panel keeps its size.
    const auto layout = computeInspectorLayout(getWidth(), getHeight(), showsSampleTrack(), showsStep());
    trackContextLabel.setBounds(layout.trackContext);
    selectionContextLabel.setBounds(layout.selectionContext);
    place(outputLabel, audioOutputButton, layout.output);
    place(trackLengthLabel, trackLengthKnobSlider, layout.trackLength);
    place(speedLabel, stepSpeedButton, layout.speed);
    place(noteModeLabel, noteModeButton, layout.noteMode);
    place(probabilityLabel, probabilityKnobSlider, layout.probability);
    place(startLabel, startKnobSlider, layout.start);
    place(lengthLabel, lengthKnobSlider, layout.length);
    // Without fade cells in the layout, the four fade components keep their earlier bounds.
    if (layout.placesFades)
    {
        place(fadeInLabel, fadeInKnobSlider, layout.fadeIn);
        place(fadeOutLabel, fadeOutKnobSlider, layout.fadeOut);
    }
    place(noteLabel, noteKnobSlider, layout.note);
    place(velocityLabel, velocityKnobSlider, layout.velocity);
    place(lowCutLabel, lowCutKnobSlider, layout.lowCut);
    place(highCutLabel, highCutKnobSlider, layout.highCut);
    // Kept for paint(), which fills this rectangle while content is shown.
    divider = layout.divider;
    waveformDisplay.setBounds(layout.waveform);
    samplePlaybackModeButton.setBounds(layout.samplePlaybackModeButton);
}

void InspectorDisplayPanel::paint(juce::Graphics& g)
{
    // One pixel less than the size, together with the half pixel offset, centres the thin outline
    // on whole pixels: a width of 200 gives a frame from 0.5 to 199.5. The lower limit of 0 avoids
    // a negative size for an empty panel.
    const float w = static_cast<float>(std::max(getWidth() - 1, 0));
    const float h = static_cast<float>(std::max(getHeight() - 1, 0));
    const juce::Rectangle<float> frame(0.5f, 0.5f, w, h);
    g.setColour(LookAndFeel::wellColour());
    g.fillRoundedRectangle(frame, 3.0f);
    g.setColour(LookAndFeel::frameColour());
    g.drawRoundedRectangle(frame, 3.0f, 1.0f);
    g.setColour(LookAndFeel::lineColour());
    // The inner line runs 3 pixels inside the frame on every side. At a width of 200 it spans 3.5
    // to 196.5.
    g.drawRoundedRectangle({3.5f, 3.5f, std::max(w - 6.0f, 0.0f), std::max(h - 6.0f, 0.0f)}, 2.0f, 1.0f);

    if (contentShown)
    {
        // The cast selects the withAlpha overload that counts from 0 to 255, where 128 is about
        // half opaque. The other overload expects a fraction from 0 to 1.
        g.setColour(LookAndFeel::outlineColour().withAlpha(static_cast<juce::uint8>(128)));
        g.fillRect(divider);
        return;
    }

    // Centres an idle block 37 pixels high. With a height of 137 it starts at 50, and the prompt,
    // 25 pixels further down and 12 high, takes up 75 to 87, the bottom of the block.
    const int y0 = (std::max(getHeight(), 0) - 37) / 2;
    // Leaves a margin of 24 pixels on both sides.
    const int w0 = std::max(0, getWidth() - 48);
    inspectorHintLine::draw(g, lookAndFeel, hintCycle,
                            inspectorHintLine::stripBounds(getWidth(), getHeight()));
    g.setFont(lookAndFeel.makeFont(9.0f, 0.0f));
    g.setColour(LookAndFeel::dimTextColour());
    g.drawText(inspectorTexts::idlePrompt, juce::Rectangle<int>(24, y0 + 25, w0, 12),
               juce::Justification::centredLeft, false);
}

void InspectorDisplayPanel::timerCallback()
{
    // The tick's time is taken first, so that time spent showing content never counts later.
    auto last = lastTickMs;
    // The last argument lets the hint advance only while the panel is idle and really visible on
    // screen.
    const bool changed = inspectorHintLine::tick(hintCycle, last, HostingClock::millisecondCounter(),
                                                 !contentShown && isShowing());
    lastTickMs = last;
    // Tested after the tick, so the time is brought up to date even on the call that stops the
    // timer.
    if (contentShown)
    {
        stopTimer();
        return;
    }
    // Only the strip of the hint line is redrawn, and only if the tick changed it, so idle ticks
    // cost little.
    if (changed)
        repaint(inspectorHintLine::stripBounds(getWidth(), getHeight()));
}

} // namespace velkora
