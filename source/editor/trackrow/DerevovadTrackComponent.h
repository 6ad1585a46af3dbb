#pragma once

#include "editor/buttons/trackheader/TrackHeaderActions.h"
#include "editor/buttons/trackheader/TrackIconButton.h"
#include "editor/buttons/trackheader/TrackMixButton.h"
#include "editor/buttons/trackheader/TrackMutationButton.h"
#include "editor/buttons/trackheader/TrackNumberButton.h"
#include "editor/buttons/trackheader/TrackPageButton.h"
#include "editor/buttons/trackheader/TrackPageFollowButton.h"
#include "editor/buttons/trackheader/TrackPatternFillButton.h"
#include "editor/buttons/trackheader/TrackPatternShiftButton.h"
#include "editor/buttons/trackheader/TrackPlaybackModeButton.h"
#include "editor/buttons/trackheader/TrackPluginButton.h"
#include "editor/help/SampleTrackContext.h"
#include "editor/knob/RotarySlider.h"
#include "editor/stepgrid/DerevovadStepButton.h"
#include "editor/trackrow/PlayheadTrail.h"
#include "editor/trackrow/TrackRowMenus.h"
#include "engine/modulation/ModulationMath.h"
#include "engine/steps/StepMask.h"
#include "engine/steps/StepTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <utility>

