/*
 * Checks how MIDI input becomes queued records and how steps are muted when a live note has just
 * been played for them. A rig hands transport blocks one by one to a recorder, along with the
 * notes, loop points, step timeline and track state of that moment; the tests then drain the queue
 * and compare kinds, positions, passes and step numbers. The recorder carries state from block to
 * block, so a test must play its blocks in order and ask for the mute mask after playing the block
 * concerned. Positions are in beats, and slot n lies at n * 0.25.
 */
#include "engine/recording/MidiInputRecorder.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace velkora;

namespace
{
// 120 BPM at 48 kHz: 24000 samples per beat; sixteenth-note steps.
constexpr double sampleRate = 48000.0;
constexpr double bpm = 120.0;
// Worked out by hand from the two values above: 60 / 120 seconds per beat times 48000. It has to
// change together with them, or the note offsets no longer match the blocks.
constexpr double samplesPerBeat = 24000.0;
constexpr double sixteenth = 0.25;

// play() turns a velocity above 0 into a note-on and 0 into a note-off, so one list can hold
// presses and releases. samplePosition counts from the start of the block.
struct Note
{
    int samplePosition;
    int note;
    int velocity; // 0 sends a note-off
};

// Sets only the length. The tests rely on the other defaults giving forward playback, where slot n
// plays step n modulo length: with 16 steps, slot 21 plays step 5.
OrderTimeline forwardTimeline(int length)
{
    OrderTimeline timeline;
    timeline.current.length = static_cast<std::uint16_t>(length);
    return timeline;
}

StepMask allSteps()
{
    return invertStepMask(StepMask{});
}

// Plays blocks of a running (or stopped) transport into one recorder.
struct RecorderRig
{
    MidiInputRecorder recorder;
    OrderTimeline timeline = forwardTimeline(16);
    // The output delay below moves a note's recorded position only on a sample track.
    bool sampleTrack = false;
    // Raising this between two blocks makes the recorder drop its timing history.
    std::uint32_t renderResetCount = 0;
    int outputDelaySamples = 0;
    bool nonRealtime = false;
    std::optional<std::pair<double, double>> loop;
    double beatsPerStep = sixteenth;

    // Builds one block with a valid position. startedHere marks a transport start or a jump, so
    // loop wraps set it too; startCount comes back in the records as restartCount.
    static BlockSegment segment(double ppq, int samples, bool playing = true, bool startedHere = false,
                                std::uint32_t startCount = 1)
    {
        BlockSegment s;
        s.sampleRate = sampleRate;
        s.bpm = bpm;
        s.ppq = ppq;
        s.numSamples = samples;
        s.ppqValid = 1;
        s.playing = playing ? 1 : 0;
        s.startedHere = startedHere ? 1 : 0;
        s.startCount = startCount;
        return s;
    }

    juce::Optional<juce::AudioPlayHead::PositionInfo> position() const
    {
        juce::AudioPlayHead::PositionInfo info;
        if (loop.has_value())
        {
            info.setIsLooping(true);
            info.setLoopPoints(juce::AudioPlayHead::LoopPoints{loop->first, loop->second});
        }
        return info;
    }

    void play(const BlockSegment& s, const std::vector<Note>& notes = {})
    {
        juce::MidiBuffer midi;
        for (const auto& n : notes)
            midi.addEvent(n.velocity > 0
                              ? juce::MidiMessage::noteOn(1, n.note, static_cast<juce::uint8>(n.velocity))
                              : juce::MidiMessage::noteOff(1, n.note),
                          n.samplePosition);
        playMidi(s, midi);
    }

    void playMidi(const BlockSegment& s, const juce::MidiBuffer& midi)
    {
        recorder.recordMidiInput(midi, s, position(), beatsPerStep, timeline,
                                 {sampleTrack, renderResetCount, outputDelaySamples, nonRealtime});
    }

    // Starts with every step set, so a step missing from the result was taken out by the recorder.
    // Call it after play() with the same segment, because a note can mute a slot in its own block.
    StepMask suppress(const BlockSegment& s)
    {
        auto mask = allSteps();
        return recorder.suppressRecordedSteps(mask, s, beatsPerStep, timeline);
    }

    // Reading empties the queue, so a second call returns just what arrived since. The vector
    // starts at full capacity to give the recorder room to write, then shrinks to the count it
    // reports.
    std::vector<RecordedInputRecord> drain()
    {
        std::vector<RecordedInputRecord> records(MidiInputRecorder::queueCapacity);
        records.resize(static_cast<size_t>(
            recorder.readRecordedEvents(records.data(), static_cast<int>(records.size()))));
        return records;
    }
};

// Adding 0.5 before the cast rounds to the nearest sample: 0.15 beats still gives 3600 if the
// product comes out a hair below it. This works for offsets of zero or more, since the cast cuts
// towards zero.
int offsetOf(double beatsIntoBlock)
{
    return static_cast<int>(beatsIntoBlock * samplesPerBeat + 0.5);
}
} // namespace

