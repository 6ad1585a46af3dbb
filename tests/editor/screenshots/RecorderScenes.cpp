/*
 * Builds the editor scenes that show recording, over a project of three instrument tracks with
 * track index 1 selected. A shared base opens the editor, attaches a play head it owns and offers
 * the moves the scenes combine: clicking REC with or without modifier keys, running audio blocks
 * and letting posted work finish. Each derived constructor makes its moves in order and leaves the
 * result standing until the scene is destroyed.
 */
#include "editor/screenshots/RecorderScenes.h"

#include "editor/harness/ComponentSearch.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>
#include <support/ProcessorBlockTestSupport.h>

#include <stdexcept>

namespace velkora::editortest
{
namespace
{
ProjectSpec threeTracks()
{
    ProjectSpec project = ProjectSpec::withInstrumentTracks(3);
    project.tracks[0].enabledSteps = {0, 4, 8, 12};
    project.tracks[1].enabledSteps = {0, 3, 6, 10, 14};
    project.tracks[2].enabledSteps = {2, 6, 10, 14};
    return project;
}

class RecorderScene : public ScreenshotScene
{
public:
    RecorderScene() : editorWindow(threeTracks()), input(editorWindow.editor())
    {
        editorWindow.hostResize(1600, editorWindow.editor().getHeight());
        // The REC button blinks with the refresh: only the scene's own ticks move it, so each capture shows
        // the phase it was made for.
        static_cast<juce::Timer&>(editor()).stopTimer();
        processor().setPlayHead(&playHead);
        for (int track = 0; track < 3; ++track)
            processor().setPatternLength(track, 16);
        editor().selectTrack(1);
        editorWindow.tick();
    }
    ~RecorderScene() override { processor().setPlayHead(nullptr); }

    juce::Component& window() override { return editorWindow.editor(); }

protected:
    PluginEditor& editor() { return editorWindow.editor(); }
    PluginProcessor& processor() { return editorWindow.processor(); }

    // The block loop over this many blocks of the playing host at 120 BPM, the editor ticking after each.
    void play(int blocks)
    {
        // The host keeps playing after this returns. The frame moves on after processBlock(), so a
        // block sees its own start position: 12 blocks begin at frames 0, 512 and so on up to
        // 5632, and leave the head at 6144.
        playHead.playing = true;
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        for (int i = 0; i < blocks; ++i)
        {
            processor().processBlock(buffer, midi);
            playHead.frame += 512;
            editorWindow.tick();
        }
    }
    // Ticks on both sides of the message loop, so the editor also takes in what the posted work
    // changed.
    void settle()
    {
        editorWindow.tick();
        runMessageLoopUntilPostedMarkerRuns();
        editorWindow.tick();
    }
    void clickRecord(juce::ModifierKeys keys)
    {
        auto* record = findById(editor(), "editor-record");
        // The throw leaves the scene's constructor; the capture loop prints it with the state's
        // name and goes on to the next state.
        if (record == nullptr)
            throw std::runtime_error("No REC button");
        input.holdKeys(keys);
        input.click(centreInWindow(*record));
        input.holdKeys({});
        input.wait(600);
    }

    // Declared before the window so that it is destroyed after the processor that points at it;
    // the input is built from the editor and has to follow the window.
    TestPlayHead playHead;
    EditorWindow editorWindow;
    SyntheticInput input;
};

class LiveWaitingScene : public RecorderScene
{
public:
    LiveWaitingScene()
    {
        clickRecord({});
        settle();
    }
};

class LiveRunningScene : public RecorderScene
{
public:
    LiveRunningScene()
    {
        clickRecord({});
        play(12); // the lit half of the blink, which restarted when the sequencer started
        // Not settle(), whose two extra ticks could move the blink out of its lit half.
        runMessageLoopUntilPostedMarkerRuns();
    }
};

class StepScene : public RecorderScene
{
public:
    StepScene()
    {
        // Selected before the Alt-click, so the step recorder starts with its cursor there.
        editor().selectSingleStep(1, 5);
        clickRecord(juce::ModifierKeys::altModifier);
        settle();
    }
};

class MenuScene : public RecorderScene
{
public:
    MenuScene()
    {
        clickRecord({});
        auto* record = findById(editor(), "editor-record");
        // Needs no null check: clickRecord() has just found the same button, or thrown.
        const auto position = centreInWindow(*record);
        focusAndPointAt(editor(), position);
        input.rightClick(position);
        if (!runMessageLoopUntil([] { return findShownCallout() != nullptr; }, messageLoopEventTimeoutMs))
            throw std::runtime_error("The REC menu did not open");
        waitForFocusedCallout();
    }
};
} // namespace

std::unique_ptr<ScreenshotScene> makeRecorderLiveWaitingScene()
{
    return std::make_unique<LiveWaitingScene>();
}

std::unique_ptr<ScreenshotScene> makeRecorderLiveRunningScene()
{
    return std::make_unique<LiveRunningScene>();
}

std::unique_ptr<ScreenshotScene> makeRecorderStepScene()
{
    return std::make_unique<StepScene>();
}

std::unique_ptr<ScreenshotScene> makeRecorderMenuScene()
{
    return std::make_unique<MenuScene>();
}

} // namespace velkora::editortest
