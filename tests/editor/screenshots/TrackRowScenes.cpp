/*
 * Shows a single track row without a processor behind it: the scenes push values straight into the
 * row's setters. The base scene places the row in a window, and the derived constructors fill in
 * the state, so a scene is complete once constructed. The menu scenes then send a synthetic click
 * to a button of the row and wait for its call-out. Call-outs live on the desktop, not in the
 * row's window, so the base destructor closes them before the row goes away.
 */
#include "editor/screenshots/TrackRowScenes.h"

#include "editor/harness/ComponentSearch.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <editor/lookandfeel/LookAndFeel.h>
#include <editor/trackrow/DerevovadTrackComponent.h>
#include <editor/trackrow/TrackRowRules.h>

#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>

#include <stdexcept>

namespace velkora::editortest
{
namespace
{
// One row on the editor's background, 8 pixels in from the left and the top, in a window of its own.
class TrackRowScene : public ScreenshotScene
{
public:
    // The window adds 8 pixels on both sides (1500 becomes 1516) and 8 above the 126-pixel row,
    // which gives 134; nothing is left below.
    TrackRowScene(int trackNumber, int rowWidth)
        : row(trackNumber, lookAndFeel), rowWindow(page, rowWidth + 16, 134), input(rowWindow.window())
    {
        page.addAndMakeVisible(row);
        row.setBounds(8, 8, rowWidth, 126);
    }

    ~TrackRowScene() override
    {
        // Runs before the members are destroyed, so an open menu is closed while its row still
        // exists. It also runs when a derived constructor throws from openMenu, because the base
        // is complete by then.
        auto& desktop = juce::Desktop::getInstance();
        // Counts down so that a component leaving the desktop does not shift the indices still to
        // be visited.
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* box = dynamic_cast<juce::CallOutBox*>(desktop.getComponent(i)))
                box->dismiss();
        // Dismissal completes on the message loop, so it has to be pumped until no call-out is
        // shown. Running out of time is not reported here.
        runMessageLoopUntil([] { return findShownCallout() == nullptr; }, messageLoopEventTimeoutMs);
    }

    juce::Component& window() override { return rowWindow.window(); }

    // A click (or right click) on one of the row's children that opens a menu.
    void openMenu(const juce::String& suffix, bool rightClick)
    {
        // Ids carry the track number padded to two digits: track 7 with suffix "page-3" is looked
        // up as "track-07-page-3".
        auto* target =
            findById(row, "track-" + juce::String(row.getTrackNumber()).paddedLeft('0', 2) + "-" + suffix);
        if (target == nullptr)
            throw std::runtime_error(("No " + suffix).toStdString());
        const auto position = centreInWindow(*target);
        // Focus and pointer are put in place before the click, at the same window coordinates the
        // click uses.
        focusAndPointAt(rowWindow.window(), position);
        input.click(position, rightClick ? juce::ModifierKeys::rightButtonModifier
                                         : juce::ModifierKeys::leftButtonModifier);
        if (!runMessageLoopUntil([] { return findShownCallout() != nullptr; }, messageLoopEventTimeoutMs))
            throw std::runtime_error("The row's menu did not open");
        waitForFocusedCallout();
    }

    class Page : public juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(LookAndFeel::backgroundColour()); }
    };

    // The declaration order matters: the row is built with the look and feel, the window with the
    // page, and the input with the window. Destruction runs the other way, so none of them
    // outlives what it was given.
    LookAndFeel lookAndFeel;
    Page page;
    DerevovadTrackComponent row;
    ComponentWindow rowWindow;
    SyntheticInput input;
};