// The slot is the position divided by 0.25, rounded: 1.1 gives 4.4, so slot 4, and 1.15 gives 4.6,
// so slot 5. Some cases put the note and its slot in different blocks, as the block borders must
// not affect the choice.
TEST(MidiInputRecorderTest, LiveNotesLandOnTheNearestSlotAcrossBlocks)
{
    struct Case
    {
        const char* name;
        double notePpq;
        std::int64_t stepCount;
    };
    const Case cases[] = {
        {"on the slot", 1.0, 4},
        {"0.1 beat late stays", 1.1, 4},
        {"0.15 beat late moves on", 1.15, 5},
        {"just before the slot", 1.24, 5},
        {"in the second block", 1.3, 5},
        {"first half of slot 6 in the second block", 1.55, 6},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecorderRig rig;
        rig.recorder.setRecordArmed(RecordMode::live);
        // Two blocks of 0.2 beats: [1.0, 1.2) and [1.2, 1.4), plus [1.4, 1.6).
        const double starts[] = {1.0, 1.2, 1.4};
        for (const double start : starts)
        {
            std::vector<Note> notes;
            if (c.notePpq >= start && c.notePpq < start + 0.2)
                notes.push_back({offsetOf(c.notePpq - start), 60, 100});
            rig.play(RecorderRig::segment(start, 4800, true, start == 1.0), notes);
        }
        const auto records = rig.drain();
        ASSERT_EQ(records.size(), 1u);
        const auto& r = records[0];
        EXPECT_EQ(r.kind, RecordedInputKind::noteOn);
        EXPECT_EQ(r.mode, RecordMode::live);
        EXPECT_EQ(r.note, 60);
        EXPECT_EQ(r.velocity, 100);
        EXPECT_EQ(r.timed, 1);
        // The record keeps the played time and is not pulled to the slot. The tolerance covers
        // rounding to whole samples, at most about 0.00002 beats.
        EXPECT_NEAR(r.position, c.notePpq, 1e-4);
        EXPECT_EQ(r.beatsPerStep, sixteenth);
        EXPECT_EQ(r.pass, 1);
        EXPECT_EQ(r.restartCount, 1);
        EXPECT_EQ(r.stepCount, c.stepCount);
        EXPECT_EQ(r.stepIndex, c.stepCount % 16);
    }
}

// An early note is played before its slot arrives. On an instrument track the recorder then takes
// that step out of the mask, but only in the block that holds the slot; on a sample track the step
// stays in.
TEST(MidiInputRecorderTest, EarlyNoteSilencesItsStepOnlyWhereItsSlotFallsOnInstrumentTracks)
{
    for (const bool sampleTrack : {false, true})
    {
        SCOPED_TRACE(sampleTrack ? "sample track" : "instrument track");
        RecorderRig rig;
        rig.sampleTrack = sampleTrack;
        rig.recorder.setRecordArmed(RecordMode::live);

        // The note at 1.15 belongs to slot 5 (1.25), which starts in the next block.
        auto first = RecorderRig::segment(1.0, 4800, true, true);
        rig.play(first, {{offsetOf(0.15), 62, 90}});
        EXPECT_TRUE(rig.suppress(first).contains(5));

        auto second = RecorderRig::segment(1.2, 4800);
        rig.play(second);
        const auto mask = rig.suppress(second);
        // Slot 5 at 1.25 lies in this block, 1.2 to 1.4, so the result depends on the track type.
        // The neighbouring steps must stay in for both.
        EXPECT_EQ(mask.contains(5), sampleTrack);
        EXPECT_TRUE(mask.contains(4));
        EXPECT_TRUE(mask.contains(6));

        // Once the slot has passed, the step plays again.
        auto third = RecorderRig::segment(1.4, 4800);
        rig.play(third);
        EXPECT_TRUE(rig.suppress(third).contains(5));
        // Slot 21 at beat 5.25 is step 5 again, 21 modulo 16. The mute belongs to one slot, not to
        // the step for good.
        auto nextPass = RecorderRig::segment(5.2, 4800);
        rig.play(nextPass);
        EXPECT_TRUE(rig.suppress(nextPass).contains(5));
    }
}

