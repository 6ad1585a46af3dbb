// A track's sound source from the editor: the source button's dialogs (answered through the dialog seam,
// never shown), the retry of an interrupted load, answers that come after the track list moved, Fixture
// Synth chosen as its bundle or anything inside it, a failed replacement told on the tooltip, an
// instrument chosen while the track loads another kept through track list changes and the editor's
// close, dropped samples, and the steps through a sample's folder.
#include "editor/frame/PluginEditorTestAccess.h"
#include "editor/harness/ComponentSearch.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <editor/choosers/ChooserPlaces.h>
#include <editor/choosers/FileChoice.h>
#include <editor/help/HelpText.h>
#include <processor/state/StateContainer.h>
#include <support/FixtureSynthLoad.h>
#include <support/FreshQuarantinePerTest.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>
#include <support/SavedStateFixtures.h>
#include <support/ScopedFakeFormat.h>
#include <support/ScopedQuarantineDirectory.h>
#include <support/UniqueTempFolder.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
// Turns a zero-based track into its one-based, two-digit id: track 1 with "plugin-name" gives
// "track-02-plugin-name", and track 9 would give "track-10-plugin-name".
juce::String trackId(int track, const juce::String& suffix)
{
    return "track-" + juce::String(track + 1).paddedLeft('0', 2) + "-" + suffix;
}

// A fresh folder of the test's own, gone at the end.
struct TemporaryFolder
{
    ~TemporaryFolder() { folder.deleteRecursively(); }
    juce::File folder = makeUniqueTempFolder("velkora-sources-");
};

// Drives the source button of a real editor window while the dialogs are answered from the test. A
// test calls open(), clicks a source button, answers the latest dialog and then ticks until the
// load shows, because loads finish on later turns of the message loop. The quarantine folder and
// the dialog answerer exist before a window does and outlast it.
class SourcesFixture : public testing::Test
{
protected:
    void open(const ProjectSpec& project)
    {
        window = std::make_unique<EditorWindow>(project);
        // Work posted while the window was being built runs now, before the first input, so that
        // it cannot be mistaken later for the effect of a click.
        runMessageLoopUntilPostedMarkerRuns();
        input = std::make_unique<SyntheticInput>(editor());
    }
    ~SourcesFixture() override
    {
        // The input works on the editor, so it goes before the window. The last run of the message
        // loop lets work posted during the teardown finish while the dialogs and the quarantine
        // folder, destroyed after this body, still exist.
        input.reset();
        window.reset();
        runMessageLoopUntilPostedMarkerRuns();
    }

    PluginEditor& editor() { return window->editor(); }
    PluginProcessor& processor() { return window->processor(); }
    juce::Button& sourceButton(int track)
    {
        auto* button = findById<juce::Button>(editor(), trackId(track, "plugin-name"));
        // Throws because a function that returns a reference cannot use the ASSERT macros, which
        // return without a value. The test framework reports the exception as a failure of the
        // running test.
        if (button == nullptr)
            throw std::runtime_error("no source button");
        return *button;
    }
    void clickSource(int track)
    {
        input->wait(600); // never a double click
        input->click(centreInWindow(sourceButton(track)));
        runMessageLoopUntilPostedMarkerRuns();
    }
    // Ticks the editor until the condition holds; false after the timeout.
    bool tickUntil(const std::function<bool()>& condition, int timeoutMs = 10000)
    {
        // Ticks before it asks, so a condition that reads a button or a session sees the editor
        // refreshed in the same turn rather than one turn late.
        return runMessageLoopUntil(
            [&]
            {
                window->tick();
                return condition();
            },
            timeoutMs);
    }
    juce::String sourceText(int track) { return sourceButton(track).getButtonText(); }

    ScopedQuarantineDirectory quarantine;
    FileChoice::Answerer dialogs;
    std::unique_ptr<EditorWindow> window;
    std::unique_ptr<SyntheticInput> input;
};

} // namespace

