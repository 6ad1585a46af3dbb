// The recorders in the editor: REC and SKIP as the user clicks them, live and step recording of MIDI that
// the processor's block loop is fed while a host transport plays (the editor's refresh tick runs between
// blocks, as its timer does), one undo step per live take, and keys entered into held or selected steps.
#include "editor/frame/PluginEditorTestAccess.h"
#include "editor/harness/ComponentSearch.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <editor/menus/MenuPanel.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>
#include <support/MidiEvents.h>
#include <support/ProcessorBlockTestSupport.h>
#include <support/StepMaskBuilders.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using namespace velkora;
using namespace velkora::editortest;
using velkora::fixtures::maskOf;

namespace
{
// At 150 BPM a beat is 17640 samples, so a sixteenth step is a whole 4410 samples.
constexpr double tempo = 150.0;
constexpr int stepFrames = 4410;
// A step of 4410 samples is not a whole number of blocks, so step starts fall inside blocks and
// the recorded timing has to come from the event's offset, not from the block's start.
constexpr int blockSize = 512;

// The frame counts from the start of the run() call that gets the event, not from the start of the
// transport.
Event noteOn(std::int64_t frame, int key, int velocity = 100)
{
    return {static_cast<int>(frame), {0x90, key, velocity}};
}
Event noteOff(std::int64_t frame, int key)
{
    return {static_cast<int>(frame), {0x80, key, 0}};
}
// Controller 64 is the sustain pedal in MIDI, and 127 means fully down.
Event sustainPress(std::int64_t frame)
{
    return {static_cast<int>(frame), {0xB0, 64, 127}};
}

// Drives a real editor and processor block by block. A test calls open() first, since the
// accessors dereference the window without a check, then arms a recorder and feeds keys through
// run(), which also ticks the editor.
class EditorRecorderFixture : public testing::Test
{
protected:
    void open(const ProjectSpec& project = ProjectSpec::withInstrumentTracks(1))
    {
        window = std::make_unique<EditorWindow>(project);
        playHead.bpm = tempo;
        playHead.playing = false;
        // The processor gets the address of a fixture member, so the play head has to be detached
        // before the window goes.
        processor().setPlayHead(&playHead);
        input = std::make_unique<SyntheticInput>(editor());
    }
    // The order matters: the input refers to the editor, so it goes first. A reopened editor has
    // to be reported to its processor before it is deleted, and the processor lives in the window,
    // which therefore goes last.
    ~EditorRecorderFixture() override
    {
        input.reset();
        if (reopened != nullptr)
        {
            window->processor().editorBeingDeleted(reopened.get());
            reopened.reset();
        }
        // The window is null here if open() was not called or the test already tore it down, as
        // the loop over edits does.
        if (window != nullptr)
            window->processor().setPlayHead(nullptr);
        window.reset();
    }

    // The editor on the project, its first track selected with a pattern of 16 steps, live recording armed.
    void openArmedForLiveRecording(const ProjectSpec& project = ProjectSpec::withInstrumentTracks(1))
    {
        open(project);
        // An ASSERT in this helper leaves only the helper, not the test that called it. The track
        // has to be selected before the click, because REC is disabled without a selection or a
        // recorder.
        ASSERT_TRUE(processor().setPatternLength(0, 16));
        editor().selectTrack(0);
        tick();
        clickRecord();
    }

    // Once a test has reopened the editor, all helpers act on that one. The window's own editor is
    // closed by then.
    PluginEditor& editor() { return reopened != nullptr ? *reopened : window->editor(); }
    PluginProcessor& processor() { return window->processor(); }
    DerevovadTrackComponent& row(int track) { return *editor().sessionForTrack(track)->row; }
    RecordButton& recordButton() { return *findById<RecordButton>(editor(), "editor-record"); }
    juce::Button& skipButton() { return *findById<juce::Button>(editor(), "editor-record-skip"); }
    std::size_t entryCount() { return processor().getHistory().census().entryIds.size(); }
    // The window does not know the reopened editor, so that one's timer callback is called
    // directly through the Timer base.
    void tick()
    {
        if (reopened != nullptr)
            static_cast<juce::Timer&>(*reopened).timerCallback();
        else
            window->tick();
    }

    // The keys are held only around the click: Alt reaches the step recorder, no key the live one.
    // They are let go again so that later clicks are plain.
    void clickRecord(juce::ModifierKeys keys = {})
    {
        input->holdKeys(keys);
        input->click(centreInWindow(recordButton()));
        input->holdKeys({});
        input->wait(600); // no double-click
    }
    void clickSkip()
    {
        input->click(centreInWindow(skipButton()));
        input->wait(600);
    }