// The mask has one entry per step and cannot tell two slots of the same step apart. If a block
// holds the muted slot and a later one of that step, the step stays in, or the later slot would be
// lost.
TEST(MidiInputRecorderTest, SecondVisitOfTheSameStepInOneBlockStillPlays)
{
    // A pattern of one step: every slot plays step 0. The note at 0.2 belongs to slot 1 (0.25).
    struct Case
    {
        const char* name;
        int blockSamples;
        bool stepPlays;
    };
    const Case cases[] = {
        {"block holds slots 1 and 2", 12000, true},
        {"block holds slot 1 only", 4800, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecorderRig rig;
        rig.timeline = forwardTimeline(1);
        rig.recorder.setRecordArmed(RecordMode::live);
        rig.play(RecorderRig::segment(0.0, 6000, true, true), {{offsetOf(0.2), 60, 100}});
        // 12000 samples are half a beat, 0.25 to 0.75, with slots at 0.25 and 0.5. 4800 samples
        // end at 0.45, before the second slot.
        auto block = RecorderRig::segment(0.25, c.blockSamples);
        rig.play(block);
        EXPECT_EQ(rig.suppress(block).contains(0), c.stepPlays);
    }
}

// Step mode records carry no position. Controller 64 gives a rest only when it goes from up to
// down, with values from 64 counting as down, so 127, 100, 0, 64 make two presses.
TEST(MidiInputRecorderTest, StepModeQueuesUntimedNotesAndOneRestPerPedalPress)
{
    RecorderRig rig;
    rig.recorder.setRecordArmed(RecordMode::step);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(3, 64, static_cast<juce::uint8>(70)), 10);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 64, 127), 20);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 64, 100), 30); // still held: no second rest
    midi.addEvent(juce::MidiMessage::noteOff(3, 64), 40);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 64, 0), 50);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 64, 64), 60);
    // Like the repeated press at 30 and the pedal release at 50, this event leaves no record, so
    // seven events give four records.
    midi.addEvent(juce::MidiMessage::noteOff(3, 65), 70); // never held
    // The transport need not play for the step recorder.
    rig.playMidi(RecorderRig::segment(0.0, 512, false), midi);

    const auto records = rig.drain();
    const RecordedInputKind expected[] = {RecordedInputKind::noteOn, RecordedInputKind::sustainPress,
                                          RecordedInputKind::noteOff, RecordedInputKind::sustainPress};
    ASSERT_EQ(records.size(), std::size(expected));
    for (size_t i = 0; i < records.size(); ++i)
    {
        EXPECT_EQ(records[i].kind, expected[i]);
        EXPECT_EQ(records[i].mode, RecordMode::step);
        EXPECT_EQ(records[i].timed, 0);
        EXPECT_EQ(records[i].position, 0.0);
        EXPECT_EQ(records[i].stepIndex, -1);
        EXPECT_EQ(records[i].stepCount, 0);
    }
    EXPECT_EQ(records[0].note, 64);
    EXPECT_EQ(records[0].velocity, 70);
}

// An active gesture keeps note-ons out of the queue in both modes. The release arrives after the
// gesture has ended and must be dropped as well, or the queue would hold a note-off without its
// note-on.
TEST(MidiInputRecorderTest, NotesPlayedWhileAStepIsHeldAreNotRecorded)
{
    for (const auto mode : {RecordMode::live, RecordMode::step})
    {
        RecorderRig rig;
        rig.recorder.setRecordArmed(mode);
        rig.recorder.setStepGestureActive(true);
        rig.play(RecorderRig::segment(0.0, 4800, true, true), {{100, 60, 100}});
        rig.recorder.setStepGestureActive(false);
        rig.play(RecorderRig::segment(0.2, 4800), {{100, 60, 0}});
        EXPECT_TRUE(rig.drain().empty());
    }
}

// Each block lacks one thing a live note needs to be placed on the step grid: a running transport,
// a valid ppq, or a step length above zero.
TEST(MidiInputRecorderTest, LiveNotesNeedAPlayingTransport)
{
    RecorderRig rig;
    rig.recorder.setRecordArmed(RecordMode::live);
    rig.play(RecorderRig::segment(0.0, 512, false), {{10, 60, 100}});
    auto noPosition = RecorderRig::segment(0.0, 512);
    noPosition.ppqValid = 0;
    rig.play(noPosition, {{10, 61, 100}});
    rig.beatsPerStep = 0.0;
    rig.play(RecorderRig::segment(0.0, 512), {{10, 62, 100}});
    EXPECT_TRUE(rig.drain().empty());
}

