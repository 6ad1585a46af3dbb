#pragma once

#include "editor/buttons/header/HistoryButton.h"
#include "editor/buttons/header/PlayButton.h"
#include "editor/buttons/header/RecordButton.h"
#include "editor/buttons/header/ScaleSelectorButton.h"
#include "editor/frame/GestureTarget.h"
#include "editor/tracklist/TrackListViewport.h"
#include "editor/tracklist/TrackUiSession.h"
#include "editor/help/HelpTooltipWindow.h"
#include "editor/inspector/InspectorDisplayPanel.h"
#include "editor/knob/RotarySlider.h"
#include "editor/lookandfeel/LookAndFeel.h"
#include "editor/matrix/ModulationLearnSession.h"
#include "editor/matrix/ModulationMatrixPanel.h"
#include "editor/menus/MenuBuilders.h"
#include "editor/recorder/PendingRecordedNotes.h"
#include "engine/steps/StepSelection.h"
#include "processor/childeditor/HostedEditorController.h"
#include "processor/childeditor/HostedPluginReplacer.h"
#include "processor/frame/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace velkora
{

// The plug-in's editor window. The host creates it through the processor and destroys it when it closes
// the window; the processor outlives it. Panels report intent through callbacks and the editor turns each
// into the processor's authoring operations, so nothing here changes the model behind the processor's back.
//
// The editor keeps one TrackUiSession per track and compares its copy of the processor's topology stamp
// before it uses a track index: a track list that moved under it (an insert, a removal, any state restore)
// makes every track operation do nothing until the next refresh tick has rebuilt the sessions. Everything
// here runs on the message thread and never waits for the processor's authoring mutex.
class PluginEditor : public juce::AudioProcessorEditor, public juce::Timer, public juce::AsyncUpdater
{
public:
    using TrackUiSession = velkora::TrackUiSession;

    static constexpr int openingWidth = 1600;
    static constexpr int minimumWidth = 1280;
    static constexpr int maximumWidth = 1920;
    static constexpr int minimumHeight = 388;
    static constexpr int maximumHeight = 900;
    static constexpr int trackPitch = 126;
    static constexpr int heightAroundTracks = 262;
    static constexpr int refreshIntervalMs = 33;
    static constexpr int modulationSourceCount = 8;

    explicit PluginEditor(PluginProcessor& processor);
    ~PluginEditor() override;

    // The height that shows this many tracks: one row per track on top of the header, inspector and
    // history box, at most the largest height. Fewer than one track counts as one.
    static int preferredHeightForTracks(int tracks) noexcept;

    // The tempo label's text: "-- BPM" without a usable tempo, else the tempo to two decimals with
    // trailing zeros (and a bare point) dropped.
    static juce::String formatBpmText(std::optional<double> tempo);

    // The window that shows the editor's help cards; call-outs follow its help state and hide its card.
    HelpTooltipWindow* getHelpWindow() noexcept { return &helpTooltip; }

    // ---- The editor's view of the processor's tracks ----
    // The processor's stamp equals the editor's copy and the track count equals the number of sessions.
    bool isTrackViewCurrent() const;
    bool isValidTrackIndex(int track) const;
    TrackUiSession* sessionForTrack(int track);
    int getNumTrackSessions() const noexcept { return static_cast<int>(trackSessions.size()); }
    std::uint64_t getViewTopologyStamp() const noexcept { return topologyStamp; }
    // Brings the sessions and rows in step with a changed track list; with resizeToFit the editor takes
    // the height that fits the new track count.
    void syncTrackView(bool resizeToFit);
    void rebuildTrackSessions();
    // Closes the file choosers and drops the pending replacements of every track.
    void resetTransientTrackState();
    // Opens the track's child editor window; false for an invalid track or when it cannot open now.
    bool openHostedEditor(int track);
    void refreshHistoryButtons();

    // ---- Header controls ----
    // One undo (false) or redo (true) step from the editor's buttons; true when the step was applied, or
    // when the processor holds it until the children are idle (the view then follows when it lands).
    bool undoRedoFromEditor(bool redo);
    // Opens the global scale menu at the scale button; each opening outdates the menus opened before.
    void showScaleSelectionMenu();
    // The scale menu's answer: only the latest menu's choice of a real scale is stored.
    void applyScaleMenuResult(std::uint64_t menuToken, int resultId);
    std::uint64_t getScaleMenuToken() const noexcept { return scaleMenuToken; }
    // The PLAY button from "play" and the pending flag, and the play-mode button from the mode.
    void refreshPlayControls();

    // ---- Step selection ----
    // Pushes every row's override marks and the selection (the selected track's steps, none elsewhere).
    void pushSelectionState();
    // Each does nothing on a stale view, for an invalid track or a step outside 0..255.
    // The track with no step selected; nothing when that is already so.
    void selectTrack(int track);
    // The track with just this step; nothing when that is already so.
    void selectSingleStep(int track, int step);
    // Adds the step as the newest (focus) step or takes it out; another track starts from no steps.
    void toggleStepInSelection(int track, int step);
    int getSelectedTrack() const noexcept { return selectedTrack; }
    const StepSelection& getStepSelection() const noexcept { return stepSelection; }
    // The newest selected step, -1 when no step is selected.
    int getFocusStep() const noexcept;

    // ---- Inspector ----
    // Shows the selected track, or its selected steps, with each value as stored and as it plays; keeps
    // the output and MOD knobs on their host parameters, also while the inspector shows nothing.
    void refreshInspector();
    // Gives back the edit scope of every open inspector knob drag; what the drag sends later is dropped.
    // Runs before anything replaces the selection the drags were pinned to.
    void abandonInspectorGestures();
    // ADD MODULATOR and CLEAR MODULATION of a knob's menu: a route of amount 1 from the MOD source (0 to 7)
    // to the track's destination, or none left to it. The inspector's knobs name the selected track, a
    // track row's VOLUME and PAN knobs their own.
    void addModulatorForDestination(int track, ModulationDestination destination, int source);
    void clearModulationForDestination(int track, ModulationDestination destination);

    // ---- Panels ----
    void setMatrixShown(bool shown);
    bool isMatrixShown() const noexcept { return matrixShown; }
    // Sizes the list to its rows and lays out the rows in view; the others take their place and keep
    // their size until they scroll into view.
    void layoutTrackRows();

    // ---- Component, timer and update ----
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;
    void timerCallback() override;
    void handleAsyncUpdate() override;

    // ---- Recorders: live and step recording of MIDI input into the selected track ----
    // 0 off, 1 live, 2 step: arms the selected track (nothing selected disarms) or disarms.
    void setRecorderMode(int mode);
    // The REC button's click: a click stops whichever recorder runs or records live, a hold or Alt-click
    // stops the step recorder or starts it, a right-click opens the REC menu.
    void onRecordClick(RecordClickAction action);
    void showRecorderMenu();
    void applyRecorderMenuResult(int id);
    // SKIP: in step recording the cursor moves one step on, as a rest.
    void skipStepRecorderCursor();
    // The REC and SKIP buttons and the rows' recorder marks as the recorders now stand.
    void refreshRecordControls();
    // A toggling click (or the start of a paint drag) on the step recorder's own track moves its cursor
    // there instead; true when the recorder took it. A drag moves it once per mouse press.
    bool stepRecorderTakesClick(int track, int step);
    bool stepRecorderTakesBrushBegin(int track, int step, const juce::MouseEvent& event);
    // Before the history steps: a take held open for its late note-offs becomes its undo step now, and no
    // note-off of it may set a length in the restored state.
    void settleRecorderBeforeHistoryStep();
    int getRecorderMode() const noexcept { return recorderMode; }
    int getStepRecorderCursor() const noexcept { return stepRecorderCursor; }
    bool isRecordingScopeOpen() const { return pluginProcessor.isTakeScopeOpen(); }
    int getRecordingHoldoffTicks() const noexcept { return recordingHoldoffTicks; }
    int getRecordBlinkPhase() const noexcept { return recordBlinkPhase; }

    // ---- Step editing: step clicks, paint drags, pages, fills and shifts ----
    // Each does nothing unless the view is current, the track valid and the step, page or preset in range.
    void onStepClick(int track, int step, StepClickAction action);
    // Sets one trigger and shows at once what the model then holds.
    void applyStepEnabled(int track, TrackUiSession& session, int step, bool enabled);
    // A phase of a paint drag over the step buttons; true while the drag paints.
    bool onStepBrush(int track, int step, StepBrushPhase phase, const juce::MouseEvent& event);
    // Paints every step the pointer crossed from one position to the next (relative to the track list).
    void paintStepsAlong(juce::Point<float> from, juce::Point<float> to);
    // One step in or out of the step selection; true when that changed it.
    bool setStepSelected(int step, bool selected);
    // Ends a paint drag in progress; a trigger drag gives back the edit scope it held.
    void endStepBrush();
    bool isStepBrushActive() const noexcept { return stepBrush.active; }
    void onTrackPageMenuAction(int track, int page, TrackPageMenuAction action);
    void fillTrackPattern(int track, PatternFillPreset preset);
    void shiftTrackPattern(int track, PatternShiftDirection direction);

    // ---- Step, track and MIDI input menus ----
    void showStepContextMenu(int track, int step);
    void applyStepMenuCommand(int track, int step, int id, std::uint64_t stamp);
    void showTrackContextMenu(int track, TrackNumberButton& button);
    void applyTrackMenuResult(int track, int id, std::uint64_t stamp);
    // Clears or pastes; true when the processor accepted. A clear the busy engine refuses stays pending in
    // the track's child editor session, and each refresh tick gives it one more try.
    bool runTrackContextCommand(int track, TrackUiSession& session, TrackContextMenuCommand command);
    void showTrackMidiInputMenu(int track, TrackNumberButton& button, std::uint64_t stamp);
    void applyMidiInputMenuResult(int track, int id, std::uint64_t stamp);
    // What the step and track menus show for a track now.
    StepMenuState stepMenuState(int track, int step) const;
    TrackMenuState trackMenuState(int track) const;

    // ---- For tests and the screenshot tool: the editor's parts as the user sees them ----
    juce::Viewport& getTrackListViewport() noexcept { return trackListViewport; }
    juce::Component& getTrackListContent() noexcept { return trackListContent; }
    ModulationMatrixPanel& getMatrixPanel() noexcept { return matrixPanel; }
    InspectorDisplayPanel& getInspector() noexcept { return inspector; }
    ModulationLearnSession& getLearnSession() noexcept { return learnSession; }

private:
    // The inspector's handlers, reached by tests with values no knob would send.
    friend struct PluginEditorTestAccess;

    // A drag of a track row's VOLUME or PAN knob, which holds an edit scope while open.
    struct TrackMixGesture
    {
        bool open = false;
        bool abandoned = false;
        std::int32_t track = -1;
        std::uint64_t topologyStamp = 0;
    };

    // The paint drag in progress: what it writes (a trigger or the selection), where it began and where
    // the pointer was last.
    struct StepBrush
    {
        bool active = false;
        bool target = false;
        bool selecting = false;
        std::int32_t track = -1;
        std::int32_t pointerIndex = -1;
        std::uint64_t topologyStamp = 0;
        juce::Point<float> lastPosition;
    };

    HostedEditorController::Callbacks makeEditorControllerCallbacks();
    HostedPluginReplacer::Callbacks makeReplacerCallbacks();
    ModulationLearnSession::Callbacks makeLearnCallbacks();
    void configureHeader();
    void configureKnobs();
    void configureTrackList();
    void configureButtons();

    void wireTrackSession(int track, TrackUiSession& session, bool canInsert, bool canRemove);
    // The old session with a row that holds the track's runtime, looked for near the track's place first.
    TrackUiSession* findKeptSession(std::uint64_t runtimeId, int track);
    // Puts the rows in track order among the list's children when they are not.
    void orderTrackRows();
    // Marks every open VOLUME and PAN drag abandoned and gives back its edit scope.
    void abandonTrackMixGestures();
    void onHostedWindowCloseRequested(HostedEditorWindow& window);
    void onHostedWindowEscape(HostedEditorWindow& window);
    int trackOfWindow(const HostedEditorWindow& window) const;
    bool isChildEditorShown(int track);
    void stopLearnFromUser();
    bool hasPendingHostedWork() const;
    void followKeyboardFocus();
    void refreshTempoLabel();
    void refreshScaleButton();
    // Brings one track row in line with the model, pushing only what changed since it last did.
    void refreshTrackStrip(int track);
    // The same with the latency notice already read: the refresh tick reads it once for every row.
    void refreshTrackStrip(int track, bool latencyChangeWaiting);
    // A child's new latency waits for the host transport to stop before the host is told of it.
    bool isLatencyChangeWaiting() const;

    // ---- Live track rows: their callbacks and the handlers behind them ----
    // What a row's callback captured when it was wired. The checks make a late callback harmless: the
    // editor and row still exist, the processor's stamp is the one wired with, the view is current, the
    // track exists and its session still holds the row that called.
    struct TrackCallbackContext
    {
        juce::Component::SafePointer<PluginEditor> editor;
        juce::Component::SafePointer<DerevovadTrackComponent> row;
        std::uint64_t stamp = 0;
        int track = -1;

        bool isAlive() const;
        bool isAliveAtStamp() const;
        bool isCurrent() const;    // alive, stamp, view and index
        bool isCurrentRow() const; // and the row
    };
    TrackCallbackContext makeTrackCallbackContext(int track, TrackUiSession& session);
    void wireTrackMutations(int track, TrackUiSession& session);
    void wireTrackMixButtons(int track, TrackUiSession& session);
    void wireTrackMixKnobs(int track, TrackUiSession& session);
    void wireTrackPlaybackOrder(int track, TrackUiSession& session);
    void wireTrackSelection(int track, TrackUiSession& session);
    // Reads volume and pan back with the track's modulation into the session's caches and the row.
    void showTrackMixValues(int track, TrackUiSession& session);
    void showTrackPlaybackMode(TrackUiSession& session, int mode);
    void onTrackVolumeChanged(int track, float decibels);
    void onTrackPanChanged(int track, int pan);
    void resetTrackMixValue(int track, ModulationDestination destination);
    void cycleTrackPlaybackMode(int track);
    void setTrackPlaybackMode(int track, PlaybackMode mode);
    // The bracket of a VOLUME (3) or PAN (4) knob drag: one edit scope, so one undo step.
    void onTrackMixGesture(int track, ModulationDestination kind, bool start);
    void toggleTrackMix(int track, TrackMixAction action);
    // Insert, remove or duplicate, run from the message the row's button posted.
    void applyTrackMutation(int track, TrackMutationAction action);
    // The deferred track command of the track's context menu.
    bool runTrackCommand(int track, TrackContextMenuCommand command);
    // Step editing's own steps.
    // The row's step, page, fill, shift and track-menu callbacks.
    void wireStepEditing(int track, TrackUiSession& session);
    void clearStepOverridesFromClick(int track, TrackUiSession& session, int step);
    void clearStepLocksFromClick(int track, TrackUiSession& session, int step);
    void toggleSynthEditFocus(int track, TrackUiSession& session, int step);
    void pushSynthFocus(int track, TrackUiSession& session);
    juce::Point<float> positionInTrackList(const juce::MouseEvent& event);
    // The row and, when the track is the selected one, the inspector after a pattern edit.
    void refreshAfterPatternEdit(int track);

    // Header controls: the global knobs' value and drag callbacks and the header buttons' clicks. A knob's
    // control index is the processor's history gesture index (the output, then MOD 1 to 8).
    void wireHeaderControls();
    void onGlobalKnobValueChange(int control);
    void beginGlobalKnobGesture(int control);
    void endGlobalKnobGesture(int control);
    // Ends every drag still open, as its own end would; the destructor's, since the knobs' callbacks are
    // gone by then.
    void endOpenGlobalKnobGestures();
    void togglePlaying();
    void togglePlayMode();
    // True once, on the first tick after an undo or redo of the editor's that the processor held back
    // has landed or been dropped.
    bool takeSettledHistoryStep();

    // ---- Inspector ----
    // Installs the inspector's callbacks and shows it.
    void configureInspector();
    void syncGlobalKnobs();
    void showInspectorWaveform(TrackUiSession& session, TrackEngine& engine, bool sampleTrack);
    // Where a value of the knob goes: the open drag's pinned target, nothing while an abandoned drag
    // lasts, else the selected track and steps; nothing on a stale view.
    std::optional<InspectorEditTarget> resolveValueEditTarget(StepParameterKind kind) const;
    std::optional<InspectorEditTarget> resolveToneEditTarget(StepToneKind kind) const;
    std::optional<InspectorEditTarget> resolveEditTarget(const GestureTarget& target) const;
    void onValueGesture(StepParameterKind kind, bool start);
    void onToneGesture(StepToneKind kind, bool start);
    void onPatternLengthGesture(bool start);
    void beginInspectorGesture(GestureTarget& target, bool trackLevelOnly);
    void endInspectorGesture(GestureTarget& target);
    // The knobs' values, clears and cuts, by the target each resolves to; each ends with showInspectorEdit,
    // which shows the model as it now is, accepted or not.
    void showInspectorEdit();
    void onInspectorValue(StepParameterKind kind, int value);
    void onInspectorMusicalLength(int index);
    void onInspectorMusicalStart(int index);
    void clearInspectorValue(StepParameterKind kind);
    void onInspectorToneValue(StepToneKind kind, int hz);
    void clearInspectorTone(StepToneKind kind);
    void onInspectorPatternLength(int length);
    // The track row's knob menus (callbacks 9 and 10): dropped once the editor or the track list is gone.
    void wireTrackModulationMenus(int track, DerevovadTrackComponent& row);
    void showRouteChange(int track);

    // ---- Recorders ----
    // The REC and SKIP clicks and the first look of both buttons.
    void wireRecorderControls();
    // Records queued before the editor opened are not the user's take.
    void dropQueuedRecordedNotes();
    void resetStepRecorderCursor();
    // The timer's recorder steps: the held-step flag for the audio thread, the engines' queues turned into
    // edits, and a played key entered into a held or selected step.
    void publishStepHoldState();
    void drainRecordedNotes();
    void applyRecordedNote(int track, bool armedForStep, const RecordedInputRecord& record);
    void applyIncomingNoteToSteps();
    // A live take's edits share one edit scope, so one undo step; a newer take starts its own.
    void joinRecordingScope(std::uint32_t take);
    void closeRecordingScope();
    bool isRecordingTakeCurrent() const;
    // Disarms and gives back the recording scope; the editor is closing.
    void tearDownRecorder();

    // ---- Inspector modes, menus and randomise ----
    // SPEED, NOTE MODE and RANDOMIZE act on the selected track only while no step is selected.
    void onInspectorStepSpeed(StepSpeed speed);
    void onInspectorNoteMode(NotePlaybackMode mode);
    // On a sample track: the selected steps' mode (reset removes their override), else the track's mode.
    void onInspectorSamplePlaybackMode(SamplePlaybackMode mode, bool reset);
    void showSamplePlaybackModeMenu(SamplePlaybackModeButton& button);
    void randomizeSelectedTrack(StepParameterKind kind, StepRandomizationScope scope,
                                StepRandomizationConstraint constraint, StepNoteRandomizationRange range);

    // ---- Sound sources: choosers, dropped samples and folder steps ----
    // The row's callbacks 1 (source button and editor icon), 2 (a dropped sample) and 3 (folder steps).
    void wireTrackSources(int track, TrackUiSession& session);
    void onTrackAction(int track, TrackAction action);
    void chooseSample(int track);
    void choosePlugin(int track);
    // A dialog's answer counts while the track list it was opened on is still the editor's and the
    // processor's.
    bool isChoiceCurrent(std::uint64_t stamp, int track) const;
    void requestPluginReplacement(int track, const juce::File& file);
    void loadDroppedSample(int track, const juce::File& file);
    void stepTrackSampleFolder(int track, int direction);
    // A replacement that failed while the old child plays on is told on the source button's tooltip.
    void showTrackSourceProblem(int track, TrackUiSession& session);

    // ---- The audio output menu ----
    // What the OUTPUT menu captured when it opened; its answer is dropped once any of it moved.
    struct AudioOutputMenuContext
    {
        juce::Component::SafePointer<PluginEditor> editor;
        juce::Component::SafePointer<juce::Button> button;
        std::uint64_t stamp = 0;
        std::uint64_t revision = 0; // of the inspector's audio output token
        int track = -1;
        int buses = 1; // the buses listed; NEW OUTPUT is the one after them
    };
    void showTrackAudioOutputMenu(int track, juce::Button& button, std::uint64_t stamp);
    void applyAudioOutputMenuResult(const AudioOutputMenuContext& context, int id);

    // Members run in this order: the processor, the controllers that reach past its authoring operations,
    // the look and feel, the components (header, inspector, knobs, matrix, track list, history and
    // transport buttons), the plain view state, and the help window last. Destruction runs in reverse, so
    // the look and feel outlives every component that draws with it.
    PluginProcessor& pluginProcessor;
    HostedEditorController hostedEditors;
    HostedPluginReplacer pluginReplacer;
    ModulationLearnSession learnSession;
    LookAndFeel lookAndFeel;
    juce::Label titleLabel, accentLabel, bpmLabel;
    ScaleSelectorButton scaleButton;
    InspectorDisplayPanel inspector;
    juce::TextButton matrixToggle{"MOD"}; // a text button shows its name
    std::array<juce::Label, modulationSourceCount> modLabels;
    std::array<RotarySlider, modulationSourceCount> modKnobs;
    ModulationMatrixPanel matrixPanel;
    juce::Label outputLabel;
    RotarySlider outputKnob;
    juce::Component trackListContent;
    TrackListViewport trackListViewport;
    std::vector<TrackUiSession> trackSessions;
    HistoryButton undoButton{0, "Undo Velkora edit"};
    HistoryButton redoButton{1, "Redo Velkora edit"};
    juce::TextButton helpButton{"HELP"};
    PlayButton playButton;
    juce::TextButton playModeButton{"SNC"};
    RecordButton recordButton;
    juce::TextButton skipButton{"SKP"};

    juce::WeakReference<juce::Component> focusFollowTarget;
    float displayedOutputGain = std::numeric_limits<float>::quiet_NaN();
    std::array<float, modulationSourceCount> displayedModValues{};
    std::int32_t displayedMilliBpm = -1;
    std::int32_t displayedScaleIndex = -1;
    std::uint64_t scaleMenuToken = 0;
    std::int32_t selectedTrack = -1;
    StepSelection stepSelection;
    std::uint32_t lastNoteOnWordSeen = 0;
    std::uint8_t recorderMode = 0;
    std::uint64_t armedRuntimeId = 0;
    std::uint32_t recordingScopeTake = 0;
    std::int32_t recordingHoldoffTicks = 0;
    std::int32_t recordBlinkPhase = 0;
    std::int32_t flashPhase = 0;
    std::int32_t followedCursorStep = -1;
    std::map<std::uint64_t, PendingRecordedNotes> pendingRecordedNotes;
    std::int32_t stepRecorderCursor = 0;
    std::array<bool, 128> stepRecorderHeldKeys{};
    std::int32_t stepRecorderHeldKeyCount = 0;
    std::int64_t lastBrushEventTime = 0;
    std::uint64_t topologyStamp = 0;
    bool matrixShown = false;
    // The inspector's knob drags: NOTE, LENGTH, VELOCITY, PROB, START, FADE IN, FADE OUT; LOW and HIGH CUT;
    // TR LENGTH.
    std::array<GestureTarget, 7> valueGestureTargets{};
    std::array<GestureTarget, 2> toneGestureTargets{};
    GestureTarget patternLengthGestureTarget;
    std::vector<TrackMixGesture> volumeGestureTargets;
    std::vector<TrackMixGesture> panGestureTargets;
    StepBrush stepBrush;
    // The global knobs' drags still open, by control index, each ended exactly once.
    std::array<bool, PluginProcessor::historyGestureCount> globalKnobGestureOpen{};
    // An undo or redo of the editor's waits in the processor for busy children.
    bool historyStepAwaited = false;
    // Set first thing by the destructor: from then on every handler of the editor returns at once, since
    // the framework calls some (a knob's drag end) from destructors of parts already half gone.
    bool tearingDown = false;

    HelpTooltipWindow helpTooltip;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginEditor)
};

} // namespace velkora
