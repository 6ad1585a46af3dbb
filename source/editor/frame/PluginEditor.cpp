/*
 * Builds the plugin's main window, ties its controls to the processor and takes it all down again
 * in a fixed order. The constructor configures the controls, wires them, builds the track rows and
 * only then sets the size and starts the timer. Hosted plugin windows, plugin replacement and
 * modulation learning live in three helper objects that reach back through callbacks made here.
 * The rows belong to one topology stamp, and the helpers can ask whether it still matches the
 * processor before they act on a track index. The tearingDown flag is set first in the destructor
 * and makes many of these callbacks do nothing from then on.
 */
#include "editor/frame/PluginEditor.h"

#include "editor/frame/EditorLayout.h"
#include "editor/menus/MenuKeys.h"
#include "editor/values/GlobalKnobText.h"
#include "hosting/seams/UnheardRelease.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace velkora
{
namespace
{
const juce::Colour buttonSurface{0xff1c1c1cu};

// The label is only referenced by the parent, not owned by it, so it must be a member that lives
// as long as the editor shows it. The empty border removes JUCE's default inset, so the text
// starts at the label's edge.
void showLabel(juce::Component& parent, juce::Label& label, const juce::String& text, const juce::String& id,
               const juce::Font& font, juce::Justification justification, juce::Colour colour)
{
    label.setText(text, juce::dontSendNotification);
    label.setComponentID(id);
    label.setFont(font);
    label.setBorderSize({});
    label.setJustificationType(justification);
    label.setColour(juce::Label::textColourId, colour);
    parent.addAndMakeVisible(label);
}

// JUCE hands the title and description to screen readers; tooltips are set separately.
void setTexts(juce::Component& component, const juce::String& title, const juce::String& description)
{
    component.setTitle(title);
    component.setDescription(description);
}

// The flat text buttons of the header: a still surface, and no focus taken by a click.
void configureTextButton(juce::TextButton& button, const juce::String& id, bool togglesOnClick,
                         juce::Colour textOff, std::optional<juce::Colour> textOn, bool focusOutline)
{
    button.setComponentID(id);
    button.setClickingTogglesState(togglesOnClick);
    button.setMouseClickGrabsKeyboardFocus(false);
    button.setColour(juce::TextButton::buttonColourId, buttonSurface);
    button.setColour(juce::TextButton::textColourOffId, textOff);
    // The on colours are set only for buttons that have an on state to show. The surface is the
    // same in both states, so only the text colour changes.
    if (textOn)
    {
        button.setColour(juce::TextButton::buttonOnColourId, buttonSurface);
        button.setColour(juce::TextButton::textColourOnId, *textOn);
    }
    button.getProperties().set(velkoraStaticButtonSurface, true);
    if (focusOutline)
        button.getProperties().set(velkoraShowButtonFocusOutline, true);
}

// Both global knobs go back to their rest value on a plain double-click only, as the track row's knobs do
// (JUCE's default would take an Alt-click too).
void configureGlobalKnob(RotarySlider& knob, const juce::String& id, juce::Colour arc)
{
    knob.setComponentID(id);
    knob.setArcColour(arc);
    knob.disableHoverHighlight();
    // 0.0 serves both kinds of knob: for a MOD knob it is the bottom of 0 to 1, for OUTPUT it is 0
    // dB, the top of -60 to 0.
    knob.setDoubleClickReturnValue(true, 0.0, juce::ModifierKeys());
}
} // namespace

// The callback makers run in the initialiser list, before the constructor body. They only capture
// this and read no member yet, and should stay that way.
PluginEditor::PluginEditor(PluginProcessor& owner)
    : juce::AudioProcessorEditor(owner),
      pluginProcessor(owner),
      hostedEditors(owner, makeEditorControllerCallbacks()),
      pluginReplacer(owner, hostedEditors, makeReplacerCallbacks()),
      learnSession(owner, makeLearnCallbacks()),
      scaleButton(lookAndFeel),
      inspector(lookAndFeel),
      matrixPanel(owner, lookAndFeel),
      helpTooltip(this)
{
    // NaN compares unequal to every number, so no MOD value counts as already displayed at the
    // start.
    displayedModValues.fill(std::numeric_limits<float>::quiet_NaN());

    setLookAndFeel(&lookAndFeel);
    helpTooltip.setLookAndFeel(&lookAndFeel);
    setOpaque(true);

    configureHeader();
    configureInspector();
    configureKnobs();
    configureTrackList();
    configureButtons();
    wireHeaderControls();
    wireRecorderControls();

    rebuildTrackSessions();
    dropQueuedRecordedNotes();
    // Stored after the rows are built, because isTrackViewCurrent takes this stamp as the one the
    // rows belong to.
    topologyStamp = pluginProcessor.getTopologyStamp();
    pushSelectionState();
    refreshInspector();

    // The host may resize the window; the editor shows no corner resizer of its own.
    setResizable(true, false);
    setResizeLimits(minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    // JUCE calls resized from here, so the controls and rows must exist by now. The limits are set
    // first so that they already hold for the opening size.
    setSize(openingWidth, preferredHeightForTracks(pluginProcessor.getTrackCount()));
    // A key played before the editor opened is not entered into steps.
    lastNoteOnWordSeen = pluginProcessor.getLastNoteOnWord();

    // A press whose release went unheard while no editor showed (this one's predecessor closed during it)
    // ends before this editor takes any input.
    UnheardRelease::endIfOnlyJuceHoldsIt();
    startTimer(refreshIntervalMs);
    // Called once by hand so that the first refresh does not wait for a full timer interval.
    timerCallback();
}

// The order matters: first no new callbacks, then open edits and drags are closed, then recorder,
// learning and hosted windows, and the look-and-feel goes near the end. Each step still needs
// members that are destroyed after this body.
PluginEditor::~PluginEditor()
{
    // Set before anything else, because the steps below can fire callbacks that test it.
    tearingDown = true;
    stopTimer();
    // Drops an update that is already queued; the callbacks queue no new one once tearingDown is
    // set.
    cancelPendingUpdate();
    // An open value entry lets go of the focus while its row is whole; it would otherwise give it away
    // from its own destructor, into a row half taken apart. What was typed into it is dropped.
    giveAwayKeyboardFocus();
    endStepBrush(); // a paint drag's edit scope is given back

    // What is open closes once, here: the knobs would end their drags from their own destructors.
    outputKnob.onValueChange = outputKnob.onDragStart = outputKnob.onDragEnd = nullptr;
    for (auto& knob : modKnobs)
        knob.onValueChange = knob.onDragStart = knob.onDragEnd = nullptr;
    // The knobs have lost their callbacks by now, so their open drags have to be ended by this
    // call.
    endOpenGlobalKnobGestures();
    abandonTrackMixGestures();
    // The inspector's knobs would never end their drags: the panel detaches them as it goes.
    abandonInspectorGestures();
    tearDownRecorder();

    // Comes before the hosted editors are closed below, since a learn session opens and closes
    // those same editors through its callbacks.
    learnSession.stop(false, false);
    for (auto& session : trackSessions)
        hostedEditors.close(session.editorSession, true);
    // An instrument chosen while the track was busy is still the user's choice: the processor loads it
    // once the track is free.
    for (const auto& session : trackSessions)
        if (session.replacement.path.has_value())
            pluginProcessor.loadTrackPluginWhenFree(session.trackKey, juce::File(*session.replacement.path));

    // No child keeps editing a step's locks once its editor is gone, whether or not the rows still match
    // the processor's tracks.
    for (const auto& runtime : pluginProcessor.snapshotTrackRuntimes())
        if (runtime != nullptr && runtime->engine != nullptr)
            runtime->engine->setLockEditStep(-1);

    helpTooltip.hideTip();
    // JUCE requires that no component still uses a look-and-feel when it is destroyed, so the
    // tooltip and the editor both let go of it here.
    helpTooltip.setLookAndFeel(nullptr);
    setLookAndFeel(nullptr);

    for (auto& session : trackSessions)
        session.instrumentChooser.reset();
}

// ---- Construction ----

HostedEditorController::Callbacks PluginEditor::makeEditorControllerCallbacks()
{
    HostedEditorController::Callbacks callbacks;
    callbacks.isTrackViewCurrent = [this] { return isTrackViewCurrent(); };
    // This is the stamp of the rows on screen, not the processor's current one. The two differ
    // from a change of the tracks until the rows are rebuilt.
    callbacks.getTopologyStamp = [this] { return topologyStamp; };
    callbacks.requestUpdate = [this]
    {
        // Several requests before the next message loop turn become one update. During teardown
        // nothing is queued, or the update could arrive for an editor that is going away.
        if (!tearingDown)
            triggerAsyncUpdate();
    };
    callbacks.runTrackCommand = [this](int track, TrackContextMenuCommand command)
    { return runTrackCommand(track, command); };
    callbacks.onWindowCloseRequested = [this](HostedEditorWindow& window) { onHostedWindowCloseRequested(window); };
    callbacks.onWindowEscape = [this](HostedEditorWindow& window) { onHostedWindowEscape(window); };
    return callbacks;
}

HostedPluginReplacer::Callbacks PluginEditor::makeReplacerCallbacks()
{
    // Uses the same stamp and the same guarded update as the hosted editor callbacks, so both
    // helpers judge a track index against the same rows.
    HostedPluginReplacer::Callbacks callbacks;
    callbacks.isTrackViewCurrent = [this] { return isTrackViewCurrent(); };
    callbacks.getTopologyStamp = [this] { return topologyStamp; };
    callbacks.isValidTrackIndex = [this](int track) { return isValidTrackIndex(track); };
    callbacks.requestUpdate = [this]
    {
        if (!tearingDown)
            triggerAsyncUpdate();
    };
    callbacks.refreshTrackStrip = [this](int track) { refreshTrackStrip(track); };
    return callbacks;
}

ModulationLearnSession::Callbacks PluginEditor::makeLearnCallbacks()
{
    ModulationLearnSession::Callbacks callbacks;
    callbacks.isTrackListCurrent = [this] { return isTrackViewCurrent(); };
    callbacks.trackListStamp = [this] { return topologyStamp; };
    callbacks.isTrackIndexValid = [this](int track) { return isValidTrackIndex(track); };
    callbacks.isMatrixShown = [this] { return matrixShown; };
    callbacks.showLearnState = [this](ModulationLearnDisplayState state)
    {
        // The session is stopped during teardown and may still report its state, which the panel
        // no longer needs.
        if (!tearingDown)
            matrixPanel.setLearnDisplayState(state);
    };
    callbacks.onRouteLearned = [this]
    {
        if (!tearingDown)
            matrixPanel.refresh();
    };
    callbacks.isChildEditorOpen = [this](int track) { return isChildEditorShown(track); };
    callbacks.closeChildEditor = [this](int track)
    {
        // An index without a row gives a null session, and the answer is then false: nothing was
        // closed.
        auto* session = sessionForTrack(track);
        return session != nullptr && hostedEditors.close(session->editorSession, true);
    };
    callbacks.openChildEditor = [this](int track) { return openHostedEditor(track); };
    return callbacks;
}

void PluginEditor::configureHeader()
{
    const auto titleFont = lookAndFeel.makeFont(19.0f, 0.03f);
    showLabel(*this, titleLabel, "VELKORA", "title-brand-name", titleFont, juce::Justification::centredLeft,
              LookAndFeel::textColour());
    showLabel(*this, accentLabel, "// DEREVOVAD", "title-brand-accent", titleFont,
              juce::Justification::centredLeft, LookAndFeel::accentColour());
    showLabel(*this, bpmLabel, "-- BPM", "transport-bpm", lookAndFeel.makeFont(12.0f, 0.0f),
              juce::Justification::centredLeft, LookAndFeel::playheadColour());
    // Clicks on the tempo text pass through to the component behind it.
    bpmLabel.setInterceptsMouseClicks(false, false);

    addAndMakeVisible(scaleButton);

    setTexts(matrixToggle, "MOD MATRIX", "Switch between the sequencer and modulation routing table");
    matrixToggle.setTooltip("Open or close the modulation matrix");
    // The button does not toggle itself; setMatrixShown sets its state, so the button and the
    // shown panel cannot drift apart.
    configureTextButton(matrixToggle, "modulation-matrix-toggle", false, LookAndFeel::textColour(),
                        LookAndFeel::accentColour(), false);
    matrixToggle.onClick = [this]
    {
        if (!tearingDown)
            setMatrixShown(!matrixShown);
    };
    addAndMakeVisible(matrixToggle);
}

void PluginEditor::configureKnobs()
{
    for (int i = 0; i < modulationSourceCount; ++i)
    {
        // Labels and component IDs count from 1, while the arrays and the processor count from 0:
        // MOD 1 is source 0.
        const auto number = juce::String(i + 1);
        auto& label = modLabels[static_cast<std::size_t>(i)];
        showLabel(*this, label, "M" + number, "modulation-source-label-" + number, lookAndFeel.makeFont(11.0f, 0.0f),
                  juce::Justification::centred, LookAndFeel::dimTextColour());

        auto& knob = modKnobs[static_cast<std::size_t>(i)];
        setTexts(knob, "MOD " + number, "DAW-automatable modulation source " + number);
        knob.setTooltip("MOD " + number + " - automate from the DAW; double-click to reset");
        configureGlobalKnob(knob, "modulation-source-" + number, LookAndFeel::accentColour());
        // The range comes before the value, because a JUCE slider limits its value to the range it
        // has at that moment.
        knob.setRange(0.0, 1.0, 0.001);
        knob.textFromValueFunction = modulationSourceValueText;
        knob.setValueParser(parseModulationSourceText);
        // Showing the stored value is not an edit, so no notification is sent.
        knob.setValue(pluginProcessor.getModulationSourceValue(i), juce::dontSendNotification);
        addAndMakeVisible(knob);
    }

    addAndMakeVisible(matrixPanel);
    // Added as a child but hidden; setMatrixShown swaps it with the inspector and the track list.
    matrixPanel.setVisible(false);
    // The panel's buttons reach the learn session only through these three functions: start takes
    // a route and a track, apply and cancel only the route.
    matrixPanel.setLearnCallbacks(
        [this](std::int32_t route, int track)
        {
            if (!tearingDown)
                learnSession.start(route, track);
        },
        [this](std::int32_t route)
        {
            if (!tearingDown)
                learnSession.apply(route);
        },
        [this](std::int32_t route)
        {
            // Only the route being learned: a cancel left over from another row changes nothing.
            if (!tearingDown)
                learnSession.cancel(route);
        });

    showLabel(*this, outputLabel, "OUTPUT", "output-label", lookAndFeel.makeFont(12.0f, 0.0f),
              juce::Justification::centred, LookAndFeel::dimTextColour());
    setTexts(outputKnob, "OUTPUT", "Master output level after the track mix");
    outputKnob.setTooltip("Master output level - double-click to reset to 0 dB");
    configureGlobalKnob(outputKnob, "output", LookAndFeel::textColour());
    outputKnob.setRange(-60.0, 0.0, 0.1);
    // Puts -12 dB at the middle of the knob's travel, so the upper half covers just the last 12
    // dB. It is worked out from the range, which must be set before it.
    outputKnob.setSkewFactorFromMidPoint(-12.0);
    outputKnob.textFromValueFunction = outputGainValueText;
    outputKnob.setValueParser(parseOutputGainText);
    outputKnob.setValue(pluginProcessor.getOutputGainDecibels(), juce::dontSendNotification);
    addAndMakeVisible(outputKnob);
}

void PluginEditor::configureTrackList()
{
    trackListContent.setOpaque(false);
    // The false keeps the viewport from deleting the content, which is a member of this editor.
    trackListViewport.setViewedComponent(&trackListContent, false);
    // Only the vertical bar can appear, so rows have to fit the viewport's width.
    trackListViewport.setScrollBarsShown(true, false, false, false);
    trackListViewport.setScrollBarThickness(EditorLayout::trackListScrollBarThickness);
    auto& scrollBar = trackListViewport.getVerticalScrollBar();
    scrollBar.setColour(juce::ScrollBar::backgroundColourId, LookAndFeel::backgroundColour());
    scrollBar.setColour(juce::ScrollBar::trackColourId, LookAndFeel::windowColour());
    scrollBar.setColour(juce::ScrollBar::thumbColourId, LookAndFeel::outlineColour());
    trackListViewport.setWantsKeyboardFocus(false);
    // Scrolling changes the visible area too, so the rows are laid out again on each scroll and
    // not only on a resize.
    trackListViewport.onVisibleAreaChanged = [this] { layoutTrackRows(); };
    addAndMakeVisible(trackListViewport);
}

void PluginEditor::configureButtons()
{
    undoButton.setComponentID("history-undo");
    undoButton.setDescription(
        "Restore the preceding Velkora sequencer state without relying on the host undo history");
    undoButton.setTooltip("Undo last Velkora edit");
    addAndMakeVisible(undoButton);
    redoButton.setComponentID("history-redo");
    redoButton.setDescription("Restore the next Velkora sequencer state without relying on the host undo history");
    redoButton.setTooltip("Redo last Velkora edit");
    addAndMakeVisible(redoButton);

    setTexts(helpButton, "HELP", "Enable detailed English explanations when hovering over sequencer controls");
    // This button toggles itself, unlike MOD MATRIX. JUCE changes the state before it calls
    // onClick, so the handler reads the new state.
    configureTextButton(helpButton, "editor-help-toggle", true, LookAndFeel::dimTextColour(),
                        LookAndFeel::accentColour(), true);
    helpButton.onClick = [this]
    {
        if (!tearingDown)
            helpTooltip.setHelpEnabled(helpButton.getToggleState()); // also hides a card on screen
    };
    addAndMakeVisible(helpButton);

    playButton.setComponentID("editor-play");
    playButton.setDescription(
        "Play the sequencer with the DAW: while the DAW plays, switching it on or off takes effect at the next "
        "bar line; while the DAW is stopped, its next start follows PLAY at once. The DAW can automate it as "
        "the Play parameter");
    playButton.setTooltip("PLAY - on: the sequencer plays with the DAW; a change waits for the next bar line");
    addAndMakeVisible(playButton);

    setTexts(playModeButton, "PLAY MODE: SYNC", {});
    configureTextButton(playModeButton, "editor-play-mode", false, LookAndFeel::playheadColour(), std::nullopt,
                        true);
    addAndMakeVisible(playModeButton);

    recordButton.setComponentID("editor-record");
    recordButton.setDescription(
        "Record MIDI into the selected track: click for live recording while the sequencer plays (the DAW plays "
        "and PLAY is on), hold or Alt-click for the step recorder, right-click for a menu of both; a click stops "
        "either recorder");
    recordButton.setTooltip("REC - click: live recording into the selected track while the sequencer plays, or "
                            "stop recording; hold or Alt-click: step recorder; right-click: menu");
    addAndMakeVisible(recordButton);

    setTexts(skipButton, "SKIP", "Step recorder rest: move the cursor one step on without recording");
    skipButton.setTooltip("SKIP - rest: move the step recorder cursor one step on");
    configureTextButton(skipButton, "editor-record-skip", false, LookAndFeel::muteColour(), std::nullopt, true);
    // Added without being made visible, unlike the buttons above.
    addChildComponent(skipButton);
}

// ---- Queries ----

int PluginEditor::preferredHeightForTracks(int tracks) noexcept
{
    // No tracks still get the height of one row. The product is worked out in 64 bits, so a very
    // large count is cut to maximumHeight and does not overflow first.
    const auto rows = static_cast<std::int64_t>(std::max(1, tracks));
    return static_cast<int>(std::min<std::int64_t>(maximumHeight, rows * trackPitch + heightAroundTracks));
}

// A missing, non-finite, zero or negative tempo gives the same placeholder that the label starts
// with.
juce::String PluginEditor::formatBpmText(std::optional<double> tempo)
{
    if (!tempo || !std::isfinite(*tempo) || *tempo <= 0.0)
        return "-- BPM";
    auto text = juce::String(*tempo, 2);
    // Trailing zeros go first, then a bare point: 120.00 becomes 120. and then 120, and 128.50
    // becomes 128.5. The test for a point protects whole numbers, as trimming 120 would leave 12.
    if (text.containsChar('.'))
        text = text.trimCharactersAtEnd("0").trimCharactersAtEnd(".");
    return text + " BPM";
}

// False from the moment the processor's tracks change until the rows are rebuilt. An index taken
// from a row may mean another track during that time, so ask this before acting on one.
bool PluginEditor::isTrackViewCurrent() const
{
    return pluginProcessor.getTopologyStamp() == topologyStamp &&
           pluginProcessor.getTrackCount() == static_cast<int>(trackSessions.size());
}

bool PluginEditor::isValidTrackIndex(int track) const
{
    // Both counts are checked because they can differ until a rebuild: with four rows and three
    // tracks, index 3 is refused. This tests the range only; whether the rows still match the
    // tracks is for isTrackViewCurrent.
    return track >= 0 && track < static_cast<int>(trackSessions.size()) && track < pluginProcessor.getTrackCount();
}

// The pointer leads into trackSessions, so use it at once and do not keep it across a rebuild of
// the rows. It is null for an invalid index.
PluginEditor::TrackUiSession* PluginEditor::sessionForTrack(int track)
{
    return isValidTrackIndex(track) ? &trackSessions[static_cast<std::size_t>(track)] : nullptr;
}

void PluginEditor::refreshHistoryButtons()
{
    const auto availability = pluginProcessor.historyAvailability();
    undoButton.setEnabled(availability.canUndo);
    redoButton.setEnabled(availability.canRedo);
}

// ---- Panels ----

void PluginEditor::setMatrixShown(bool shown)
{
    if (shown == matrixShown)
        return;
    // Learning cannot go on without the matrix. It is stopped before matrixShown changes, so the
    // session's isMatrixShown callback still answers true while it stops.
    if (!shown && learnSession.isActive())
        learnSession.stop(true, false);
    matrixShown = shown;
    // No notification: it would run the button's onClick, which calls this method again with the
    // opposite value and switches the panel straight back.
    matrixToggle.setToggleState(shown, juce::dontSendNotification);
    inspector.setVisible(!shown);
    trackListViewport.setVisible(!shown);
    matrixPanel.setVisible(shown);
    if (shown)
        matrixPanel.refresh();
    // The window's size has not changed, so JUCE would not call this by itself, yet the new panel
    // needs its layout.
    resized();
    repaint();
}

bool PluginEditor::keyPressed(const juce::KeyPress& key)
{
    // Escape is taken only while a learn session is active and without Shift, Ctrl or Alt. In
    // other cases the false lets JUCE offer the key elsewhere.
    if (tearingDown || key.getKeyCode() != juce::KeyPress::escapeKey || !hasNoShiftCtrlOrAlt(key) ||
        !learnSession.isActive())
        return false;
    learnSession.stop(true, false);
    return true;
}

} // namespace velkora