// Notes still down when a take ends would have no end of their own, so the recorder releases them
// itself, timed at the end of the last played block. recordingEnded follows when the take is ended
// by a mode change or an offline render, but not when just the transport stops, as the track is
// still armed then.
TEST(MidiInputRecorderTest, EndOfALiveTakeReleasesHeldNotes)
{
    struct Case
    {
        const char* name;
        bool stopTransport;
        RecordMode nextMode;
        bool nonRealtime;
        std::vector<RecordedInputKind> kinds;
    };
    const Case cases[] = {
        {"transport stops",
         true,
         RecordMode::live,
         false,
         {RecordedInputKind::noteOff, RecordedInputKind::noteOff}},
        {"REC switched off",
         false,
         RecordMode::off,
         false,
         {RecordedInputKind::noteOff, RecordedInputKind::noteOff, RecordedInputKind::recordingEnded}},
        {"live to step",
         false,
         RecordMode::step,
         false,
         {RecordedInputKind::noteOff, RecordedInputKind::noteOff, RecordedInputKind::recordingEnded}},
        {"offline render",
         false,
         RecordMode::live,
         true,
         {RecordedInputKind::noteOff, RecordedInputKind::noteOff, RecordedInputKind::recordingEnded}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecorderRig rig;
        rig.recorder.setRecordArmed(RecordMode::live);
        // Three notes go down and 72 comes up again in the next block, which leaves 60 and 67 to
        // be released. The drain then clears what this part has queued.
        rig.play(RecorderRig::segment(2.0, 4800, true, true, 7),
                 {{100, 60, 100}, {200, 67, 100}, {300, 72, 100}});
        rig.play(RecorderRig::segment(2.2, 4800, true, false, 7), {{50, 72, 0}});
        rig.drain();

        rig.recorder.setRecordArmed(c.nextMode);
        rig.nonRealtime = c.nonRealtime;
        rig.play(RecorderRig::segment(2.4, 4800, !c.stopTransport, false, 7));

        const auto records = rig.drain();
        ASSERT_EQ(records.size(), c.kinds.size());
        for (size_t i = 0; i < records.size(); ++i)
        {
            EXPECT_EQ(records[i].kind, c.kinds[i]);
            EXPECT_EQ(records[i].mode, RecordMode::live);
            EXPECT_EQ(records[i].restartCount, 7);
            EXPECT_EQ(records[i].velocity, 0);
        }
        EXPECT_EQ(records[0].note, 60);
        EXPECT_EQ(records[1].note, 67);
        for (size_t i = 0; i < 2; ++i)
        {
            EXPECT_EQ(records[i].timed, 1);
            // The last block played live started at 2.2 and lasted 4800 / 24000 = 0.2 beats.
            EXPECT_DOUBLE_EQ(records[i].position, 2.4);
            EXPECT_EQ(records[i].pass, 1);
            EXPECT_EQ(records[i].stepIndex, -1);
        }
        if (records.size() == 3)
        {
            EXPECT_EQ(records[2].timed, 0);
            EXPECT_EQ(records[2].position, 0.0);
            EXPECT_EQ(records[2].pass, 0);
        }
        // Nothing is released twice.
        rig.play(RecorderRig::segment(2.6, 4800, false));
        EXPECT_TRUE(rig.drain().empty());
    }
}

// A wrap from loop end to loop start raises the pass, yet positions keep growing: beat 0.75 of the
// second round is recorded as 4.75, so a note held over the seam does not end before it began.
// stepCount follows the host instead, 0.75 / 0.25 = 3. The jump to 2.0 ends the pass, and
// positions follow the host's again.
TEST(MidiInputRecorderTest, HostLoopWrapContinuesThePassAndAJumpStartsANewOne)
{
    RecorderRig rig;
    rig.loop = std::make_pair(0.0, 4.0);
    rig.recorder.setRecordArmed(RecordMode::live);

    // Blocks of 0.5 beats from 3.0 to the loop end, then the host jumps back to the loop start.
    rig.play(RecorderRig::segment(3.0, 12000, true, true), {{offsetOf(0.25), 60, 100}});
    rig.play(RecorderRig::segment(3.5, 12000));
    // startedHere is set here just as at the real jump below, so the flag alone cannot tell a wrap
    // from a jump; the loop points and block positions have to.
    rig.play(RecorderRig::segment(0.0, 12000, true, true), {{offsetOf(0.5 - 0.5), 62, 100}});
    rig.play(RecorderRig::segment(0.5, 12000), {{offsetOf(0.25), 64, 100}});
    // A jump that is not a loop wrap.
    rig.play(RecorderRig::segment(2.0, 12000, true, true), {{offsetOf(0.25), 65, 100}});

    // The jump ends the pass: its held notes are released at the end of its last block, unrolled.
    const auto records = rig.drain();
    struct Expected
    {
        RecordedInputKind kind;
        int note;
        int pass;
        double position;
        std::int64_t stepCount;
    };
    const auto on = RecordedInputKind::noteOn;
    const auto off = RecordedInputKind::noteOff;
    // The last block before the jump ends at host beat 1.0, which unrolls to 5.0. Note 60 began in
    // pass 1 but is released in pass 2.
    const Expected expected[] = {{on, 60, 1, 3.25, 13}, {on, 62, 2, 4.0, 0},  {on, 64, 2, 4.75, 3},
                                 {off, 60, 2, 5.0, 0},  {off, 62, 2, 5.0, 0}, {off, 64, 2, 5.0, 0},
                                 {on, 65, 3, 2.25, 9}};
    ASSERT_EQ(records.size(), std::size(expected));
    for (size_t i = 0; i < records.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].kind, expected[i].kind);
        EXPECT_EQ(records[i].note, expected[i].note);
        EXPECT_EQ(records[i].pass, expected[i].pass);
        EXPECT_NEAR(records[i].position, expected[i].position, 1e-9);
        EXPECT_EQ(records[i].stepCount, expected[i].stepCount);
    }
}