    // Runs the block loop over `frames` samples with the host's events at frames counted from now; the
    // host's position moves only while it plays. The editor ticks after every block.
    void run(std::int64_t frames, std::vector<Event> events = {})
    {
        // The sort keeps no order between events on the same frame, so give events whose order
        // matters different frames.
        std::sort(events.begin(), events.end(),
                  [](const Event& a, const Event& b) { return a.position < b.position; });
        juce::AudioBuffer<float> buffer(2, blockSize);
        for (std::int64_t done = 0; done < frames;)
        {
            // The last block is shorter if the frames do not divide evenly: 4 steps are 17640
            // frames, which makes 34 full blocks and one of 232.
            const int n = static_cast<int>(std::min<std::int64_t>(blockSize, frames - done));
            juce::MidiBuffer midi;
            // The range is half open, so an event on a block border is delivered once, in the
            // later block. A key at frame 4440 goes into the block starting at 4096 with offset
            // 344. Events at or past the end of the run are not delivered at all.
            for (const auto& event : events)
                if (event.position >= done && event.position < done + n)
                {
                    std::vector<juce::uint8> bytes(event.bytes.begin(), event.bytes.end());
                    midi.addEvent(bytes.data(), static_cast<int>(bytes.size()),
                                  static_cast<int>(event.position - done));
                }
            buffer.setSize(2, n, false, false, true);
            processor().processBlock(buffer, midi);
            // Moved on only after the block, so the processor sees the position of the block's
            // first sample.
            if (playHead.playing)
                playHead.frame += n;
            done += n;
            // A tick per block makes tick counts predictable: running 20 blocks is 20 refreshes,
            // which the hold-off and blink tests rely on.
            tick();
        }
    }
    // Starts the host's transport at its beginning (step 0 at frame 0) or where it stopped.
    void startTransport(bool fromTheStart = true)
    {
        // Passing false resumes from the frame where the last playing block ended, since run()
        // leaves the position alone while the transport is stopped.
        playHead.playing = true;
        if (fromTheStart)
            playHead.frame = 0;
    }

    // Empty when the step has no length of its own, which is how the tests tell "no length
    // recorded" from a recorded one. A length of 10000 is one step.
    std::optional<std::uint32_t> lengthOf(int track, int step)
    {
        return processor().copyStepModel(track)->stepLengthOverride(step);
    }
    // The effective note is what the step would play, so it also has a value for a step nothing
    // was recorded into. Check the enabled steps to see whether a key landed there.
    std::uint32_t noteOf(int track, int step)
    {
        return processor().copyStepModel(track)->effectiveNote(step);
    }
    std::uint32_t velocityOf(int track, int step)
    {
        return processor().copyStepModel(track)->effectiveVelocity(step);
    }