TEST(ChooserPlaces, APickInsideABundleStandsForTheBundle)
{
    TemporaryFolder temporary;
    const auto bundle = temporary.folder.getChildFile("Some Synth.vst3");
    const auto module = bundle.getChildFile("Contents/x86_64-linux/Some Synth.so");
    ASSERT_TRUE(module.getParentDirectory().createDirectory());
    ASSERT_TRUE(module.create());
    // The whole name of this folder is the extension, as with the folder in a home directory that
    // holds plug-ins. It has to come back unchanged instead of being taken for a bundle.
    const auto hidden = temporary.folder.getChildFile(".vst3");
    ASSERT_TRUE(hidden.createDirectory());
    const auto plain = temporary.folder.getChildFile("notes.txt");
    ASSERT_TRUE(plain.create());

    struct Case
    {
        juce::File chosen, expected;
    };
    // A path inside the bundle is answered with the bundle however deep it lies, and even if
    // nothing exists there, as "Contents/missing" shows. Paths with no bundle above them come back
    // as they are.
    const Case cases[] = {
        {bundle, bundle},
        {module, bundle},
        {module.getParentDirectory(), bundle},
        {bundle.getChildFile("Contents/missing"), bundle},
        {hidden, hidden}, // holds bundles, is none
        {plain, plain},
        {temporary.folder, temporary.folder},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pluginBundleOf(c.chosen), c.expected) << c.chosen.getFullPathName();

    EXPECT_EQ(firstExistingFolder({temporary.folder.getChildFile("none"), plain, hidden}, temporary.folder), hidden)
        << "a file is no folder to start in";
    // With no candidate that exists, the fallback comes back without being examined: here it is a
    // plain file.
    EXPECT_EQ(firstExistingFolder({temporary.folder.getChildFile("none")}, plain), plain);
    // An absolute path is used as the start as it is. A bare file name says nothing about its
    // folder, so the music folder is used instead.
    EXPECT_EQ(sampleChooserStart("/somewhere/take.wav"), juce::File("/somewhere/take.wav"));
    EXPECT_EQ(sampleChooserStart("take.wav"), juce::File::getSpecialLocation(juce::File::userMusicDirectory));
}

TEST_F(SourcesFixture, TheSampleDialogStartsAtTheSampleOrInTheMusicFolderAndLoadsOnlyAnExistingFile)
{
    const auto first = writeTestSample("sources-first");
    ProjectSpec project;
    // Track 0 has a sample and track 1 has none, so the two starting places of the dialog can be
    // compared in one project.
    project.tracks = {TrackSpec{TrackSpec::Kind::sample, {}, first}, TrackSpec{TrackSpec::Kind::sample}};
    open(project);

    clickSource(1);
    ASSERT_EQ(dialogs.getOpenChoices().size(), 1u);
    const auto& request = dialogs.latest()->getRequest();
    EXPECT_EQ(request.title, "Choose a sample");
    EXPECT_EQ(request.patterns, "*.wav;*.aif;*.aiff;*.flac");
    EXPECT_EQ(request.browseFlags, 5);
    EXPECT_EQ(request.start, juce::File::getSpecialLocation(juce::File::userMusicDirectory))
        << "a track without a sample starts in the music folder";

    // A cancel, a folder and a missing path load nothing; an existing file loads as one undo step.
    const auto entries = historyEntries(processor());
    // Each answer uses up the open dialog, so every pass ends by opening another one. The dialog
    // left open after the third pass is the one that receives the real file below. An empty
    // juce::File stands for the cancel.
    for (const auto& answer : {juce::File(), testSampleFolder(), testSampleFolder().getChildFile("gone.wav")})
    {
        ASSERT_TRUE(dialogs.answerLatest(answer));
        runMessageLoopUntilPostedMarkerRuns();
        EXPECT_FALSE(processor().isTrackSampleLoading(1));
        clickSource(1);
    }
    ASSERT_TRUE(dialogs.answerLatest(first));
    // The name must also be non-empty, otherwise an empty button over an empty sample name would
    // count as a finished load.
    ASSERT_TRUE(tickUntil([&] { return sourceText(1) == processor().getSampleName(1).toUpperCase() &&
                                       processor().getSampleName(1).isNotEmpty(); }));
    // One entry more than before the three refused answers: they left nothing in the history, and
    // the load that succeeded added a single step.
    EXPECT_EQ(historyEntries(processor()), entries + 1);

    clickSource(0);
    EXPECT_EQ(dialogs.latest()->getRequest().start, first) << "a track with a sample starts at it";
}

TEST_F(SourcesFixture, TwoSourceClicksLeaveOnlyTheSecondDialogOpen)
{
    open(ProjectSpec::withInstrumentTracks(1));
    clickSource(0);
    ASSERT_EQ(dialogs.getOpenChoices().size(), 1u);
    // The serial is kept because latest() moves on to the second dialog, and the first one has to
    // be addressed again after it is gone.
    const int firstDialog = dialogs.latest()->getSerial();
    const auto& request = dialogs.latest()->getRequest();
    EXPECT_EQ(request.title, "Choose a VST3 instrument");
    EXPECT_EQ(request.patterns, "*.vst3");
    EXPECT_EQ(request.browseFlags, 13);
    EXPECT_EQ(request.start, instrumentChooserStart());

    clickSource(0);
    EXPECT_EQ(dialogs.getOpenedCount(), 2);
    ASSERT_EQ(dialogs.getOpenChoices().size(), 1u) << "the first dialog was destroyed";
    // Answering by the old serial fails, so a late answer to the replaced dialog cannot start a
    // load.
    EXPECT_FALSE(dialogs.answer(firstDialog, juce::File(VELKORA_FIXTURE_SYNTH_BUNDLE)));
}