// 3.95 / 0.25 is 15.8, so the nearest slot is 16, which the loop replaces with slot 0 of the next
// pass. 3.8 gives 15.2 and stays; 3.875 gives exactly 15.5 and stays too, so a tie at the seam
// goes to the earlier slot.
TEST(MidiInputRecorderTest, NotesNearTheLoopSeamGoToTheNearerSlot)
{
    struct Case
    {
        const char* name;
        double notePpq; // inside the block [3.5, 4.0) before the wrap
        int pass;
        std::int64_t stepCount;
    };
    const Case cases[] = {
        {"nearer the loop's first step", 3.95, 2, 0},
        {"nearer the last step", 3.8, 1, 15},
        {"halfway rounds back", 3.875, 1, 15},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecorderRig rig;
        rig.loop = std::make_pair(0.0, 4.0);
        rig.recorder.setRecordArmed(RecordMode::live);
        rig.play(RecorderRig::segment(3.0, 12000, true, true));
        auto last = RecorderRig::segment(3.5, 12000);
        rig.play(last, {{offsetOf(c.notePpq - 3.5), 60, 100}});
        EXPECT_TRUE(rig.suppress(last).contains(15));

        // After the wrap the moved note's step must not trigger again.
        auto wrapped = RecorderRig::segment(0.0, 12000, true, true);
        rig.play(wrapped);
        // Only the note that moved over the seam mutes step 0, so the mute has to survive the
        // wrap.
        EXPECT_EQ(rig.suppress(wrapped).contains(0), c.stepCount != 0);

        const auto records = rig.drain();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].pass, c.pass);
        EXPECT_EQ(records[0].stepCount, c.stepCount);
        EXPECT_EQ(records[0].stepIndex, c.stepCount);
        EXPECT_NEAR(records[0].position, c.notePpq, 1e-4);

        // The pass the note moved into is the one the wrap continues with.
        rig.play(RecorderRig::segment(0.5, 12000), {{offsetOf(0.25), 62, 100}});
        const auto after = rig.drain();
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0].pass, 2);
    }
}

// The note in block 4 is played at sample 4 * 512 + 200 = 2248, when the sound rendered at 1248 is
// heard, about beat 8.052. Divided by 0.25 that is 32.2, so slot 32 and step 32 modulo 16 = 0.
TEST(MidiInputRecorderTest, DelayedSampleTrackRecordsTheAudiblePosition)
{
    // 1000 samples of output delay; blocks of 512 from the transport's start at beat 8.
    RecorderRig rig;
    rig.sampleTrack = true;
    rig.recorder.setRecordArmed(RecordMode::live);
    rig.outputDelaySamples = 1000;

    const int blocks = 6;
    const int noteBlock = 4;
    for (int b = 0; b < blocks; ++b)
    {
        const double ppq = 8.0 + b * 512 / samplesPerBeat;
        std::vector<Note> notes;
        if (b == noteBlock)
            notes.push_back({200, 60, 100});
        rig.play(RecorderRig::segment(ppq, 512, true, b == 0, 3), notes);
    }
    const auto records = rig.drain();
    ASSERT_EQ(records.size(), 1u);
    const double audible = 8.0 + (noteBlock * 512 + 200 - 1000) / samplesPerBeat;
    EXPECT_NEAR(records[0].position, audible, 1e-12);
    EXPECT_EQ(records[0].stepCount, 32);
    EXPECT_EQ(records[0].stepIndex, 0);
    EXPECT_EQ(records[0].restartCount, 3);

    // The same note on an instrument track is placed where it is rendered.
    RecorderRig instrument;
    instrument.recorder.setRecordArmed(RecordMode::live);
    instrument.outputDelaySamples = 1000;
    for (int b = 0; b < blocks; ++b)
    {
        const double ppq = 8.0 + b * 512 / samplesPerBeat;
        std::vector<Note> notes;
        if (b == noteBlock)
            notes.push_back({200, 60, 100});
        instrument.play(RecorderRig::segment(ppq, 512, true, b == 0, 3), notes);
    }
    const auto rendered = instrument.drain();
    ASSERT_EQ(rendered.size(), 1u);
    EXPECT_NEAR(rendered[0].position, 8.0 + (noteBlock * 512 + 200) / samplesPerBeat, 1e-12);
}