    // Declared before the window, so it is destroyed after it.
    TestPlayHead playHead;
    std::unique_ptr<EditorWindow> window;
    // Set only by the test that closes the window's editor and creates another on the same
    // processor.
    std::unique_ptr<PluginEditor> reopened;
    std::unique_ptr<SyntheticInput> input;
};

// ---- Live recording ----

TEST_F(EditorRecorderFixture, LiveKeysSetNoteVelocityAndALengthFromHowLongTheyWereHeld)
{
    open();
    ASSERT_TRUE(processor().setPatternLength(0, 16));
    editor().selectTrack(0);
    tick();
    clickRecord();
    // Two numberings are in use. The editor's recorder mode is 0 off, 1 live and 2 step. The
    // button's mode is 1 armed, 2 recording live and 3 step recording.
    ASSERT_EQ(editor().getRecorderMode(), 1);
    EXPECT_EQ(processor().getRecordingTrack(), 0);
    EXPECT_EQ(recordButton().getMode(), 1) << "armed, waiting for the sequencer";
    EXPECT_TRUE(row(0).isLiveRecording());

    startTransport();
    const std::int64_t late = 30; // a little after each step's start: the nearest slot is that step
    // Long enough for the last release at 206 steps plus 30 samples, with nearly four blocks after
    // it for the editor to read it.
    run(6 * stepFrames + 200 * stepFrames + 4 * blockSize,
        {noteOn(stepFrames + late, 60, 100), noteOff(2 * stepFrames + late, 60),           // one step
         noteOn(3 * stepFrames + late, 62, 90), noteOff(3 * stepFrames + late + 6615, 62), // 1.5 steps
         noteOn(6 * stepFrames + late, 64, 80), noteOff(206 * stepFrames + late, 64)});    // 200 steps
    EXPECT_EQ(recordButton().getMode(), 2) << "recording while the sequencer plays";

    // The third key is held over many passes of the 16 steps, yet only the step where it was
    // pressed is switched on.
    EXPECT_EQ(processor().getEnabledSteps(0), maskOf({1, 3, 6}));
    struct Expected
    {
        int step, note, velocity;
        std::uint32_t length;
    };
    // 6615 of 4410 samples are 1.5 steps, so 15000. The key held for 200 steps would be 2000000
    // but is limited to 128 steps, 1280000.
    for (const auto& e :
         {Expected{1, 60, 100, 10000}, Expected{3, 62, 90, 15000}, Expected{6, 64, 80, 1280000}})
    {
        EXPECT_EQ(noteOf(0, e.step), static_cast<std::uint32_t>(e.note)) << e.step;
        EXPECT_EQ(velocityOf(0, e.step), static_cast<std::uint32_t>(e.velocity)) << e.step;
        EXPECT_EQ(lengthOf(0, e.step), e.length) << e.step;
    }
}

TEST_F(EditorRecorderFixture, OnASampleTrackLiveKeysSetNoteAndVelocityButNeverLength)
{
    ProjectSpec project;
    project.tracks = {TrackSpec{TrackSpec::Kind::sample, {}, writeTestSample("recorded")}};
    open(project);
    ASSERT_TRUE(processor().setPatternLength(0, 16));
    editor().selectTrack(0);
    tick();
    clickRecord();
    startTransport();
    // Held for exactly one step, which on an instrument track records a length of 10000, so a
    // missing length here comes from the kind of track.
    run(4 * stepFrames, {noteOn(stepFrames + 30, 67, 90), noteOff(2 * stepFrames + 30, 67)});
    EXPECT_EQ(recordButton().getMode(), 2) << "the sample track's own run decides";

    EXPECT_EQ(processor().getEnabledSteps(0), maskOf({1}));
    EXPECT_EQ(noteOf(0, 1), 67u);
    EXPECT_EQ(velocityOf(0, 1), 90u);
    EXPECT_FALSE(lengthOf(0, 1).has_value());
}

TEST_F(EditorRecorderFixture, ANoteOnDeliveredTwiceIsRecordedOnce)
{
    open();
    editor().selectTrack(0);
    tick();
    // Built by hand and handed straight to the editor, because the same record has to arrive
    // twice. The fields must agree with each other: position 1.0 at 0.25 per step is step 4, as in
    // stepCount and stepIndex.
    RecordedInputRecord record;
    record.kind = RecordedInputKind::noteOn;
    record.mode = RecordMode::live;
    record.note = 60;
    record.velocity = 100;
    record.timed = 1;
    record.position = 1.0;
    record.beatsPerStep = 0.25;
    record.pass = 1;
    record.stepCount = 4;
    record.stepIndex = 4;

    PluginEditorTestAccess::recordedNote(editor(), 0, false, record);
    ASSERT_EQ(noteOf(0, 4), 60u);
    // The note is changed in between as a marker. If the second delivery were recorded, it would
    // put 60 back over the 50.
    ASSERT_TRUE(processor().setStepParameter(0, StepParameterKind::note, maskOf({4}), 50));
    PluginEditorTestAccess::recordedNote(editor(), 0, false, record);
    EXPECT_EQ(noteOf(0, 4), 50u) << "the same slot of the same pass again";

    // Only the pass differs, which shows that the pass is part of what makes two records the same.
    auto nextPass = record;
    nextPass.pass = 2;
    PluginEditorTestAccess::recordedNote(editor(), 0, false, nextPass);
    EXPECT_EQ(noteOf(0, 4), 60u) << "the next pass plays the step again, and a key there is recorded";
}

TEST_F(EditorRecorderFixture, ATakeIsOneUndoStepThatWaitsForTheNoteOffsOfItsHeldKeys)
{
    openArmedForLiveRecording();
    // Both are taken with the recorder armed but no take begun, so the counts below measure the
    // takes alone.
    const auto before = entryCount();
    const int depthBefore = processor().getEditScopeState().depth;

    // Take 1: a half-step key, then a key still held when the transport stops at the end of block 30.
    startTransport();
    // Thirty blocks are 15360 frames, which ends the playing part about halfway between steps 3
    // and 4. The second key was pressed at 8850 and is still down.
    run(30 * blockSize, {noteOn(30, 60), noteOff(30 + stepFrames / 2, 60), noteOn(2 * stepFrames + 30, 62)});
    // The open scope gathers the take's edits, so the notes are already in the pattern while the
    // history has no new entry.
    EXPECT_TRUE(editor().isRecordingScopeOpen());
    EXPECT_EQ(entryCount(), before) << "the take is still being recorded";
    playHead.playing = false;
    run(2 * blockSize, {noteOff(blockSize, 62)}); // released after the stop: the engine forgot the key
    // Released 2205 samples after the press, half of 4410, so half of 10000.
    EXPECT_EQ(lengthOf(0, 0), 5000u);
    // Held from 30 samples after step 2 to the last playing block's end: 6510 of 4410 samples, 24 sixteenths.
    EXPECT_EQ(lengthOf(0, 2), 15000u) << "the note-off the engine queued when the pass ended";
    // Only two ticks have passed since the stop, fewer than the 15 of the hold-off.
    EXPECT_TRUE(editor().isRecordingScopeOpen()) << "held for the take's last note-offs";

    // Take 2 starts before the hold-off ran out: take 1 becomes its step, take 2 opens its own.
    startTransport(false);
    // Resumes at frame 15360, past the two steps of take 1, so the new key lands on a step of its
    // own.
    run(blockSize, {noteOn(10, 64)});
    EXPECT_EQ(entryCount(), before + 1);
    EXPECT_TRUE(editor().isRecordingScopeOpen());
    playHead.playing = false;
    // Twenty ticks outlast the hold-off of 15, so take 2 closes without another start to force it.
    run(20 * blockSize);
    EXPECT_FALSE(editor().isRecordingScopeOpen());
    EXPECT_EQ(entryCount(), before + 2);
    // Back at the starting depth, so each scope a take opened was also closed. One left open would
    // swallow later edits into the same undo step.
    EXPECT_EQ(processor().getEditScopeState().depth, depthBefore);

    const auto take2 = processor().getEnabledSteps(0);
    // Two steps from take 1 and one from take 2. Without the third, the undo below would prove
    // nothing.
    ASSERT_EQ(take2.count(), 3);
    ASSERT_TRUE(processor().stepHistory(-1));
    EXPECT_EQ(processor().getEnabledSteps(0), maskOf({0, 2})) << "take 2 was one step";
    ASSERT_TRUE(processor().stepHistory(-1));
    EXPECT_TRUE(processor().getEnabledSteps(0).isEmpty()) << "take 1, lengths included, was one step";
}

TEST_F(EditorRecorderFixture, StoppingTheRecorderKeepsTheTakeOpenForItsHoldOff)
{
    open();
    editor().selectTrack(0);
    tick();
    clickRecord();
    startTransport();
    // The key has no release in this run, so stopping the recorder has to end it.
    run(4 * blockSize, {noteOn(30, 60)});
    ASSERT_TRUE(editor().isRecordingScopeOpen());
    // Counted while the take is open, so the take itself is not in it yet.
    const auto before = entryCount();

    clickRecord(); // stops live recording
    EXPECT_EQ(editor().getRecorderMode(), 0);
    // The hold-off is counted in editor ticks and is the longest the take waits for late
    // note-offs.
    EXPECT_EQ(editor().getRecordingHoldoffTicks(), 15);
    EXPECT_TRUE(editor().isRecordingScopeOpen());
    // The engine ends the take with the held key's note-off and the take's end; the step closes at once.
    run(blockSize);
    // One tick is far fewer than 15, so it was the end of the take reported by the engine that
    // closed the scope, not the hold-off running out.
    EXPECT_FALSE(editor().isRecordingScopeOpen());
    EXPECT_EQ(entryCount(), before + 1);
    EXPECT_TRUE(lengthOf(0, 0).has_value()) << "the held key got its length in the take's step";
}

TEST_F(EditorRecorderFixture, UndoMidTakeMakesTheTakeItsStepFirstAndLeavesTheRecorderArmed)
{
    open();
    ASSERT_TRUE(processor().setPatternLength(0, 16));
    editor().selectTrack(0);
    tick();
    clickRecord();
    startTransport();
    run(4 * blockSize, {noteOn(30, 60)}); // still held
    ASSERT_TRUE(editor().isRecordingScopeOpen());
    const auto before = entryCount();
    // Remembered so that the undo can be shown to leave the flag as it was, whatever its value.
    const bool stepEntry = processor().stepEntryActive.load();

    // The real button is clicked, since the editor has to close its open take before the history
    // steps back.
    input->click(centreInWindow(*findById(editor(), "history-undo")));
    EXPECT_FALSE(editor().isRecordingScopeOpen());
    // The undone entry still counts, so one entry more together with an empty pattern means
    // committed and then undone. An undo without the commit would have gone back past the take to
    // an older edit.
    EXPECT_EQ(entryCount(), before + 1) << "the take was committed, then undone";
    EXPECT_TRUE(processor().getEnabledSteps(0).isEmpty());
    EXPECT_EQ(editor().getRecorderMode(), 1);
    EXPECT_EQ(processor().getRecordingTrack(), 0);
    EXPECT_EQ(processor().stepEntryActive.load(), stepEntry);

    // The key's release sets no length in the restored state.
    run(blockSize, {noteOff(10, 60)});
    // The key was pressed before the undo and its step no longer exists. A length written now
    // would be a new edit on top of the restored state.
    EXPECT_FALSE(lengthOf(0, 0).has_value());
    EXPECT_TRUE(processor().getEnabledSteps(0).isEmpty());
}

TEST_F(EditorRecorderFixture, AnEditMadeDuringATakeIsAnUndoStepOfItsOwnAndTheTakeGoesOnInAnother)
{
    // One way of editing during a take: edit makes the change and inForce tells whether it
    // currently holds, so the same function checks the edit, and later its undo.
    struct Case
    {
        const char* name;
        std::function<void()> edit;
        std::function<bool()> inForce;
    };
    // The lambdas look up the editor and the processor when they are called, so they still work
    // after the loop has replaced the window. One edit goes through a mouse click, the other
    // straight through the processor.
    const Case cases[] = {
        {"a step of the other track clicked on",
         [this] { input->click(centreInWindow(*findById(editor(), "track-02-step-05"))); },
         [this] { return processor().isStepEnabled(1, 4); }},
        {"a MOD knob turned", [this] { processor().setModulationSourceValue(0, 0.75f); },
         [this] { return processor().getModulationSourceValue(0) == 0.75f; }},
    };
    for (const auto& c : cases)
    {
        openArmedForLiveRecording(ProjectSpec::withInstrumentTracks(2));
        const auto before = entryCount();
        const int depthBefore = processor().getEditScopeState().depth;
        startTransport();
        // The key is released well before the run ends, yet the scope stays open, because the take
        // lasts as long as the transport plays and not as long as a key is held.
        run(4 * blockSize, {noteOn(30, 60), noteOff(300, 60)});
        ASSERT_TRUE(editor().isRecordingScopeOpen()) << c.name;

        c.edit();
        ASSERT_TRUE(c.inForce()) << c.name;
        ASSERT_EQ(processor().getRecordingTrack(), 0) << c.name;
        // Folding the edit into the take would give one entry, and leaving the take open around it
        // none. Two means the take was closed first and the edit stands alone.
        EXPECT_EQ(entryCount(), before + 2) << c.name << ": the take so far, then the edit";

        // The take goes on: a key at step 2, then the transport stops and the hold-off runs out.
        const std::int64_t stepTwo = 2 * stepFrames - 4 * blockSize + 30;
        // Events count from now and four blocks have already run, so step 2 at 8820 is 6772 frames
        // away, and 30 more for the key. The extra block lets the editor read it.
        run(stepTwo + blockSize, {noteOn(stepTwo, 62)});
        playHead.playing = false;
        run(20 * blockSize);
        ASSERT_FALSE(editor().isRecordingScopeOpen()) << c.name;
        EXPECT_EQ(processor().getEditScopeState().depth, depthBefore) << c.name;
        // The rest of the take is a third entry, not added to the first.
        EXPECT_EQ(entryCount(), before + 3) << c.name;
        ASSERT_EQ(processor().getEnabledSteps(0), maskOf({0, 2})) << c.name;

        // One undo at a time: the rest of the take, the edit, the start of the take.
        ASSERT_TRUE(processor().stepHistory(-1));
        // Step 2 is gone while the edit still holds, so the rest of the take did not carry the
        // edit with it.
        EXPECT_EQ(processor().getEnabledSteps(0), maskOf({0})) << c.name;
        EXPECT_TRUE(c.inForce()) << c.name;
        ASSERT_TRUE(processor().stepHistory(-1));
        EXPECT_EQ(processor().getEnabledSteps(0), maskOf({0})) << c.name;
        EXPECT_FALSE(c.inForce()) << c.name;
        ASSERT_TRUE(processor().stepHistory(-1));
        EXPECT_TRUE(processor().getEnabledSteps(0).isEmpty()) << c.name;

        // The next case opens a fresh window, so this one is taken down here in the destructor's
        // order: input, play head, window.
        input.reset();
        processor().setPlayHead(nullptr);
        window.reset();
    }
}

// ---- Step recording ----

TEST_F(EditorRecorderFixture, TheStepRecorderTakesTheFirstKeyOfEachChordAsItsOwnUndoStep)
{
    open();
    ASSERT_TRUE(processor().setPatternLength(0, 16));
    editor().selectTrack(0);
    tick();
    clickRecord(juce::ModifierKeys::altModifier);
    ASSERT_EQ(editor().getRecorderMode(), 2);
    EXPECT_EQ(recordButton().getMode(), 3);
    EXPECT_EQ(recordButton().captionText(), "STP");
    EXPECT_TRUE(skipButton().isVisible());
    EXPECT_EQ(editor().getStepRecorderCursor(), 0);
    EXPECT_EQ(row(0).getStepCursor(), 0);
    const auto before = entryCount();

    // The transport is stopped throughout, as step recording does not need it. All three keys
    // arrive in one block, and only the earliest one is recorded and moves the cursor.
    run(blockSize, {noteOn(10, 60, 100), noteOn(12, 64, 90), noteOn(14, 67, 80)});
    EXPECT_EQ(processor().getEnabledSteps(0), maskOf({0}));
    EXPECT_EQ(noteOf(0, 0), 60u);
    EXPECT_EQ(editor().getStepRecorderCursor(), 1);
    EXPECT_EQ(row(0).getStepCursor(), 1);
    EXPECT_EQ(entryCount(), before + 1);

    // Still held keys record nothing; after all are released the next chord records at step 1.
    run(blockSize, {noteOff(10, 64), noteOn(20, 66)});
    // Keys 60 and 67 of the first chord are still down, so 66 counts as part of that chord
    // although 64 was released.
    EXPECT_EQ(editor().getStepRecorderCursor(), 1);
    // The ignored key 66 has to be released too before a new chord can begin. The releases come on
    // earlier frames than the new keys, so one block is enough.
    run(blockSize, {noteOff(10, 60), noteOff(11, 67), noteOff(12, 66), noteOn(30, 62, 70), noteOn(31, 65)});
    EXPECT_EQ(processor().getEnabledSteps(0), maskOf({0, 1}));
    EXPECT_EQ(noteOf(0, 1), 62u);
    EXPECT_EQ(velocityOf(0, 1), 70u);
    EXPECT_EQ(editor().getStepRecorderCursor(), 2);
    EXPECT_EQ(entryCount(), before + 2) << "each recorded note is an undo step";
    // Each note is committed by itself, so no scope stays open between notes as it does for a live
    // take.
    EXPECT_FALSE(editor().isRecordingScopeOpen());
}

TEST_F(EditorRecorderFixture, RestsFromTheSustainPedalAndSkipMoveTheCursorWhichWrapsAtThePatternLength)
{
    open();
    ASSERT_TRUE(processor().setPatternLength(0, 16));
    editor().selectTrack(0);
    tick();
    EXPECT_FALSE(skipButton().isVisible());
    clickRecord(juce::ModifierKeys::altModifier);
    ASSERT_TRUE(skipButton().isVisible());

    run(blockSize, {sustainPress(5)});
    EXPECT_EQ(editor().getStepRecorderCursor(), 1) << "a sustain press is a rest";
    // The pedal already moved the cursor to 1, and 14 skips bring it to 15, the last of the 16
    // steps.
    for (int i = 0; i < 14; ++i)
        clickSkip();
    EXPECT_EQ(editor().getStepRecorderCursor(), 15);
    EXPECT_EQ(row(0).getStepCursor(), 15);

    // The note is recorded at the cursor first and the cursor moves afterwards, so step 15 gets it
    // and the wrap follows.
    run(blockSize, {noteOn(5, 72), noteOff(40, 72)});
    EXPECT_EQ(processor().getEnabledSteps(0), maskOf({15}));
    EXPECT_EQ(editor().getStepRecorderCursor(), 0) << "15 wraps to 0";
    clickSkip();
    EXPECT_EQ(editor().getStepRecorderCursor(), 1);
    EXPECT_TRUE(processor().getEnabledSteps(0) == maskOf({15})) << "a rest records nothing";

    clickRecord(); // a click stops the step recorder
    EXPECT_EQ(editor().getRecorderMode(), 0);
    EXPECT_FALSE(skipButton().isVisible());
    // -1 means that the row shows no cursor.
    EXPECT_EQ(row(0).getStepCursor(), -1);
}

TEST_F(EditorRecorderFixture, TheCursorStartsAtTheFocusStepElseAtTheShownPageAndTheRowFollowsIt)
{
    open();
    ASSERT_TRUE(processor().setPatternLength(0, 96));
    tick();
    // The step added last is the focus step: 5 and then 70 gives 70. The order of these two calls
    // is part of the test.
    editor().toggleStepInSelection(0, 5);
    editor().toggleStepInSelection(0, 70);
    tick();
    clickRecord(juce::ModifierKeys::altModifier);
    EXPECT_EQ(editor().getStepRecorderCursor(), 70) << "the focus step";
    // A page holds 32 steps, so step 70 is on page 2, which covers 64 to 95.
    EXPECT_EQ(row(0).getShownPage(), 2) << "the row turned to the cursor's page";
    clickRecord(juce::ModifierKeys::altModifier); // off

    editor().selectTrack(0);
    // Selecting the track above leaves no focus step to start from, so the page decides: page 1
    // begins at step 32.
    row(0).showPage(1, false);
    clickRecord(juce::ModifierKeys::altModifier);
    EXPECT_EQ(editor().getStepRecorderCursor(), 32) << "the first step of the shown page";
}

TEST_F(EditorRecorderFixture, InStepRecordingClicksAndDragsOnTheArmedTrackMoveTheCursorAndLeaveTheTriggers)
{
    open(ProjectSpec::withInstrumentTracks(2));
    ASSERT_TRUE(processor().setPatternLength(0, 32));
    // Switched on beforehand, so a click that still toggled would show up as the step going off.
    processor().setStepEnabled(0, 9, true);
    editor().selectTrack(0);
    tick();
    clickRecord(juce::ModifierKeys::altModifier);
    ASSERT_EQ(editor().getRecorderMode(), 2);
    const auto before = entryCount();

    // The ids count tracks and steps from 1 and the processor from 0, so this is step 9 of track
    // 0.
    input->click(centreInWindow(*findById(editor(), "track-01-step-10")));
    input->wait(600);
    EXPECT_EQ(editor().getStepRecorderCursor(), 9);
    EXPECT_EQ(row(0).getStepCursor(), 9);
    EXPECT_TRUE(processor().isStepEnabled(0, 9)) << "the trigger is not touched";

    // A drag moves the cursor to where it began, once, and paints nothing.
    input->drag(centreInWindow(*findById(editor(), "track-01-step-04")),
                centreInWindow(*findById(editor(), "track-01-step-07")), 6);
    input->wait(600);
    EXPECT_EQ(editor().getStepRecorderCursor(), 3);
    EXPECT_EQ(processor().getEnabledSteps(0), maskOf({9}));
    EXPECT_FALSE(editor().isStepBrushActive());
    // Moving the cursor is not an edit, so neither the click nor the drag leaves anything to undo.
    EXPECT_EQ(entryCount(), before);

    // A 32-step row has one page, so no click reaches step 40: it wraps to 8.
    editor().onStepClick(0, 40, StepClickAction::toggleTrigger);
    // 40 - 32 = 8, so the cursor stays within the pattern length.
    EXPECT_EQ(editor().getStepRecorderCursor(), 8);
    EXPECT_FALSE(processor().isStepEnabled(0, 40));

    // Another track's steps toggle as ever.
    input->click(centreInWindow(*findById(editor(), "track-02-step-03")));
    EXPECT_TRUE(processor().isStepEnabled(1, 2));
    EXPECT_EQ(editor().getStepRecorderCursor(), 8);
}

// ---- Arming ----

TEST_F(EditorRecorderFixture, ClicksHoldsAndTheMenuArmAsTheTableSays)
{
    open(ProjectSpec::withInstrumentTracks(2));
    // Checked before a track is selected. The button needs a target to arm, or a running recorder
    // to stop.
    EXPECT_FALSE(recordButton().isEnabled()) << "no track selected and no recorder";
    editor().selectTrack(1);
    tick();
    ASSERT_TRUE(recordButton().isEnabled());

    clickRecord();
    EXPECT_EQ(editor().getRecorderMode(), 1) << "off, click: live";
    EXPECT_EQ(processor().getRecordingTrack(), 1);
    EXPECT_EQ(processor().recordingMode.load(), RecordMode::live);

    // A hold of half a second: the button acts on its own timer, before the release.
    const auto position = centreInWindow(recordButton());
    input->press(position);
    ASSERT_TRUE(recordButton().isTimerRunning());
    // The input's wait moves the events' time on, and the button's timer callback is then called
    // by hand, so the test does not sleep for the hold.
    input->wait(RecordButton::holdMilliseconds);
    static_cast<juce::Timer&>(recordButton()).timerCallback();
    EXPECT_EQ(editor().getRecorderMode(), 2) << "live, hold: step";
    input->release(position);
    // Without this gap the next click could count as a double-click together with this press.
    input->wait(600);
    EXPECT_EQ(editor().getRecorderMode(), 2) << "the release of a hold does nothing more";
    EXPECT_EQ(processor().recordingMode.load(), RecordMode::step);

    // The menu ids work as switches: id 1 is for live recording and id 2 for step recording.
    // Choosing the one that runs stops it, choosing the other changes over without going through
    // off.
    editor().applyRecorderMenuResult(1);
    EXPECT_EQ(editor().getRecorderMode(), 1) << "step, menu id 1: live";
    editor().applyRecorderMenuResult(2);
    EXPECT_EQ(editor().getRecorderMode(), 2) << "live, menu id 2: step";
    clickRecord(juce::ModifierKeys::altModifier);
    EXPECT_EQ(editor().getRecorderMode(), 0) << "step, Alt-click: off";
    EXPECT_EQ(processor().getRecordingTrack(), -1);
    clickRecord(juce::ModifierKeys::altModifier);
    EXPECT_EQ(editor().getRecorderMode(), 2) << "off, Alt-click: step";
    editor().applyRecorderMenuResult(2);
    EXPECT_EQ(editor().getRecorderMode(), 0) << "step, menu id 2: off";
}

TEST_F(EditorRecorderFixture, TheRecMenuNamesWhatEachItemWouldDo)
{
    open();
    editor().selectTrack(0);
    tick();
    clickRecord();
    const auto position = centreInWindow(recordButton());
    // The callout takes the focus when it opens, so the editor gets focus and pointer first, as it
    // would have under a real mouse.
    focusAndPointAt(editor(), position);
    input->rightClick(position);
    // The menu opens from the message loop and not within the click, so the loop has to run until
    // it shows.
    ASSERT_TRUE(runMessageLoopUntil([] { return findShownCallout() != nullptr; }, messageLoopEventTimeoutMs));
    auto* panel = findById<MenuPanel>(*findShownCallout(), "velkora-menu-panel");
    ASSERT_NE(panel, nullptr);
    // Live recording is running, so its row offers to stop while the step row offers to start.
    // With another recorder state the same rows would read differently.
    EXPECT_EQ(panel->getNameForRow(0), "STOP RECORD");
    EXPECT_EQ(panel->getNameForRow(1), "START RECORD STEPS");
    // Command 2 belongs to the second row, as ids start at 1 and rows at 0.
    panel->finishWithCommand(2);
    ASSERT_TRUE(waitUntilNoCallout());
    EXPECT_EQ(editor().getRecorderMode(), 2);
}

TEST_F(EditorRecorderFixture, TheRecorderFollowsTheSelectionAndStopsWithoutATarget)
{
    open(ProjectSpec::withInstrumentTracks(3));
    editor().selectTrack(0);
    tick();
    clickRecord();
    editor().selectTrack(2);
    // The editor re-arms while it refreshes, so the processor's recording track is checked only
    // after a tick.
    tick();
    EXPECT_EQ(editor().getRecorderMode(), 1);
    EXPECT_EQ(processor().getRecordingTrack(), 2) << "re-armed on the selected track";
    EXPECT_TRUE(row(2).isLiveRecording());
    EXPECT_FALSE(row(0).isLiveRecording());

    // Removing the armed track leaves nothing to record into.
    ASSERT_TRUE(processor().removeTrack(2));
    // The track was removed on the processor, and the editor learns of it at its refresh.
    tick();
    EXPECT_EQ(editor().getRecorderMode(), 0);
    EXPECT_EQ(processor().getRecordingTrack(), -1);
    EXPECT_FALSE(recordButton().isEnabled()) << "the selection went with the track list";

    // A track list that changed under the recorder clears the selection: off.
    editor().selectTrack(1);
    tick();
    clickRecord(juce::ModifierKeys::altModifier);
    ASSERT_EQ(editor().getRecorderMode(), 2);
    // The armed track is not removed this time. Its index may now mean another track, so going on
    // with the old number could record into the wrong one.
    ASSERT_TRUE(processor().insertInstrumentTrack(0));
    tick();
    EXPECT_EQ(editor().getSelectedTrack(), -1);
    EXPECT_EQ(editor().getRecorderMode(), 0);
    EXPECT_EQ(processor().getRecordingTrack(), -1);
}

TEST_F(EditorRecorderFixture, TheBlinkRestartsWhenTheRecStateChanges)
{
    open();
    editor().selectTrack(0);
    tick();
    clickRecord();
    ASSERT_EQ(recordButton().getMode(), 1);
    run(5 * blockSize);
    // One tick per block, so five blocks while armed bring the phase to 5, a value that a missing
    // restart would carry on from.
    EXPECT_EQ(editor().getRecordBlinkPhase(), 5);
    startTransport();
    run(blockSize);
    EXPECT_EQ(recordButton().getMode(), 2);
    EXPECT_EQ(editor().getRecordBlinkPhase(), 0) << "restarted with the new state";
    EXPECT_TRUE(recordButton().isBlinkOn());
    // The phase starts at 0 and the REC light is on for phases 0 to 14, so this is the last lit
    // tick. The next block brings 15, the first dark one.
    run(14 * blockSize);
    EXPECT_EQ(editor().getRecordBlinkPhase(), 14);
    EXPECT_TRUE(recordButton().isBlinkOn());
    run(blockSize);
    EXPECT_FALSE(recordButton().isBlinkOn()) << "the second half of the 30 ticks is dark";
}

// ---- Keys into steps ----

TEST_F(EditorRecorderFixture, WithoutARecorderAKeySetsTheNoteOfTheSelectedStepsInOneUndoStep)
{
    open();
    ASSERT_TRUE(processor().setPatternLength(0, 16));
    editor().toggleStepInSelection(0, 3);
    editor().toggleStepInSelection(0, 7);
    // Taken after the selection, so the one new entry can only come from the key.
    const auto before = entryCount();
    run(blockSize, {noteOn(20, 64)});
    EXPECT_EQ(noteOf(0, 3), 64u);
    EXPECT_EQ(noteOf(0, 7), 64u);
    EXPECT_EQ(entryCount(), before + 1);
    EXPECT_TRUE(processor().getEnabledSteps(0).isEmpty()) << "selected steps keep their triggers";

    // While a recorder has the keys, they do not reach the selected steps: the step recorder, which
    // starts at the focus step, takes them.
    clickRecord(juce::ModifierKeys::altModifier);
    // Step 7 was selected after step 3, so it has the focus and the cursor starts there.
    ASSERT_EQ(editor().getStepRecorderCursor(), 7);
    run(blockSize, {noteOn(20, 50), noteOff(30, 50)});
    EXPECT_EQ(noteOf(0, 3), 64u);
    // Step 3 keeps 64, which shows the key was recorded at the cursor and not spread over the
    // selection again.
    EXPECT_EQ(noteOf(0, 7), 50u);
    EXPECT_EQ(processor().getEnabledSteps(0), maskOf({7}));
}

TEST_F(EditorRecorderFixture, AKeyPlayedWhileAStepIsHeldGoesIntoThatStepAndSwitchesItOn)
{
    open();
    ASSERT_TRUE(processor().setPatternLength(0, 32));
    tick();
    const auto position = centreInWindow(*findById(editor(), "track-01-step-11"));
    input->press(position);
    // Read before a tick has run. The audio side needs the flag as soon as the step is down, or a
    // key in the next block would not go to the held step.
    EXPECT_TRUE(processor().stepEntryActive.load()) << "published by the row's press";
    run(blockSize, {noteOn(20, 67)});
    EXPECT_EQ(noteOf(0, 10), 67u);
    EXPECT_TRUE(processor().isStepEnabled(0, 10));
    input->release(position);
    tick();
    EXPECT_FALSE(processor().stepEntryActive.load());
    // The key switched the step on during the press. A release that toggled like an ordinary click
    // would switch it off again.
    EXPECT_TRUE(processor().isStepEnabled(0, 10)) << "the release toggles nothing";

    // While live recording runs, a key onto a held step still goes there, and is not recorded live.
    editor().selectTrack(0);
    tick();
    clickRecord();
    startTransport();
    // Four blocks are 2048 frames, still inside step 0, so the coming key at 2068 would go to step
    // 0 if it were recorded live.
    run(4 * blockSize);
    const auto held = centreInWindow(*findById(editor(), "track-01-step-14"));
    input->press(held);
    run(blockSize, {noteOn(20, 70), noteOff(300, 70)});
    input->release(held);
    run(blockSize);
    EXPECT_EQ(noteOf(0, 13), 70u);
    // Step 0 is missing, so the key went only into the held step 13. Step 10 is left from the
    // first half.
    EXPECT_EQ(processor().getEnabledSteps(0), maskOf({10, 13}));
}

// ---- Opening and closing the editor ----

TEST_F(EditorRecorderFixture, ANotePlayedBeforeTheEditorOpenedIsNotRecorded)
{
    open();
    ASSERT_TRUE(processor().setPatternLength(0, 16));
    editor().selectTrack(0);
    tick();
    clickRecord();
    startTransport();
    // Recorded by the engine, but the editor closes before its refresh reads it.
    juce::AudioBuffer<float> buffer(2, blockSize);
    // Calls the processor directly instead of run(), because run() ticks the editor after the
    // block and that tick would already record the note.
    auto midi = bufferOf({noteOn(10, 60)});
    processor().processBlock(buffer, midi);
    // The input refers to the editor that is about to close, so it goes first.
    input.reset();
    window->closeEditor();

    // The caller owns the editor this returns. The fixture keeps it in reopened, so tick() and the
    // destructor handle it from here on.
    reopened.reset(dynamic_cast<PluginEditor*>(processor().createEditorIfNeeded()));
    ASSERT_NE(reopened, nullptr);
    tick();
    // The note was left over from before this editor existed. Recording it now would change the
    // pattern just by opening the window.
    EXPECT_TRUE(processor().getEnabledSteps(0).isEmpty());
}

TEST_F(EditorRecorderFixture, ClosingTheEditorMidTakeDisarmsAndGivesBackTheTakesScope)
{
    open();
    editor().selectTrack(0);
    tick();
    // Taken before arming, as the closed editor must leave the processor at this depth.
    const int depthBefore = processor().getEditScopeState().depth;
    clickRecord();
    startTransport();
    run(4 * blockSize, {noteOn(30, 60)});
    ASSERT_TRUE(editor().isRecordingScopeOpen());
    // The open take accounts for exactly one level.
    EXPECT_EQ(processor().getEditScopeState().depth, depthBefore + 1);

    input.reset();
    window->closeEditor();
    // The processor outlives its editor. A level left behind would keep later edits from becoming
    // undo steps, with no editor there to close it.
    EXPECT_EQ(processor().getEditScopeState().depth, depthBefore);
    EXPECT_EQ(processor().getRecordingTrack(), -1);
    EXPECT_EQ(processor().recordingMode.load(), RecordMode::off);
    // Both flags are published by the editor, so it has to clear them on closing, or the engine
    // would go on collecting keys that nothing reads.
    EXPECT_FALSE(processor().stepEntryActive.load());
}

} // namespace