namespace velkora
{

class LookAndFeel;

// One row of the step grid: the track's number, its source, the header buttons, volume and pan, the page
// strip and 32 step buttons showing one page of the track's 256 steps. It holds a display copy of the
// track's state, which the editor pushes in (every refresh, after edits, from the recorder display), and
// turns every gesture into one call of the callbacks below; it never changes the model itself. An empty
// callback makes its gesture do nothing. Callbacks that may destroy the row come last in their handlers.
//
// Child ids are "track-" + NN + "-" + control (NN: the track number with at least two digits; steps name
// the slot on the shown page, "step-01" to "step-32"), the row's own "velkora-track-" + NN. Message
// thread only.
class DerevovadTrackComponent : public juce::Component,
                                public juce::FileDragAndDropTarget,
                                public SampleTrackContext
{
public:
    static constexpr int stepSlots = 32;
    static constexpr int pageSlots = 8;

    DerevovadTrackComponent(int trackNumber, LookAndFeel& lookAndFeel);
    // Detaches the knobs' value and drag callbacks first: JUCE ends a knob drag from the knob's own
    // destructor, and the editor's side of it may be gone. Calls nothing, and from then on answers no
    // focus change: a knob's value entry gives its focus away from its own destructor, after the step
    // buttons have gone.
    ~DerevovadTrackComponent() override;

    // ---- Callbacks the editor installs ----
    std::function<void(int step, StepClickAction)> onStepAction;
    std::function<bool(int step, StepBrushPhase, const juce::MouseEvent&)> onStepBrush;
    std::function<void()> onStepPressChanged;
    std::function<void(TrackAction)> onTrackAction;
    std::function<void(const juce::File&)> onSampleDropped;
    std::function<void(int direction)> onSampleFolderStep;
    std::function<void(TrackMutationAction)> onTrackMutation;
    std::function<void(TrackMixAction)> onMixAction;
    std::function<void(float decibels)> onVolumeChange;
    std::function<void(int pan)> onPanChange;
    std::function<void(ModulationDestination, bool starting)> onMixGesture;
    std::function<void(ModulationDestination, int source)> onAddModulation;
    std::function<void(ModulationDestination)> onClearModulation;
    std::function<void(ModulationDestination)> onResetMixValue;
    std::function<void()> onPlaybackModeCycle;
    std::function<void(PlaybackMode)> onPlaybackModeChosen;
    std::function<void(PatternShiftDirection)> onPatternShift;
    std::function<void(PatternFillPreset)> onPatternFill;
    std::function<void()> onTrackSelect;
    std::function<void(TrackNumberButton&)> onTrackMenu;
    std::function<bool()> hasPageClipboard;
    std::function<void(int page, TrackPageMenuAction)> onPageMenuAction;

    // ---- Component ----
    void paint(juce::Graphics&) override;
    void paintOverChildren(juce::Graphics&) override;
    void resized() override;
    void focusOfChildComponentChanged(FocusChangeType) override;

    // ---- Sample drop: one WAV, AIFF or FLAC file on a sample track ----
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    bool isShowingSampleTrack() const override { return sampleTrack; }

    // ---- State the editor pushes; each returns at once when nothing changed ----
    // The selection shown: `selection` while the track is selected and it is not empty, else the focus
    // step alone while selected, else none.
    void setSelectionState(bool trackSelected, int focusStep, const StepMask& overrides,
                           const StepMask& selection);
    void setPlayheadAndSynthFocus(int playhead, int lockEditStep, const StepMask& lockedSteps);
    void setLiveRecording(bool recording);
    void setStepCursor(int step);
    void setEnabledSteps(const StepMask& steps);
    void setStepEnabled(int step, bool enabled);
    // TR LENGTH as played and the base TR LENGTH (which decides the pages), each clamped to 1 to 256.
    void setPatternLength(int trackLength, int pageSpan);
    void setPlaybackMode(PlaybackMode mode);
    void setMixValues(float volumeDb, float effectiveVolumeDb, int pan, int effectivePan,
                      const ModulationAccumulator& modulation);
    void setSoloMute(bool soloed, bool muted);
    void setLatencyNotice(bool notice);
    void setSampleTrack(bool isSampleTrack);
    void setInstrumentLoaded(bool loaded);
    void setSourceFolderState(bool hasFolder, bool stepAvailable);
    void refreshSourceButtons();
    void setSourceName(const juce::String& name);
    // What went wrong with the last instrument chosen while the old one plays on; empty for nothing.
    // Shown on the source button's tooltip, since the button itself still names the playing child.
    void setSourceProblem(const juce::String& problem);
    // The row of a track that moved keeps everything it shows and takes the new number: ids, the number it
    // shows and the knobs' modulation identity at once; the accessible titles, descriptions and tooltips
    // that name the number when describeTrackNumber() is called, which the editor does for the rows in
    // view (a row out of view when it scrolls in), and the row itself when one of its controls takes the
    // keyboard focus. Renumbering a thousand rows would otherwise build some hundred texts for each.
    void setTrackNumber(int trackNumber);
    // Brings the texts that name the number up to it; nothing when they already name it.
    void describeTrackNumber();
    // Insert and duplicate need room for one more track, remove a track besides this one.
    void setTrackMutationsEnabled(bool canInsert, bool canRemove, bool canDuplicate);

    // ---- Pages ----
    // Shows min(page, last page) (0 for a negative page); with hold, while a playhead exists, the page is
    // held until the transport stops. True when the shown page changed.
    bool showPage(int page, bool hold);
    // The playing page, when following, nothing is held and no mouse button is down on the row.
    void followPlayingPage();
    void refreshFollowButton();
    void refreshPageButtons();

    // ---- Steps ----
    // Refreshes the changed steps of the shown page: one by one up to 8, else the whole row once.
    void refreshSteps(const StepMask& changed);
    void refreshStepDescription(int slot);
    void refreshStepDescriptions();
    void refreshStepTitles();
    void repaintStep(int slot);
    // The step and the few pixels around it its outline reaches (one box, not the marks beside it): a
    // fading trail changes nothing else.
    void repaintStepOutline(int slot);
    // The editor's refresh tick: the only place trail outlines fade.
    void tickPlayheadTrail();
    DerevovadStepButton* stepButtonForStep(int step) const;
    // The first held plain left press on a valid step, claimed for a MIDI key; -1 when there is none.
    int claimHeldStep();
    bool hasHeldStep() const;

    // ---- Menus ----
    void showPageMenu(int page);
    void showPatternFillMenu();
    void showPlaybackModeMenu();
    void showAddTrackMenu();
    // What each menu does with a command id; nothing once the row is gone, and a page menu's choice also
    // nothing once the page count changed (layoutRevision moved) or the page no longer exists.
    static void applyPageMenuCommand(juce::Component::SafePointer<DerevovadTrackComponent> row, int page,
                                     int revisionAtOpen, int commandId);
    static void applyPatternFillCommand(juce::Component::SafePointer<DerevovadTrackComponent> row,
                                        int commandId);
    static void applyPlaybackModeCommand(juce::Component::SafePointer<DerevovadTrackComponent> row,
                                         int commandId);
    static void applyAddTrackCommand(juce::Component::SafePointer<DerevovadTrackComponent> row,
                                     int commandId);

    // ---- What the row shows ----
    int getTrackNumber() const noexcept { return trackNumber; }
    bool isSampleTrack() const noexcept { return sampleTrack; }
    bool isInstrumentLoaded() const noexcept { return instrumentLoaded; }
    int getShownPage() const noexcept { return shownPage; }
    int getPageCount() const noexcept { return pageCount; }
    bool isPageHeld() const noexcept { return pageHeld; }
    bool isPageFollowEnabled() const noexcept { return pageFollowEnabled; }
    int getLayoutRevision() const noexcept { return layoutRevision; }
    int getTrackLength() const noexcept { return trackLength; }
    int getPageSpan() const noexcept { return pageSpan; }
    int getPlayheadStep() const noexcept { return playheadStep; }
    int getLockEditStep() const noexcept { return lockEditStep; }
    int getStepCursor() const noexcept { return stepCursor; }
    bool isLiveRecording() const noexcept { return liveRecording; }
    const PlayheadTrail& getPlayheadTrail() const noexcept { return playheadTrail; }
    const StepMask& getEnabledSteps() const noexcept { return enabledSteps; }
    const StepMask& getSelectedSteps() const noexcept { return selectedSteps; }
    bool isTrackSelected() const noexcept { return trackSelected; }
    // The 32 step buttons' bounds in the row, as laid out; the editor's paint drag finds steps with them.
    const std::array<juce::Rectangle<int>, stepSlots>& getStepBounds() const noexcept { return stepBounds; }

private:
    // Calls a callback when the editor installed one.
    template <typename Callback, typename... Args>
    static void notify(const Callback& callback, Args&&... args)
    {
        if (callback)
            callback(std::forward<Args>(args)...);
    }

    void addChild(juce::Component& child, const juce::String& suffix, bool visible);
    void configureChildren();
    // The accessible texts and tooltips that name the track's number, beside the numbered buttons' own.
    void describeNumberedControls();
    void configureKnob(RotarySlider& knob, ModulationDestination destination);
    void followButtonClicked();
    juce::String childId(const juce::String& suffix) const;
    juce::Colour playheadOutlineColour() const noexcept;
    void paintOutline(juce::Graphics& g, int slot, juce::Colour colour) const;

    int trackNumber;
    // The number the texts of describeTrackNumber() name.
    int describedNumber;
    // Set first thing by the destructor.
    bool takenApart = false;
    LookAndFeel& lookAndFeel;

    bool instrumentLoaded = false;
    bool sampleTrack = false;
    int playheadStep = -1;
    int lockEditStep = -1;
    int stepCursor = -1;
    PlayheadTrail playheadTrail;
    bool liveRecording = false;
    StepMask selectedSteps;
    bool trackSelected = false;
    StepMask enabledSteps;
    StepMask lockedSteps;
    StepMask overriddenSteps;
    int trackLength = 32;
    int pageSpan = 32;
    int shownPage = 0;
    int pageCount = 1;
    bool pageFollowEnabled = true;
    bool pageHeld = false;
    bool hasSourceFolder = false;
    bool folderStepAvailable = false;
    int layoutRevision = 0;
    std::array<juce::Rectangle<int>, stepSlots> stepBounds{};

    // Children, in the order they are made.
    TrackNumberButton numberButton;
    TrackPluginButton sourceButton;
    TrackIconButton openEditorButton;
    TrackIconButton previousSampleButton;
    TrackIconButton nextSampleButton;
    TrackPageFollowButton followButton;
    std::array<std::unique_ptr<TrackPageButton>, pageSlots> pageButtons;
    TrackMutationButton insertButton;
    TrackMutationButton removeButton;
    TrackMutationButton duplicateButton;
    TrackMixButton soloButton;
    TrackMixButton muteButton;
    TrackPlaybackModeButton playbackModeButton;
    TrackPatternShiftButton shiftLeftButton;
    TrackPatternShiftButton shiftRightButton;
    TrackPatternFillButton fillButton;
    RotarySlider volumeKnob;
    RotarySlider panKnob;
    std::array<std::unique_ptr<DerevovadStepButton>, stepSlots> stepButtons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DerevovadTrackComponent)
};

} // namespace velkora