// The rings are made only when a track is armed. A delayed sample track armed while the transport plays
// places its first notes, heard from before the arming, as one armed all along would.
TEST(MidiInputRecorderTest, ATrackArmedWhilePlayingPlacesNotesHeardBeforeTheArming)
{
    struct Case
    {
        const char* name;
        int armedFromBlock;
        int noteOffset; // in the block armed last
    };
    const Case cases[] = {
        {"heard two blocks before the arming", 4, 0},
        {"heard just before the arming", 4, 999},
        {"heard after the arming", 4, 1100 - 512},
        {"armed at the transport's start", 0, 200},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A rig armed late must give the same record as one armed from the start, down to equal
        // doubles. The recorder therefore has to know the transport from before the arming: block
        // 4 starts at sample 2048, and 2048 - 1000 = 1048 falls in block 2.
        auto playAll = [&](RecorderRig& rig, int armedFromBlock)
        {
            rig.sampleTrack = true;
            rig.outputDelaySamples = 1000;
            for (int b = 0; b < 7; ++b)
            {
                if (b == armedFromBlock)
                {
                    rig.recorder.setRecordArmed(RecordMode::live);
                    EXPECT_TRUE(rig.recorder.hasRings());
                }
                std::vector<Note> notes;
                // A track armed at block 0 still gets its note in block 4. In block 0 the heard
                // moment, 200 - 1000, would lie before the transport started.
                if (b == std::max(c.armedFromBlock, 4))
                    notes.push_back({c.noteOffset, 60, 100});
                rig.play(RecorderRig::segment(8.0 + b * 512 / samplesPerBeat, 512, true, b == 0, 3), notes);
            }
            return rig.drain();
        };
        RecorderRig late;
        EXPECT_FALSE(late.recorder.hasRings());
        const auto records = playAll(late, c.armedFromBlock);
        RecorderRig allAlong;
        const auto expected = playAll(allAlong, 0);
        ASSERT_EQ(records.size(), 1u);
        ASSERT_EQ(expected.size(), 1u);
        EXPECT_EQ(records[0].position, expected[0].position);
        EXPECT_EQ(records[0].stepCount, expected[0].stepCount);
        EXPECT_EQ(records[0].stepIndex, expected[0].stepIndex);
        EXPECT_EQ(records[0].pass, expected[0].pass);
        EXPECT_EQ(records[0].restartCount, expected[0].restartCount);
    }

    // Disarming keeps the rings, so the end of the take still reaches the queue.
    RecorderRig rig;
    rig.recorder.setRecordArmed(RecordMode::step);
    rig.play(RecorderRig::segment(0.0, 512));
    rig.recorder.setRecordArmed(RecordMode::off);
    rig.play(RecorderRig::segment(0.0, 512));
    EXPECT_TRUE(rig.recorder.hasRings());
    const auto ended = rig.drain();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].kind, RecordedInputKind::recordingEnded);
}

// With one beat of delay the heard moment lies a whole block back. Slot 3 was rendered there with
// 16 steps, so it is step 3; taken from the current order it would be 3 modulo 3 = 0.
TEST(MidiInputRecorderTest, DelayedNoteUsesTheStepThatWasAudible)
{
    // The pattern length changes between the audible and the rendered moment; the step history keeps
    // the step that was heard.
    RecorderRig rig;
    rig.sampleTrack = true;
    rig.recorder.setRecordArmed(RecordMode::live);
    rig.outputDelaySamples = 24000; // one beat
    rig.play(RecorderRig::segment(0.0, 24000, true, true));
    rig.timeline = forwardTimeline(3);
    rig.play(RecorderRig::segment(1.0, 24000), {{offsetOf(0.75), 60, 100}}); // heard at 0.75: slot 3

    const auto records = rig.drain();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NEAR(records[0].position, 0.75, 1e-12);
    EXPECT_EQ(records[0].stepCount, 3);
    EXPECT_EQ(records[0].stepIndex, 3);

    // Slot 5 was rendered under the new order: 5 mod 3.
    rig.play(RecorderRig::segment(2.0, 24000), {{offsetOf(0.25), 61, 100}}); // heard at 1.25
    const auto later = rig.drain();
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].stepCount, 5);
    EXPECT_EQ(later[0].stepIndex, 2);
}