TEST_F(SourcesFixture, AnInterruptedLoadIsRetriedInsteadOfOpeningADialog)
{
    open(ProjectSpec::withInstrumentTracks(1));
    const auto child = fixtures::instrumentTrack();
    // The marker names the same file as the saved child and has to be there before the state is
    // read: the restore then finds an interrupted load and offers a retry instead of loading at
    // once.
    leaveStaleQuarantineMarker(child.childState->description.fileOrIdentifier, "restore");
    juce::MemoryBlock chunk;
    StateContainer::write(*fixtures::documentRoot({child}), chunk);
    ASSERT_TRUE(processor().readState(chunk.getData(), chunk.getSize()));
    ASSERT_TRUE(tickUntil([&] { return processor().canRetryTrackLoad(0) && editor().isTrackViewCurrent(); }));
    EXPECT_TRUE(sourceText(0).startsWith("LAST LOAD OF"));

    // Clicked directly and not through clickSource, which would run the message loop afterwards:
    // the retry could then have failed already, and the "Restoring" status would be missed.
    input->click(centreInWindow(sourceButton(0)));
    EXPECT_EQ(dialogs.getOpenedCount(), 0);
    EXPECT_EQ(processor().getTrackStatusText(0), "Restoring Child...");
    input->wait(600);
    // The bundle is not on this machine: the retry fails, and only then does a click open a dialog.
    ASSERT_TRUE(tickUntil([&] { return processor().getTrackStatusText(0).startsWith("Load failed: "); }));
    clickSource(0);
    EXPECT_EQ(dialogs.getOpenedCount(), 1);
}

TEST_F(SourcesFixture, AnInstrumentAnswerAfterTheTrackListMovedDoesNothing)
{
    open(ProjectSpec::withInstrumentTracks(1));
    const juce::File synth(VELKORA_FIXTURE_SYNTH_BUNDLE);

    // A track inserted while the dialog is open.
    clickSource(0);
    // The dialog is remembered by its serial and answered after the insert with no tick in
    // between, so the editor still has the sessions of the old list when the answer arrives.
    int dialog = dialogs.latest()->getSerial();
    ASSERT_TRUE(processor().insertInstrumentTrack(0));
    ASSERT_TRUE(dialogs.answer(dialog, synth)) << "answered before the editor rebuilt its sessions";
    // The answer's posted work has run, and a refresh after it: a load it started would show by now.
    runMessageLoopUntilPostedMarkerRuns();
    window->tick();
    runMessageLoopUntilPostedMarkerRuns();
    // The stamp is read at the time of the query, so the status is that of the current list. Not
    // busy and without a child together mean that no load runs and none has finished.
    EXPECT_FALSE(processor().getHostedEditorStatus(0, processor().getTopologyStamp()).busy);
    EXPECT_FALSE(processor().hasTrackChild(0));

    // An undo, which moves the stamp, before the answer; the answer comes before the editor's next tick.
    window->tick();
    clickSource(0);
    ASSERT_NE(dialogs.latest(), nullptr);
    dialog = dialogs.latest()->getSerial();
    // Takes the inserted track back. The tick above had brought the editor up to date with the
    // insert, so this dialog was opened on a current view and only the undo makes its answer late.
    ASSERT_TRUE(processor().undo());
    ASSERT_TRUE(dialogs.answer(dialog, synth)) << "answered before the editor rebuilt its sessions";
    runMessageLoopUntilPostedMarkerRuns();
    window->tick();
    runMessageLoopUntilPostedMarkerRuns();
    EXPECT_FALSE(processor().hasTrackChild(0));
    EXPECT_EQ(processor().getTrackStatusText(0), "No child instrument loaded");
}

namespace
{
// Alpha and Beta, instruments of the test format in bundles the dialog answers with.
class WaitingChoiceFixture : public SourcesFixture
{
protected:
    ~WaitingChoiceFixture() override
    {
        // The editor and the processor go while the format that made their children is still installed.
        input.reset();
        window.reset();
        runMessageLoopUntilPostedMarkerRuns();
    }

    // Creates the folder structure of a bundle and registers its full path with the fake format,
    // so that a dialog answered with this folder finds an instrument of that name. No binary is
    // needed in it.
    juce::File bundle(const juce::String& name)
    {
        const auto folder = bundles.folder.getChildFile(name + ".vst3");
        folder.getChildFile("Contents").getChildFile("x86_64-linux").createDirectory();
        FakeFormat::Entry entry;
        entry.options.name = name;
        fake.registry().add(folder.getFullPathName(), entry);
        return folder;
    }

    // Alpha chosen and loading, then Beta chosen from the row with no message-loop turn that could end
    // Alpha's load: Beta waits for it.
    void chooseAlphaThenBeta(int track)
    {
        clickSource(track);
        ASSERT_TRUE(dialogs.answerLatest(alpha));
        ASSERT_TRUE(isBusy(track)) << "Alpha loads";
        // The action is sent to the row directly, since clickSource would run the message loop and
        // could let Alpha finish. Beta's path then has to sit in the session's replacement, which
        // is how the test knows that it waits and has not started.
        editor().sessionForTrack(track)->row->onTrackAction(TrackAction::chooseSource);
        ASSERT_TRUE(dialogs.answerLatest(beta));
        ASSERT_EQ(editor().sessionForTrack(track)->replacement.path, beta.getFullPathName()) << "Beta waits";
    }

