/*
 * Puts a whole plug-in editor into states that show a track's sound source or an inspector menu,
 * ready for a screenshot. A maker function passes a project and an action to SourcesScene, whose
 * constructor builds the editor, runs the action and lets the interface catch up. The action
 * drives the editor with synthetic clicks and drops, waiting on the message loop after steps that
 * finish later. What it returns decides the picture: null means the editor, another component is
 * captured in its place. A wait that times out throws, so a scene is not returned half prepared.
 */
#include "editor/screenshots/SourceScenes.h"

#include "editor/harness/ComponentSearch.h"
#include "editor/harness/FileDialogs.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <editor/choosers/FileChoice.h>
#include <support/FixtureSynthLoad.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>
#include <support/ScopedQuarantineDirectory.h>
#include <support/UniqueTempFolder.h>

#include <functional>
#include <stdexcept>

namespace velkora::editortest
{
namespace
{
// Turns a failed step into an exception, which leaves the scene's constructor and carries the
// step's own message.
void require(bool condition, const char* what)
{
    if (!condition)
        throw std::runtime_error(what);
}

// Lets the messages posted so far run.
void settle()
{
    runMessageLoopUntilPostedMarkerRuns();
}

// Throws with the id when the control is missing, so callers may use the reference without a null
// check.
juce::Component& control(EditorWindow& window, const juce::String& id)
{
    auto* found = findById(window.editor(), id);
    if (found == nullptr)
        throw std::runtime_error(("No control " + id).toStdString());
    return *found;
}

// Builds a control's id from a zero-based track index: track 1 with "plugin-name" gives
// "track-02-plugin-name".
juce::String trackControl(int track, const juce::String& suffix)
{
    return "track-" + juce::String(track + 1).paddedLeft('0', 2) + "-" + suffix;
}

// Finds the control at the time of the click, so it has to exist by then; after a change that
// brings it up, tick the window first. Focus and pointer are put on the spot before the button
// event is sent.
void clickOn(EditorWindow& window, const juce::String& id, bool right = false)
{
    const auto at = centreInWindow(control(window, id));
    focusAndPointAt(window.editor(), at);
    SyntheticInput input(window.editor());
    if (right)
        input.rightClick(at);
    else
        input.click(at);
}

// Waits first for a call-out to be shown and then for it to have the focus. A call-out that does
// not show in time throws with the given text.
void waitForCallout(const char* what)
{
    require(runMessageLoopUntil([] { return findShownCallout() != nullptr; }, messageLoopEventTimeoutMs),
            what);
    waitForFocusedCallout();
}

// Ticks the editor until the condition holds.
void tickUntil(EditorWindow& window, const std::function<bool()>& condition, const char* what)
{
    // The tick sits inside the polled condition, so the editor is refreshed before each check. The
    // limit is 30000 ms here, where the waits for dialogs and call-outs use
    // messageLoopEventTimeoutMs.
    require(runMessageLoopUntil(
                [&]
                {
                    window.tick();
                    return condition();
                },
                30000),
            what);
}

// Does its work in the constructor, so a scene that exists is ready to capture. A dialog or menu
// that the action opened is still open then.
class SourcesScene : public ScreenshotScene
{
public:
    // The action gets an empty folder of the scene's own and may name another window to capture instead
    // of the editor.
    using Action = std::function<juce::Component*(EditorWindow&, const juce::File& emptyFolder)>;

    // The first tick comes before the action so that it meets an editor already refreshed for the
    // project. Afterwards one tick takes up what the action changed, settle runs the messages
    // posted by then, and the second tick takes up what those messages changed.
    SourcesScene(const ProjectSpec& project, const Action& action) : editorWindow(project)
    {
        // Sets just the width; the editor keeps the height it opened with.
        editorWindow.hostResize(1600, editorWindow.editor().getHeight());
        editorWindow.tick();
        // The member holds a path; the directory is made here, before the action is given it.
        folder.createDirectory();
        shown = action(editorWindow, folder);
        editorWindow.tick();
        settle();
        editorWindow.tick();
    }
    ~SourcesScene() override { folder.deleteRecursively(); }