// The audible state is that of the transport as heard at the end of the latest block, so start and
// stop both show up 1000 samples late.
TEST(MidiInputRecorderTest, AudibleRecordingFollowsTheDelayedTransport)
{
    RecorderRig rig;
    rig.sampleTrack = true;
    rig.recorder.setRecordArmed(RecordMode::live);
    rig.outputDelaySamples = 1000;
    std::vector<bool> audible;
    for (int b = 0; b < 4; ++b)
    {
        rig.play(RecorderRig::segment(b * 512 / samplesPerBeat, 512, true, b == 0, 9));
        audible.push_back(rig.recorder.isAudibleRecording());
    }
    // Playing starts at clock 0 and is heard from clock 1000, within the block ending at 1024.
    EXPECT_EQ(audible, (std::vector<bool>{false, true, true, true}));
    EXPECT_EQ(rig.recorder.getAudibleRestartCount(), 9);

    // The stop is rendered at sample 2048 and heard at 3048. This block ends at 2560, before that
    // moment, and the next one at 3072, after it.
    rig.play(RecorderRig::segment(4 * 512 / samplesPerBeat, 512, false));
    EXPECT_TRUE(rig.recorder.isAudibleRecording()); // the stop is not heard yet
    rig.play(RecorderRig::segment(0.0, 512, false));
    EXPECT_FALSE(rig.recorder.isAudibleRecording());

    // This rig is never armed and has no delay. The state follows the transport all the same, and
    // start and stop show in their own blocks.
    RecorderRig undelayed;
    undelayed.play(RecorderRig::segment(0.0, 512, true, true, 4));
    EXPECT_TRUE(undelayed.recorder.isAudibleRecording());
    EXPECT_EQ(undelayed.recorder.getAudibleRestartCount(), 4);
    undelayed.play(RecorderRig::segment(0.0, 512, false));
    EXPECT_FALSE(undelayed.recorder.isAudibleRecording());
}

// Before the reset 2048 samples are known, more than the delay of 1000, so the transport is
// audible. The block after it adds just 512, and looking back 1000 samples finds nothing: no
// audible recording and no place for the note.
TEST(MidiInputRecorderTest, RenderResetDiscardsTheTimingHistory)
{
    RecorderRig rig;
    rig.sampleTrack = true;
    rig.recorder.setRecordArmed(RecordMode::live);
    rig.outputDelaySamples = 1000;
    for (int b = 0; b < 4; ++b)
        rig.play(RecorderRig::segment(b * 512 / samplesPerBeat, 512, true, b == 0));
    EXPECT_TRUE(rig.recorder.isAudibleRecording());

    // After a reset, what was rendered before it is no longer known: a note heard then is not placed.
    ++rig.renderResetCount;
    rig.play(RecorderRig::segment(4 * 512 / samplesPerBeat, 512), {{0, 60, 100}});
    EXPECT_FALSE(rig.recorder.isAudibleRecording());
    EXPECT_TRUE(rig.drain().empty());
}

// 600 note-ons with their note-offs make 1200 events, of which the queue takes 511. Later ones are
// dropped, so the oldest records survive in order.
TEST(MidiInputRecorderTest, FullQueueDropsFurtherRecords)
{
    RecorderRig rig;
    rig.recorder.setRecordArmed(RecordMode::step);
    juce::MidiBuffer midi;
    for (int i = 0; i < 600; ++i)
    {
        midi.addEvent(juce::MidiMessage::noteOn(1, i % 128, static_cast<juce::uint8>(100)), i);
        midi.addEvent(juce::MidiMessage::noteOff(1, i % 128), i);
    }
    rig.playMidi(RecorderRig::segment(0.0, 1024, false), midi);

    std::vector<RecordedInputRecord> records(700);
    // A null target or a count of zero returns 0 and must leave the queue as it was: the reads
    // that follow still get 100 + 411 = 511 records, starting with the first.
    EXPECT_EQ(rig.recorder.readRecordedEvents(nullptr, 10), 0);
    EXPECT_EQ(rig.recorder.readRecordedEvents(records.data(), 0), 0);
    EXPECT_EQ(rig.recorder.readRecordedEvents(records.data(), 100), 100);
    EXPECT_EQ(rig.recorder.readRecordedEvents(records.data() + 100, 600), 411);
    for (int i = 0; i < 511; ++i)
    {
        EXPECT_EQ(records[static_cast<size_t>(i)].kind,
                  i % 2 == 0 ? RecordedInputKind::noteOn : RecordedInputKind::noteOff);
        // Two records belong to each pair and note numbers repeat after 128: record 510 is the
        // note-on of pair 255, note 127. Its note-off is the first event dropped.
        EXPECT_EQ(records[static_cast<size_t>(i)].note, (i / 2) % 128);
    }
    // Drained, the queue takes records again.
    rig.playMidi(RecorderRig::segment(0.0, 1024, false), midi);
    EXPECT_EQ(rig.recorder.readRecordedEvents(records.data(), 700), 511);
}