void showInstrumentState(DerevovadTrackComponent& row)
{
    row.setSourceName("Fixture Synth");
    row.setInstrumentLoaded(true);
    // TR LENGTH 56 as played (modulated down from 96): the last eight steps of page 2 are veiled.
    row.setPatternLength(56, 96);
    // Page 2 covers steps 32 to 63. Steps 57, 59 and 62 fall in its veiled part from 56 on, while
    // 66 and 70 belong to page 3.
    row.setEnabledSteps(stepMaskOf({34, 35, 37, 38, 41, 43, 46, 49, 50, 52, 54, 57, 59, 62, 66, 70}));
    row.setSelectionState(true, -1, stepMaskOf({36, 41, 50, 77}), stepMaskOf({44, 45, 46}));
    // The playhead walks from step 36 to 41, one refresh after each step.
    for (int step = 36; step <= 41; ++step)
    {
        row.setPlayheadAndSynthFocus(step, 52, stepMaskOf({41, 48, 53, 78}));
        row.tickPlayheadTrail();
    }
    ModulationAccumulator modulation;
    modulation.sourceBits[static_cast<size_t>(ModulationDestination::VOLUME)] = 0b1;
    // The first pair of values differs (-6.0 and 4.5) and the second is equal, in line with VOLUME
    // being the one destination given a source bit above.
    row.setMixValues(-6.0f, 4.5f, -20, -20, modulation);
    row.setSoloMute(true, false);
    row.setPlaybackMode(PlaybackMode::reverse);
}

class InstrumentScene : public TrackRowScene
{
public:
    InstrumentScene() : TrackRowScene(7, 1500) { showInstrumentState(row); }
};

class SampleScene : public TrackRowScene
{
public:
    SampleScene() : TrackRowScene(12, 1500)
    {
        row.setSampleTrack(true);
        row.setSourceFolderState(true, true);
        row.setSourceName(
            "Field recording of a very long rainy afternoon on the old harbour pier, take 3.wav");
        // Both lengths are 32, so unlike the instrument row nothing is shortened, and the enabled
        // steps below all lie within 0 to 31.
        row.setPatternLength(32, 32);
        row.setEnabledSteps(stepMaskOf({0, 4, 8, 10, 12, 16, 20, 24, 28, 30}));
        row.setLiveRecording(true);
        for (int step = 9; step <= 11; ++step)
        {
            // Three positions, 9 to 11, with a tick after each one; the playhead ends on step 11,
            // three steps before the cursor set below.
            row.setPlayheadAndSynthFocus(step, -1, {});
            row.tickPlayheadTrail();
        }
        row.setStepCursor(14);
        row.setMixValues(2.0f, 2.0f, 35, 35, {});
        row.setSoloMute(false, true);
    }
};

class NarrowScene : public TrackRowScene
{
public:
    // A 170-pixel row makes the window 186 pixels wide.
    NarrowScene() : TrackRowScene(3, 170)
    {
        row.setEnabledSteps(stepMaskOf({0, 4, 8}));
        row.setPatternLength(64, 64);
        // Set once and without a trail tick, unlike in the wider scenes.
        row.setPlayheadAndSynthFocus(2, -1, {});
    }
};

class PageMenuScene : public TrackRowScene
{
public:
    PageMenuScene() : TrackRowScene(7, 1500)
    {
        showInstrumentState(row);
        // Has to be in place before openMenu, which returns with the menu already on screen.
        row.hasPageClipboard = [] { return true; };
        openMenu("page-3", true);
    }
};

class FillMenuScene : public TrackRowScene
{
public:
    FillMenuScene() : TrackRowScene(7, 1500)
    {
        showInstrumentState(row);
        // A left click, where the page menu needs a right click; the button's id is
        // "track-07-pattern-fill".
        openMenu("pattern-fill", false);
    }
};
} // namespace

std::unique_ptr<ScreenshotScene> makeInstrumentTrackRowScene()
{
    return std::make_unique<InstrumentScene>();
}

std::unique_ptr<ScreenshotScene> makeSampleTrackRowScene()
{
    return std::make_unique<SampleScene>();
}

std::unique_ptr<ScreenshotScene> makeNarrowTrackRowScene()
{
    return std::make_unique<NarrowScene>();
}

// Throws if the page button is not found or its menu does not open in time, since the constructor
// does the clicking; the fill menu's factory behaves the same way.
std::unique_ptr<ScreenshotScene> makeTrackRowPageMenuScene()
{
    return std::make_unique<PageMenuScene>();
}

std::unique_ptr<ScreenshotScene> makeTrackRowFillMenuScene()
{
    return std::make_unique<FillMenuScene>();
}

} // namespace velkora::editortest