    // Null stands for the editor, which is why actions that open a menu or change a track can
    // simply return nullptr.
    juce::Component& window() override { return shown != nullptr ? *shown : editorWindow.editor(); }

private:
    // Members are built in this order and destroyed in reverse, so the quarantine directory is in
    // place before the editor is created and outlives it.
    ScopedQuarantineDirectory quarantine;
    juce::File folder = makeUniqueTempFolder("velkora-sources-scene-");
    EditorWindow editorWindow;
    // Not owned: it points at a window the action found, or stays null.
    juce::Component* shown = nullptr;
};

// Makes one track per kind, in the order given. Sample tracks also get a freshly written test
// file.
ProjectSpec tracksOf(std::initializer_list<TrackSpec::Kind> kinds)
{
    ProjectSpec project;
    // Drops the tracks a new ProjectSpec may start with, so the list alone decides how many there
    // are.
    project.tracks.clear();
    // Counts sample tracks, not positions: for instrument, instrument, sample the one file is
    // named with 1, although its track is the third.
    int number = 0;
    for (const auto kind : kinds)
    {
        TrackSpec track;
        track.kind = kind;
        track.enabledSteps = {0, 4, 8, 12};
        if (kind == TrackSpec::Kind::sample)
            track.sampleFile = writeTestSample("sources-scene-" + juce::String(++number), 22050);
        project.tracks.push_back(track);
    }
    return project;
}

// Step 20 merely supplies a point within the row. The drop has to be accepted, or this throws;
// whether the file then loads is for the caller to wait for.
void dropOnRow(EditorWindow& window, int track, const juce::File& file)
{
    const auto at = centreInWindow(control(window, trackControl(track, "step-20")));
    require(SyntheticInput(window.editor()).dropFiles(at, {file.getFullPathName()}), "The row took no drop");
}
} // namespace

std::unique_ptr<ScreenshotScene> makeSourcesInstrumentChooserScene()
{
    return std::make_unique<SourcesScene>(
        ProjectSpec::withInstrumentTracks(2),
        [](EditorWindow& window, const juce::File&) -> juce::Component*
        {
            clickOn(window, trackControl(1, "plugin-name"));
            juce::FileChooserDialogBox* dialog = nullptr;
            // The dialog may appear some time after the click, so the desktop's windows are
            // searched on each poll. Once found, the pointer is kept, and later polls just ask
            // whether the dialog is showing.
            require(runMessageLoopUntil(
                        [&dialog]
                        {
                            auto& desktop = juce::Desktop::getInstance();
                            for (int i = 0; i < desktop.getNumComponents() && dialog == nullptr; ++i)
                                dialog = dynamic_cast<juce::FileChooserDialogBox*>(desktop.getComponent(i));
                            return dialog != nullptr && dialog->isShowing();
                        },
                        messageLoopEventTimeoutMs),
                    "The instrument dialog did not open");
            // The folder the fixture bundles are built in, as the user would browse to it.
            auto* browser = findOfType<juce::FileBrowserComponent>(*dialog);
            require(browser != nullptr, "The dialog has no browser");
            browser->setRoot(juce::File(VELKORA_FIXTURE_SYNTH_BUNDLE).getParentDirectory());
            // The folder is read on a thread of the dialog's: shown once its files are listed.
            auto* files = findOfType<juce::FileListComponent>(*browser);
            require(files != nullptr &&
                        runMessageLoopUntil([files] { return files->getModel()->getNumRows() > 0; },
                                            messageLoopEventTimeoutMs),
                    "The dialog listed no files");
            settle();
            // The dialog is the picture here, so the editor is hidden before it is returned.
            window.editor().setVisible(false);
            return dialog;
        });
}

std::unique_ptr<ScreenshotScene> makeSourcesSampleChooserTildeScene()
{
    return std::make_unique<SourcesScene>(
        tracksOf({TrackSpec::Kind::instrument, TrackSpec::Kind::sample}),
        [](EditorWindow& window, const juce::File& folder) -> juce::Component*
        {
            // One test sample is copied under five names, which differ in where the tilde stands
            // or have none. The names must stay in step with the row count and the clicked row
            // below.
            for (const auto* name : {"a.wav", "m~.wav", "~.wav", "~b take.wav", "z.wav"})
                require(writeTestSample("sources-scene-tilde").copyFileTo(fileNamedIn(folder, name)),
                        "The samples were not written");
            clickOn(window, trackControl(1, "plugin-name"));
            require(runMessageLoopUntil([] { return findShownFileDialog() != nullptr; },
                                        messageLoopEventTimeoutMs),
                    "The sample dialog did not open");
            // The dialog is pointed at the scene's own folder, so the list does not depend on
            // where it opened.
            findOfType<juce::FileBrowserComponent>(*findShownFileDialog())->setRoot(folder);
            // The 5 is the number of samples written above; change both together.
            const auto dialog = ShownFileDialog::waitFor(5);
            // The click goes to the dialog's window, not the editor's, hence a SyntheticInput of
            // its own.
            SyntheticInput(dialog.window()).click(dialog.rowCentre("~b take.wav"));
            settle();
            window.editor().setVisible(false);
            return &dialog.window();
        });
}

std::unique_ptr<ScreenshotScene> makeSourcesSampleLoadedScene()
{
    return std::make_unique<SourcesScene>(
        tracksOf({TrackSpec::Kind::instrument, TrackSpec::Kind::sample}),
        [](EditorWindow& window, const juce::File&) -> juce::Component*
        {
            const auto dropped = writeTestSample("Dropped Take", 44100);
            dropOnRow(window, 1, dropped);
            // Both conditions are needed: the track has to name the dropped file and loading has
            // to be over. Comparing the start of the name leaves room for an ending after "Dropped
            // Take".
            tickUntil(
                window,
                [&] { return window.processor().getSampleName(1).startsWith("Dropped Take") &&
                             !window.processor().isTrackSampleLoading(1); },
                "The dropped sample did not load");
            window.editor().selectTrack(1);
            return nullptr;
        });
}

std::unique_ptr<ScreenshotScene> makeSourcesLoadFailedScene()
{
    return std::make_unique<SourcesScene>(
        tracksOf({TrackSpec::Kind::instrument, TrackSpec::Kind::instrument, TrackSpec::Kind::sample}),
        [](EditorWindow& window, const juce::File& empty) -> juce::Component*
        {
            auto& processor = window.processor();
            // Only the second track gets a synth, so the same empty folder is then tried on a
            // track without one and on a track with one.
            require(loadFixtureSynthOnTrack(processor, 1), "Fixture Synth did not load");
            window.tick();

            // A folder without a plug-in chosen for both instrument tracks.
            {
                // Lives for this block, around the two clicks whose dialogs it answers. Each
                // answer must follow its own click, because answerLatest replies to the latest
                // request.
                FileChoice::Answerer dialogs;
                clickOn(window, trackControl(0, "plugin-name"));
                require(dialogs.answerLatest(empty), "No instrument dialog for track 1");
                settle(); // each click is its own input, never a double click
                clickOn(window, trackControl(1, "plugin-name"));
                require(dialogs.answerLatest(empty), "No instrument dialog for track 2");
            }
            // Compared with the whole status text on both tracks, so a change to the processor's
            // wording makes the wait below run into its limit.
            const juce::String nothingFound("No supported plug-in was found in the selected file.");
            tickUntil(
                window,
                [&] { return processor.getTrackStatusText(0) == nothingFound &&
                             processor.getTrackStatusText(1) == nothingFound; },
                "The empty folder was not inspected");

            // A WAV cut short dropped on the sample track.
            const auto broken = testSampleFolder().getChildFile("Broken Take.wav");
            juce::MemoryBlock bytes;
            require(writeTestSample("broken-source").loadFileAsData(bytes), "No sample to cut short");
            // Keeps the first 30 bytes. A WAV file needs at least 44 bytes of headers before its
            // audio, so the copy breaks off inside them.
            require(broken.replaceWithData(bytes.getData(), 30), "The broken sample was not written");
            dropOnRow(window, 2, broken);
            // Any message will do as the sign of failure; its wording is not checked.
            tickUntil(window, [&] { return processor.getTrackSampleLoadMessage(2).isNotEmpty(); },
                      "The broken sample left no message");

            // The help card of the source button that still plays Fixture Synth.
            clickOn(window, "editor-help-toggle");
            const auto at = centreInWindow(control(window, trackControl(1, "plugin-name")));
            pointAt(window.editor(), at);
            SyntheticInput(window.editor()).moveTo(at);
            auto* help = window.editor().getHelpWindow();
            require(runMessageLoopUntil([help] { return help->isVisible(); }, messageLoopEventTimeoutMs),
                    "No help card");
            return nullptr;
        });
}

std::unique_ptr<ScreenshotScene> makeSampleModeMenuScene()
{
    return std::make_unique<SourcesScene>(tracksOf({TrackSpec::Kind::sample, TrackSpec::Kind::instrument}),
                                          [](EditorWindow& window, const juce::File&) -> juce::Component*
                                          {
                                              // The inspector shows the selected track, so the
                                              // sample track is selected and the window ticked
                                              // before the inspector's control is looked up.
                                              window.editor().selectTrack(0);
                                              window.tick();
                                              // The true asks for a right click, which opens this
                                              // menu; the output menu below opens with a left
                                              // click.
                                              clickOn(window, "inspector-sample-playback-mode", true);
                                              waitForCallout("The SAMPLE MODE menu did not open");
                                              return nullptr;
                                          });
}

std::unique_ptr<ScreenshotScene> makeOutputMenuScene()
{
    return std::make_unique<SourcesScene>(ProjectSpec::withInstrumentTracks(3),
                                          [](EditorWindow& window, const juce::File&) -> juce::Component*
                                          {
                                              auto& processor = window.processor();
                                              // The third track gets the new output while the
                                              // first is selected, so the menu belongs to a
                                              // different track from the one whose output was just
                                              // assigned.
                                              processor.assignTrackToNewOutput(2);
                                              window.editor().selectTrack(0);
                                              window.tick();
                                              clickOn(window, "inspector-audio-output");
                                              waitForCallout("The OUTPUT menu did not open");
                                              return nullptr;
                                          });
}

} // namespace velkora::editortest