    // Asks with the stamp of the moment, so the answer holds for the track now at this index, also
    // after the list has changed.
    bool isBusy(int track)
    {
        return processor().getHostedEditorStatus(track, processor().getTopologyStamp()).busy;
    }

    // Ticks until the track's engine is free and its request holds nothing more.
    bool settleChoice(int track)
    {
        return tickUntil(
            [&]
            {
                // The session is looked up again on every turn because a change of the track list
                // can rebuild the sessions, and for a moment there may be none at this index. An
                // idle engine alone is not enough: between two loads the path may still wait, or a
                // started load may not have been taken up yet.
                const auto* session = editor().sessionForTrack(track);
                return session != nullptr && !isBusy(track) && !session->replacement.path.has_value() &&
                       !session->replacement.loadStarted;
            });
    }

    // The format and the folder are declared before the two bundles because bundle() uses both
    // while alpha and beta are being initialised. Members are built in the order of their
    // declaration.
    ScopedFakeFormat fake;
    TemporaryFolder bundles;
    const juce::File alpha = bundle("Alpha");
    const juce::File beta = bundle("Beta");
};
} // namespace

TEST_F(WaitingChoiceFixture, AChoiceWaitingForTheTrackOutlivesChangesOfTheTrackListThatKeepTheTrack)
{
    struct Case
    {
        const char* what;
        std::function<void()> change;
        int trackAfter; // where the chosen track is once the list changed
    };
    const auto mutate = [this](int track, TrackMutationAction action)
    { PluginEditorTestAccess::trackMutation(editor(), track, action); };
    // The choice is always made on track 1. Duplicating track 2 leaves it there, an insert after
    // track 0 moves it to 2, and removing track 0 moves it to 0.
    const Case cases[] = {
        {"a later track duplicated", [&] { mutate(2, TrackMutationAction::duplicateTrack); }, 1},
        {"a track inserted before it", [&] { mutate(0, TrackMutationAction::addInstrumentTrackAfter); }, 2},
        {"the track before it removed", [&] { mutate(0, TrackMutationAction::removeTrack); }, 0},
        {"an undo refused while an edit is open, with another track's dialog open",
         [&]
         {
             // Gives the history something to undo, so that the refusal below comes from the open
             // edit scope and not from an empty history. The probe reports the children as idle
             // for the same reason, and is taken away again so that the rest of the case sees the
             // real state.
             processor().setScaleSelection(ScaleSelection{2, ScaleFamily::major});
             editor().sessionForTrack(0)->row->onTrackAction(TrackAction::chooseSource);
             processor().childrenIdleProbe = [] { return true; }; // refused, not held back for Alpha
             processor().beginEditScope();
             EXPECT_FALSE(editor().undoRedoFromEditor(false));
             processor().endEditScope(false);
             processor().childrenIdleProbe = nullptr;
             EXPECT_EQ(dialogs.getOpenChoices().size(), 1u) << "the other track's dialog stays open";
         },
         1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The old window is gone before open() builds the next one, so no case meets a load or a
        // session of the case before it.
        input.reset();
        window.reset();
        open(ProjectSpec::withInstrumentTracks(3));
        ASSERT_NO_FATAL_FAILURE(chooseAlphaThenBeta(1));
        // The runtime id belongs to the track and not to its index. Comparing it after the change
        // proves that trackAfter really points to the track Beta was chosen for, before anything
        // is checked there.
        const auto runtime = processor().getTrackRuntimeId(1);
        c.change();
        ASSERT_EQ(processor().getTrackRuntimeId(c.trackAfter), runtime);

        ASSERT_TRUE(settleChoice(c.trackAfter));
        window->tick();
        EXPECT_EQ(processor().getTrackChildName(c.trackAfter), "Beta");
        EXPECT_EQ(processor().getTrackStatusText(c.trackAfter), "Loaded Beta");
        EXPECT_EQ(sourceText(c.trackAfter), "BETA");
    }
}

TEST_F(WaitingChoiceFixture, AChoiceWaitingWhenTheEditorClosesLoadsOnceTheTrackIsFree)
{
    open(ProjectSpec::withInstrumentTracks(2));
    ASSERT_NO_FATAL_FAILURE(chooseAlphaThenBeta(1));
    input.reset();
    // Closes the editor alone; the processor lives on in the window. From here no tick can move
    // Beta along, so the processor has to load it by itself, and the wait runs the bare message
    // loop instead of tickUntil.
    window->closeEditor();
    EXPECT_TRUE(
        runMessageLoopUntil([&] { return processor().getTrackStatusText(1) == "Loaded Beta"; }, 10000))
        << processor().getTrackStatusText(1);
    EXPECT_EQ(processor().getTrackChildName(1), "Beta");
}

TEST_F(WaitingChoiceFixture, TheNewestChoiceLoadsOnItsTrackAfterAnUndoOrRedoThatKeepsTheTrack)
{
    // Each track has its own step on, so the track the choice lands on is told by what it holds. The undo
    // or redo comes with no message-loop turn after the choice, so the load it starts still runs and the
    // step ends it: Beta waiting behind Alpha loads, or Alpha chosen alone loads again.
    ProjectSpec project;
    project.tracks.clear();
    // Track 0 starts with step 0 on, track 1 with step 1 and track 2 with step 2. Step 1 on the
    // final track therefore proves that it is the one that was chosen.
    for (int track = 0; track < 3; ++track)
        project.tracks.push_back({TrackSpec::Kind::instrument, {track}, {}});

    const auto mutate = [this](int track, TrackMutationAction action)
    { PluginEditorTestAccess::trackMutation(editor(), track, action); };
    const auto changeScale = [this]
    {
        const auto now = processor().getScaleSelection();
        // Picks a root that differs from the present one, 2 at first and 3 if it is already 2.
        // Setting the same scale twice would change nothing and leave the following undo without
        // an edit of its own.
        const std::uint8_t root = now.has_value() && now->root == 2 ? 3 : 2;
        ASSERT_TRUE(processor().setScaleSelection(ScaleSelection{root, ScaleFamily::major}));
    };
    // An edit of the prologue ends up a step of its own.
    const auto committed = [this](bool undo)
    {
        // Waits until the history offers the step, so the choice that follows does not become
        // mixed up with an edit that is still being recorded.
        ASSERT_TRUE(tickUntil(
            [&] {
                return undo ? processor().historyAvailability().canUndo
                            : processor().historyAvailability().canRedo;
            }));
    };
    const auto nothing = [] {};
    const auto stepFromEditor = [this](bool redo)
    { return [this, redo] { EXPECT_TRUE(editor().undoRedoFromEditor(redo)); }; };
    const auto stepFromProcessor = [this](bool redo)
    { return [this, redo] { EXPECT_TRUE(processor().stepHistory(redo ? 1 : -1)); }; };

    // A case runs as prologue, choice, before, the closing of the editor if asked for, and then
    // step. The prologue may turn the message loop, since nothing loads yet; before and step must
    // not, or Alpha could finish before the step interrupts it.
    struct Case
    {
        const char* what;
        std::function<void()> prologue; // before the choice: gives the step its target
        std::function<void()> before;   // between the choice and the step
        std::function<void()> step;
        int trackAfter; // where the chosen track is after the step
        bool editorClosed = false;
        bool alphaAlone = false;
    };
    const auto editThenCommit = [&]
    {
        changeScale();
        committed(true);
    };
    const auto editThenUndo = [&]
    {
        changeScale();
        committed(true);
        EXPECT_TRUE(editor().undoRedoFromEditor(false));
        committed(false);
    };
    // Leaves the insert as a redo step. Redoing it later puts a track before the chosen one, which
    // moves that from index 1 to 2.
    const auto insertThenUndo = [&]
    {
        mutate(0, TrackMutationAction::addInstrumentTrackAfter);
        committed(true);
        EXPECT_TRUE(editor().undoRedoFromEditor(false));
        committed(false);
    };
    // The host saves after an edit and loads that save again, which the history holds, once it has no
    // longer the same tracks in the same places.
    const auto hostLoadOfASave = [this, &editThenCommit](const std::function<void()>& between)
    {
        ASSERT_NO_FATAL_FAILURE(editThenCommit());
        juce::MemoryBlock saved;
        processor().getStateInformation(saved);
        // Counted before between() runs, which may add entries of its own. The count after the
        // load therefore only has to be no smaller: a load that started a new history would fall
        // below it.
        const auto entries = processor().getHistory().census().entryIds.size();
        between();
        processor().setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        ASSERT_GE(processor().getHistory().census().entryIds.size(), entries) << "the history is kept";
        // The choice that follows needs sessions built for the loaded list, since an answer given
        // on an outdated one does nothing.
        ASSERT_TRUE(tickUntil([&] { return editor().isTrackViewCurrent(); }));
    };
    const auto hostLoadThatRebuildsIt = [&]
    {
        hostLoadOfASave(
            [&]
            {
                // Alpha is loaded after the save was taken, so the saved track 1 has no child
                // while the present one does. The host load then cannot keep the track as it is;
                // the check after it confirms that the child is gone.
                ASSERT_TRUE(processor().loadTrackPluginFromFile(1, processor().getTopologyStamp(), alpha));
                ASSERT_TRUE(tickUntil([&] { return processor().getTrackStatusText(1) == "Loaded Alpha"; }));
            });
        ASSERT_FALSE(processor().hasTrackChild(1)) << "built anew as saved";
    };
    // Saved tracks 2 and 3 are restored in place on tracks 3 and 2 as they are now.
    const auto hostLoadAfterARemoveAndAnInsert = [&]
    {
        hostLoadOfASave(
            [&]
            {
                // With tracks A, B and C, the removal leaves A and C, and the insert after index 1
                // gives A, C and a new track. The count is three again, but index 1 now holds
                // another track than the one that was saved there.
                mutate(1, TrackMutationAction::removeTrack);
                mutate(1, TrackMutationAction::addInstrumentTrackAfter);
            });
    };
    // Undoing an insert or a removal brings the chosen track back to index 1, so that is where
    // nearly every case expects it. Only the redo of the insert ends at 2. The last two values,
    // where given, close the editor before the step and leave Beta out.
    const Case cases[] = {
        {"undo, no edit before it", editThenCommit, nothing, stepFromEditor(false), 1},
        {"undo after a host load that built the track anew", hostLoadThatRebuildsIt, nothing,
         stepFromEditor(false), 1},
        {"undo of an edit after a host load that put another track in its place",
         hostLoadAfterARemoveAndAnInsert, changeScale, stepFromEditor(false), 1},
        {"undo of an edit made while the choice waits", nothing, changeScale, stepFromEditor(false), 1},
        {"undo of a track inserted before it", nothing,
         [&] { mutate(0, TrackMutationAction::addInstrumentTrackAfter); }, stepFromEditor(false), 1},
        {"undo of the track before it removed", nothing, [&] { mutate(0, TrackMutationAction::removeTrack); },
         stepFromEditor(false), 1},
        {"undo of a later track duplicated", nothing, [&] { mutate(2, TrackMutationAction::duplicateTrack); },
         stepFromEditor(false), 1},
        {"undo through the processor, editor open", editThenCommit, nothing, stepFromProcessor(false), 1},
        {"undo through the processor, editor closed", editThenCommit, nothing, stepFromProcessor(false), 1,
         true},
        {"undo of an edit through the processor, editor closed", nothing, changeScale,
         stepFromProcessor(false), 1, true},
        {"redo", editThenUndo, nothing, stepFromEditor(true), 1},
        {"redo of a track inserted before it", insertThenUndo, nothing, stepFromEditor(true), 2},
        {"redo through the processor, editor closed", editThenUndo, nothing, stepFromProcessor(true), 1,
         true},
        {"Alpha alone, undo", editThenCommit, nothing, stepFromEditor(false), 1, false, true},
        {"Alpha alone, undo of an edit made while it loads", nothing, changeScale, stepFromEditor(false), 1,
         false, true},
        {"Alpha alone, undo of a track inserted before it", nothing,
         [&] { mutate(0, TrackMutationAction::addInstrumentTrackAfter); }, stepFromEditor(false), 1, false, true},
        {"Alpha alone, undo through the processor, editor closed", editThenCommit, nothing,
         stepFromProcessor(false), 1, true, true},
        {"Alpha alone, redo", editThenUndo, nothing, stepFromEditor(true), 1, false, true},
        {"Alpha alone, undo after a host load that built the track anew", hostLoadThatRebuildsIt, nothing,
         stepFromEditor(false), 1, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        input.reset();
        window.reset();
        open(project);
        ASSERT_NO_FATAL_FAILURE(c.prologue());
        if (c.alphaAlone)
        {
            // With no second choice there is nothing waiting in the session: Alpha's own load is
            // ended by the step and has to be started again.
            clickSource(1);
            ASSERT_TRUE(dialogs.answerLatest(alpha));
            ASSERT_TRUE(isBusy(1)) << "Alpha loads";
        }
        else
            ASSERT_NO_FATAL_FAILURE(chooseAlphaThenBeta(1));
        const juce::String chosen = c.alphaAlone ? "Alpha" : "Beta";
        c.before();
        if (c.editorClosed)
        {
            // The input refers to the editor and has to go before it. The step itself then has
            // only the processor to work with, which is why these cases use stepFromProcessor.
            input.reset();
            window->closeEditor();
        }
        c.step();
        // Guards the index before the queries below use it.
        ASSERT_TRUE(processor().getTrackCount() > c.trackAfter);

        // The processor takes up a load the step ended once the track is free: waited for by its outcome.
        EXPECT_TRUE(runMessageLoopUntil(
            [&] { return processor().getTrackStatusText(c.trackAfter) == "Loaded " + chosen; }, 10000))
            << processor().getTrackStatusText(c.trackAfter);
        // The session belongs to the editor, so its request can be checked only while that is
        // open. It must be empty at the end, or the same choice could be loaded a second time.
        if (!c.editorClosed)
            EXPECT_TRUE(settleChoice(c.trackAfter));
        EXPECT_EQ(processor().getTrackChildName(c.trackAfter), chosen);
        EXPECT_TRUE(processor().isStepEnabled(c.trackAfter, 1)) << "the chosen track itself";
        // No other track may hold a child: a choice that followed the index instead of the track
        // would have landed on a neighbour.
        for (int track = 0; track < processor().getTrackCount(); ++track)
            if (track != c.trackAfter)
                EXPECT_FALSE(processor().hasTrackChild(track)) << "track " << track + 1;
        if (!c.editorClosed)
        {
            window->tick();
            EXPECT_EQ(sourceText(c.trackAfter), chosen.toUpperCase());
        }
    }
}

TEST_F(SourcesFixture, FixtureSynthLoadsFromItsBundleOrAnythingInsideIt)
{
    const juce::File bundle(VELKORA_FIXTURE_SYNTH_BUNDLE);
    const auto contents = bundle.getChildFile("Contents");
    juce::File module;
    // Searches below Contents at any depth, so the test need not know the name of the platform
    // folder. If nothing matches, module stays an empty file and the assertion below stops the
    // test.
    for (const auto& entry : juce::RangedDirectoryIterator(contents, true, "*.so"))
        module = entry.getFile();
    ASSERT_TRUE(module.existsAsFile());

    open(ProjectSpec::withInstrumentTracks(3));
    // One answer for each of the three tracks: the bundle, a folder in it and the binary itself.
    // All three have to end in the same instrument.
    const juce::File answers[] = {bundle, contents, module};
    for (int track = 0; track < 3; ++track)
    {
        clickSource(track);
        ASSERT_TRUE(dialogs.answerLatest(answers[track]));
        EXPECT_TRUE(tickUntil([&] { return sourceText(track) == "FIXTURE SYNTH"; }, 30000))
            << answers[track].getFullPathName() << " shows " << sourceText(track);
    }
}

TEST_F(SourcesFixture, AFolderWithoutAPluginIsToldOnTheButtonOrOnTheTooltipWhileTheOldChildPlays)
{
    TemporaryFolder empty;
    open(ProjectSpec::withInstrumentTracks(2));
    const auto nothingFound = juce::String("No supported plug-in was found in the selected file.");

    // No child: the button shows the status.
    clickSource(0);
    ASSERT_TRUE(dialogs.answerLatest(empty.folder));
    ASSERT_TRUE(tickUntil([&] { return processor().getTrackStatusText(0) == nothingFound; }));
    EXPECT_EQ(sourceText(0), nothingFound.toUpperCase());

    // A child playing: it keeps playing and its name stays; the tooltip tells what went wrong.
    ASSERT_TRUE(loadFixtureSynthOnTrack(processor(), 1));
    ASSERT_TRUE(tickUntil([&] { return sourceText(1) == "FIXTURE SYNTH"; }));
    EXPECT_FALSE(sourceButton(1).getTooltip().contains(nothingFound));
    // The token tells one loaded child from another, which the name cannot: the same token at the
    // end proves that the failed choice did not unload and reload the instrument.
    const auto child = processor().getTrackChildToken(1);
    clickSource(1);
    ASSERT_TRUE(dialogs.answerLatest(empty.folder));
    ASSERT_TRUE(tickUntil([&] { return sourceButton(1).getTooltip().contains(nothingFound); }));
    EXPECT_EQ(sourceText(1), "FIXTURE SYNTH");
    // With help on, the button's card says it too.
    EXPECT_TRUE(helpTextForComponent(&sourceButton(1)).endsWith(nothingFound + " FIXTURE SYNTH still plays."))
        << helpTextForComponent(&sourceButton(1));
    EXPECT_EQ(processor().getTrackChildToken(1), child);

    // Until the next choice: the tooltip is plain again once Fixture Synth is chosen and loaded.
    clickSource(1);
    ASSERT_TRUE(dialogs.answerLatest(juce::File(VELKORA_FIXTURE_SYNTH_BUNDLE)));
    // One tick after the choice the old message is already gone, before the new load has to be
    // finished. The wait below goes by the token, since the button reads FIXTURE SYNTH both before
    // and after.
    window->tick();
    EXPECT_FALSE(sourceButton(1).getTooltip().contains(nothingFound));
    EXPECT_FALSE(helpTextForComponent(&sourceButton(1)).contains(nothingFound));
    ASSERT_TRUE(tickUntil([&] { return processor().getTrackChildToken(1) != child; }, 30000));
    window->tick();
    EXPECT_FALSE(sourceButton(1).getTooltip().contains(nothingFound));
}

TEST_F(SourcesFixture, OnlyOneSampleFileDroppedOnASampleTrackLoadsAndABrokenOneLeavesTheOldSample)
{
    const auto first = writeTestSample("drop-first");
    open(ProjectSpec::instrumentThenSampleTrack(first));
    ASSERT_TRUE(tickUntil([&] { return processor().getSampleName(1).isNotEmpty(); }));
    const auto firstName = processor().getSampleName(1);
    // Aims at a step button in the middle of the row, so the drop has to be accepted over a child
    // component and not only on bare row background.
    const auto rowCentre = [&](int track)
    { return centreInWindow(*findById<juce::Component>(editor(), trackId(track, "step-20"))); };

    TemporaryFolder temporary;
    const auto text = temporary.folder.getChildFile("notes.txt");
    ASSERT_TRUE(text.replaceWithText("no sound"));
    // The upper-case extension checks that the file type is recognised whatever its case.
    const auto upper = temporary.folder.getChildFile("LOUD TAKE.WAV");
    ASSERT_TRUE(writeTestSample("drop-upper", 8820).copyFileTo(upper));

    // The three refused drops must leave this count alone; the accepted one adds exactly one
    // entry, and the broken file at the end adds none.
    const auto entries = historyEntries(processor());
    EXPECT_FALSE(input->dropFiles(rowCentre(1), {text.getFullPathName()})) << "a text file";
    EXPECT_FALSE(input->dropFiles(rowCentre(0), {upper.getFullPathName()})) << "an instrument track";
    EXPECT_FALSE(input->dropFiles(rowCentre(1), {upper.getFullPathName(), first.getFullPathName()}))
        << "two files";
    runMessageLoopUntilPostedMarkerRuns();
    EXPECT_FALSE(processor().isTrackSampleLoading(1));

    ASSERT_TRUE(input->dropFiles(rowCentre(1), {upper.getFullPathName()}));
    // The name alone could change while the load is still going, and the loading flag alone is
    // false before it starts, so the wait asks for both.
    ASSERT_TRUE(tickUntil([&] { return processor().getSampleName(1) != firstName && !processor().isTrackSampleLoading(1); }));
    EXPECT_TRUE(processor().getSampleName(1).containsIgnoreCase("LOUD TAKE"));
    EXPECT_EQ(sourceText(1), processor().getSampleName(1).toUpperCase());
    EXPECT_EQ(historyEntries(processor()), entries + 1);

    // Cut short: the decoder's message shows, and the sample stays.
    const auto loaded = processor().getSampleName(1);
    const auto broken = temporary.folder.getChildFile("broken.wav");
    juce::MemoryBlock bytes;
    ASSERT_TRUE(upper.loadFileAsData(bytes));
    // Thirty bytes are fewer than the 44 that a plain PCM WAV header takes, so the file has the
    // right name and beginning but no sound. The drop is still accepted, and the failure comes
    // only from the decoder.
    ASSERT_TRUE(broken.replaceWithData(bytes.getData(), 30));
    ASSERT_TRUE(input->dropFiles(rowCentre(1), {broken.getFullPathName()}));
    ASSERT_TRUE(tickUntil([&] { return processor().getTrackSampleLoadMessage(1).isNotEmpty(); }));
    const auto message = processor().getTrackSampleLoadMessage(1);
    window->tick();
    // The button shows the failure in place of the sample's name, while the processor still
    // reports the sample loaded before. Nothing changed in the project, so the history has no new
    // entry.
    EXPECT_EQ(sourceText(1), message.toUpperCase());
    EXPECT_EQ(processor().getSampleName(1), loaded);
    EXPECT_EQ(historyEntries(processor()), entries + 1);
}

TEST_F(SourcesFixture, NextStepsInNaturalOrderAndAStepWhileOneIsPendingDoesNothing)
{
    TemporaryFolder takes;
    // Sorted as plain text, "take 9" would come last, after 1, 10 and 11, and have no next file
    // before the end. Only an order that compares the numbers puts 10 after 9.
    for (const auto* name : {"take 1.wav", "take 9.wav", "take 10.wav", "take 11.wav"})
        ASSERT_TRUE(writeTestSample("takes-source").copyFileTo(takes.folder.getChildFile(name)));
    open(ProjectSpec::instrumentThenSampleTrack(takes.folder.getChildFile("take 9.wav")));
    auto& next = *findById<juce::Button>(editor(), trackId(1, "sample-next"));
    ASSERT_TRUE(tickUntil([&] { return next.isEnabled() && next.isShowing(); }));

    auto* row = editor().sessionForTrack(1)->row.get();
    // The message loop does not run between the click and the two direct calls, so they arrive
    // while the first step is pending. Had they been queued, the track would move on from take 10
    // once it had landed, for example back to take 9.
    input->click(centreInWindow(next));
    row->onSampleFolderStep(-1); // the step is pending: this does nothing
    row->onSampleFolderStep(1);
    ASSERT_TRUE(tickUntil([&] { return processor().getSampleName(1).startsWith("take 10"); }));
    // A step left waiting would start at the refresh after the landed one's posted work.
    runMessageLoopUntilPostedMarkerRuns();
    window->tick();
    runMessageLoopUntilPostedMarkerRuns();
    EXPECT_TRUE(processor().getSampleName(1).startsWith("take 10")) << processor().getSampleName(1);
    EXPECT_FALSE(processor().isTrackSampleLoading(1));

    // The instrument track has no folder to step through.
    editor().sessionForTrack(0)->row->onSampleFolderStep(1);
    // A step on a track without a sample has to be ignored quietly: no load starts.
    EXPECT_FALSE(processor().isTrackSampleLoading(0));
}