// The delay means that the host's next move is known by the time the note arrives. 3.95 / 0.25 =
// 15.8 rounds to the seam: after a wrap that is slot 0 of pass 2, playing on makes it slot 16, and
// after a stop no further slot comes, which leaves slot 15.
TEST(MidiInputRecorderTest, DelayedNoteAtTheLoopSeamFollowsWhatTheHostDidNext)
{
    // Sample track, loop 0..4, half a beat of output delay, blocks of half a beat. The note is heard at
    // 3.95, nearer to the loop's first step than to the last one, but rendered after the loop end.
    struct Case
    {
        const char* name;
        BlockSegment next; // the block after the one ending at the loop end, where the note is played
        int pass;
        std::int64_t stepCount;
    };
    const Case cases[] = {
        {"host wrapped to the loop start", RecorderRig::segment(0.0, 12000, true, true), 2, 0},
        {"host played on past the loop end", RecorderRig::segment(4.0, 12000), 1, 16},
        {"host stopped", RecorderRig::segment(4.0, 12000, false), 1, 15},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecorderRig rig;
        rig.sampleTrack = true;
        rig.loop = std::make_pair(0.0, 4.0);
        rig.recorder.setRecordArmed(RecordMode::live);
        rig.outputDelaySamples = 12000;
        for (const double ppq : {2.0, 2.5, 3.0, 3.5})
            rig.play(RecorderRig::segment(ppq, 12000, true, ppq == 2.0));
        // Played half a beat after 3.95, in the block after the loop end.
        const double heard = 3.95;
        // An offset of 0.45 beats less half a beat of delay leads back to 3.95. The stopped case
        // still records the note, because the transport was running at the moment being heard.
        rig.play(c.next, {{offsetOf(heard - 3.5), 60, 100}});

        const auto records = rig.drain();
        ASSERT_FALSE(records.empty());
        const auto& r = records.back();
        EXPECT_EQ(r.kind, RecordedInputKind::noteOn);
        EXPECT_EQ(r.timed, 1);
        EXPECT_NEAR(r.position, heard, 1e-9);
        EXPECT_EQ(r.pass, c.pass);
        EXPECT_EQ(r.stepCount, c.stepCount);
        EXPECT_EQ(r.stepIndex, c.stepCount % 16);
    }
}

// The note at 3.95 is filed under pass 2 although no wrap has happened yet. Counting on from the
// pass being played would give the next start 2 again, and two separate takes would share a
// number, so it has to be 3.
TEST(MidiInputRecorderTest, PassNumbersAreNotReusedAfterANoteMovedIntoTheNextPass)
{
    RecorderRig rig;
    rig.loop = std::make_pair(0.0, 4.0);
    rig.recorder.setRecordArmed(RecordMode::live);
    rig.play(RecorderRig::segment(3.5, 12000, true, true), {{offsetOf(0.45), 60, 100}}); // moves to pass 2
    // The host stops before wrapping, then starts again.
    rig.play(RecorderRig::segment(4.0, 512, false));
    rig.play(RecorderRig::segment(1.0, 12000, true, true, 2), {{offsetOf(0.0), 62, 100}});

    const auto records = rig.drain();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].pass, 2);
    EXPECT_EQ(records[0].stepCount, 0);
    EXPECT_EQ(records[1].kind, RecordedInputKind::noteOff);
    EXPECT_EQ(records[2].kind, RecordedInputKind::noteOn);
    EXPECT_EQ(records[2].pass, 3);
    EXPECT_EQ(records[2].restartCount, 2);
    EXPECT_EQ(records[2].stepCount, 4);
}

// Each note rounds to the slot after it, for example 4.15 / 0.25 = 16.6 gives 17. All 17 are
// recorded, but only the first 16 mute their steps. With 32 steps no two of these slots share a
// step.
TEST(MidiInputRecorderTest, AtMostSixteenEarlyNotesSilenceTheirSteps)
{
    // One long block over slots 0 to 17 of a 32-step pattern; a note 0.1 beat before each of slots 1 to 17.
    RecorderRig rig;
    rig.timeline = forwardTimeline(32);
    rig.recorder.setRecordArmed(RecordMode::live);
    auto block = RecorderRig::segment(0.0, offsetOf(4.5), true, true);
    std::vector<Note> notes;
    for (int slot = 1; slot <= 17; ++slot)
        notes.push_back({offsetOf(slot * sixteenth - 0.1), 40 + slot, 100});
    rig.play(block, notes);
    EXPECT_EQ(rig.drain().size(), 17u);

    const auto mask = rig.suppress(block);
    // Step 0 has no early note, step 17 is the one over the limit, and the slots from 18 on lie
    // past the block's end at 4.5.
    for (int step = 0; step < 32; ++step)
        EXPECT_EQ(mask.contains(step), step == 0 || step > 16) << step;
}
