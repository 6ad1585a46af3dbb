/*
 * Hosts one track row in a window of its own, drives it with synthetic input and records what it
 * reports. RowFixture builds the row, hooks RowCalls onto it and then puts it in the window; a
 * test finds a child by the end of its id, clicks or points at it, and compares the recorded calls
 * with what it expects. Menus open and close through the message loop, so the helpers wait on that
 * loop instead of reading the result straight after a click. Teardown runs in a fixed order,
 * because the row's callbacks point into the recorder and the window shows the row.
 */
#pragma once

#include "editor/harness/ComponentSearch.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <editor/lookandfeel/LookAndFeel.h>
#include <editor/trackrow/DerevovadTrackComponent.h>
#include <editor/trackrow/TrackRowRules.h>

#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace velkora::editortest
{

// What a row reported through its callbacks.
struct RowCalls
{
    // Entries stay in the order the row raised them and nothing here clears them, so a test that
    // acts twice sees both results unless it empties the list in between.
    std::vector<std::pair<int, StepClickAction>> stepActions;
    std::vector<std::pair<int, StepBrushPhase>> brushes;
    int pressChanges = 0;
    std::vector<TrackAction> trackActions;
    std::vector<juce::File> dropped;
    std::vector<int> folderSteps;
    std::vector<TrackMutationAction> mutations;
    std::vector<TrackMixAction> mixActions;
    std::vector<float> volumes;
    std::vector<int> pans;
    std::vector<std::pair<ModulationDestination, bool>> gestures;
    std::vector<std::pair<ModulationDestination, int>> modulationsAdded;
    std::vector<ModulationDestination> modulationsCleared;
    std::vector<ModulationDestination> resets;
    int playbackCycles = 0;
    std::vector<PlaybackMode> playbackModes;
    std::vector<PatternShiftDirection> shifts;
    std::vector<PatternFillPreset> fills;
    int selects = 0;
    int trackMenus = 0;
    // Set by the test, not recorded: it is the answer the row gets when it asks hasPageClipboard.
    bool pageClipboard = false;
    std::vector<std::pair<int, TrackPageMenuAction>> pageActions;

    // The handlers capture this object's address, so it must neither move nor be destroyed while
    // the row can still call them. A test that assigns one of these callbacks afterwards replaces
    // the recording for it.
    void attach(DerevovadTrackComponent& row)
    {
        row.onStepAction = [this](int step, StepClickAction a) { stepActions.emplace_back(step, a); };
        row.onStepBrush = [this](int step, StepBrushPhase phase, const juce::MouseEvent&)
        {
            brushes.emplace_back(step, phase);
            // The row gets true for every phase; a test that needs the other answer has to install
            // its own handler.
            return true;
        };
        row.onStepPressChanged = [this] { ++pressChanges; };
        row.onTrackAction = [this](TrackAction a) { trackActions.push_back(a); };
        row.onSampleDropped = [this](const juce::File& f) { dropped.push_back(f); };
        row.onSampleFolderStep = [this](int d) { folderSteps.push_back(d); };
        row.onTrackMutation = [this](TrackMutationAction a) { mutations.push_back(a); };
        row.onMixAction = [this](TrackMixAction a) { mixActions.push_back(a); };
        row.onVolumeChange = [this](float v) { volumes.push_back(v); };
        row.onPanChange = [this](int p) { pans.push_back(p); };
        row.onMixGesture = [this](ModulationDestination d, bool s) { gestures.emplace_back(d, s); };
        row.onAddModulation = [this](ModulationDestination d, int s) { modulationsAdded.emplace_back(d, s); };
        row.onClearModulation = [this](ModulationDestination d) { modulationsCleared.push_back(d); };
        row.onResetMixValue = [this](ModulationDestination d) { resets.push_back(d); };
        row.onPlaybackModeCycle = [this] { ++playbackCycles; };
        row.onPlaybackModeChosen = [this](PlaybackMode m) { playbackModes.push_back(m); };
        row.onPatternShift = [this](PatternShiftDirection d) { shifts.push_back(d); };
        row.onPatternFill = [this](PatternFillPreset p) { fills.push_back(p); };
        row.onTrackSelect = [this] { ++selects; };
        row.onTrackMenu = [this](TrackNumberButton&) { ++trackMenus; };
        // Read at each call, so a test can change pageClipboard after attaching.
        row.hasPageClipboard = [this] { return pageClipboard; };
        row.onPageMenuAction = [this](int page, TrackPageMenuAction a) { pageActions.emplace_back(page, a); };
    }
};

// A row of the given track and width alone in a window (122 pixels high), with its callbacks recorded.
struct RowFixture
{
    explicit RowFixture(int trackNumber = 7, int width = 1500)
        : row(std::make_unique<DerevovadTrackComponent>(trackNumber, lookAndFeel))
    {
        // Hooked up before the window exists, so a callback raised while the row is being shown is
        // recorded too.
        calls.attach(*row);
        window = std::make_unique<ComponentWindow>(*row, width, 122);
        input = std::make_unique<SyntheticInput>(window->window());
    }

    ~RowFixture()
    {
        // A menu left open by a test is closed here, so that it does not carry over into the next
        // fixture.
        if (auto* box = findShownCallout())
            box->dismiss();
        // Dismissing a call-out only posts a message, so the loop has to run before the box is
        // really gone.
        waitUntilNoCallout();
        input->holdKeys({});
        // The window was given the row by reference, so it goes first. The row is then destroyed
        // by hand while the recorder its callbacks point to is still alive.
        window.reset();
        row.reset();
    }

    template <typename Type = juce::Component> Type& child(const juce::String& suffix)
    {
        // The track number is padded to two digits: track 7 with the suffix "mute" gives
        // "track-07-mute", track 12 gives "track-12-mute".
        auto id = "track-" + juce::String(row->getTrackNumber()).paddedLeft('0', 2) + "-" + suffix;
        if (auto* found = findById<Type>(*row, id))
            return *found;
        // Throwing ends the test with the missing id in its message, where a null result would
        // have to be checked by every caller.
        throw std::runtime_error(("No child " + id).toStdString());
    }

    juce::Point<int> centreOf(const juce::String& suffix) { return centreInWindow(child(suffix)); }

    // The real pointer where synthetic input is: JUCE reads it for menus and button drags.
    void pointAt(juce::Point<int> position) { focusAndPointAt(window->window(), position); }

    // A click (or right click) on a child that should open a menu; the call-out, if one opened.
    juce::CallOutBox* clickForMenu(const juce::String& suffix,
                                   int button = juce::ModifierKeys::leftButtonModifier)
    {
        const auto position = centreOf(suffix);
        pointAt(position);
        input->click(position, button);
        return waitForOpenedMenu();
    }

    juce::CallOutBox* rightClickForMenu(const juce::String& suffix)
    {
        return clickForMenu(suffix, juce::ModifierKeys::rightButtonModifier);
    }

    static bool waitUntilMenuClosed() { return waitUntilNoCallout(); }

    // Lets the messages posted so far run.
    static void settle() { runMessageLoopUntilPostedMarkerRuns(); }

    // Declared before the row, which is constructed with it, and so destroyed after it.
    LookAndFeel lookAndFeel;
    std::unique_ptr<DerevovadTrackComponent> row;
    std::unique_ptr<ComponentWindow> window;
    std::unique_ptr<SyntheticInput> input;
    // Declared last and so destroyed first among the members, which is why the destructor resets
    // the row itself.
    RowCalls calls;
};

} // namespace velkora::editortest
