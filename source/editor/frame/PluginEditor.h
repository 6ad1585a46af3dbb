#pragma once

#include "editor/buttons/header/HistoryButton.h"
#include "editor/buttons/header/PlayButton.h"
#include "editor/buttons/header/RecordButton.h"
#include "editor/buttons/header/ScaleSelectorButton.h"
#include "editor/frame/TrackUiSession.h"
#include "editor/help/HelpTooltipWindow.h"
#include "editor/inspector/InspectorDisplayPanel.h"
#include "editor/knob/RotarySlider.h"
#include "editor/lookandfeel/LookAndFeel.h"
#include "editor/matrix/ModulationLearnSession.h"
#include "editor/matrix/ModulationMatrixPanel.h"
#include "editor/menus/MenuBuilders.h"
#include "engine/steps/StepSelection.h"
#include "processor/childeditor/HostedEditorController.h"
#include "processor/childeditor/HostedPluginReplacer.h"
#include "processor/frame/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <limits>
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
    // Closes the instrument choosers and drops the pending replacements of every track.
    void resetTransientTrackState();
    // Opens the track's child editor window; false for an invalid track or when it cannot open now.
    bool openHostedEditor(int track);
    void refreshHistoryButtons();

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

    // ---- Panels ----
    void setMatrixShown(bool shown);
    bool isMatrixShown() const noexcept { return matrixShown; }
    void layoutTrackRows();

    // ---- Component, timer and update ----
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;
    void timerCallback() override;
    void handleAsyncUpdate() override;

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

    // What a row's callback keeps to tell, when it fires, whether it still speaks for its track: the editor
    // and the row alive, the stamp it was wired with, a current view, a valid index, and the track's
    // session still holding that very row.
    struct RowCallbackContext
    {
        juce::Component::SafePointer<PluginEditor> editor;
        juce::Component::SafePointer<DerevovadTrackComponent> row;
        std::uint64_t stamp = 0;
        int track = -1;

        // The editor when every check passes, else null.
        PluginEditor* current() const;
    };
    RowCallbackContext rowCallbackContext(int track, DerevovadTrackComponent& row);

    HostedEditorController::Callbacks makeEditorControllerCallbacks();
    HostedPluginReplacer::Callbacks makeReplacerCallbacks();
    ModulationLearnSession::Callbacks makeLearnCallbacks();
    void configureHeader();
    void configureKnobs();
    void configureTrackList();
    void configureButtons();

    void wireTrackSession(int track, TrackUiSession& session, bool canInsert, bool canRemove);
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
    // Refreshes one track row from the model; the row's values arrive with the live rows.
    void refreshTrackStrip(int track);
    // The deferred track command of the track's context menu.
    bool runTrackCommand(int track, TrackContextMenuCommand command);
    // Step editing's own steps.
    void clearStepOverridesFromClick(int track, TrackUiSession& session, int step);
    void clearStepLocksFromClick(int track, TrackUiSession& session, int step);
    void toggleSynthEditFocus(int track, TrackUiSession& session, int step);
    void pushSynthFocus(int track, TrackUiSession& session);
    juce::Point<float> positionInTrackList(const juce::MouseEvent& event);
    // The row and, when the track is the selected one, the inspector after a pattern edit.
    void refreshAfterPatternEdit(int track);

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
    juce::Viewport trackListViewport;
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
    bool recordingScopeOpen = false;
    std::uint32_t recordingScopeTake = 0;
    std::int32_t recordingHoldoffTicks = 0;
    std::int32_t recordBlinkPhase = 0;
    std::int32_t flashPhase = 0;
    std::int32_t followedCursorStep = -1;
    std::int64_t lastBrushEventTime = 0;
    std::uint64_t topologyStamp = 0;
    bool matrixShown = false;
    std::vector<TrackMixGesture> volumeGestureTargets;
    std::vector<TrackMixGesture> panGestureTargets;
    StepBrush stepBrush;
    // Set first thing by the destructor: from then on every handler of the editor returns at once, since
    // the framework calls some (a knob's drag end) from destructors of parts already half gone.
    bool tearingDown = false;

    HelpTooltipWindow helpTooltip;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginEditor)
};

} // namespace velkora
