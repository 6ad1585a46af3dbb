/*
 * Plays MIDI through a track engine block by block and checks what gets recorded, then writes
 * recorded notes into steps and checks the edit. Played notes land in a queue of records that the
 * tests drain and compare. recordStep is judged by its return value, the step model and the
 * published pattern together. The fixture's prepare has to run first in each test, because it
 * creates the engine and the driver that renders it.
 */
#include "support/TrackEngineEditTestAccess.h"
#include "support/TrackRenderTestAccess.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace velkora
{
namespace
{

constexpr int preparedBlockSize = 512;
// At 120 BPM and 44100 Hz a beat is 22050 samples and a "1/16" step 5512.5.
constexpr std::int64_t framesPerBar = 4 * 22050;

// Members are destroyed in reverse order, so the driver goes before the engine it was built on,
// and the JUCE initialiser outlives both.
class TrackEngineRecordingTest : public ::testing::Test
{
protected:
    // Builds a new engine on each call, so state from one case cannot leak into the next when a
    // test loops over cases.
    void prepare(bool sampleTrack)
    {
        engine = TrackRenderTestAccess::makeEngine();
        TrackRenderTestAccess access(*engine);
        if (sampleTrack)
        {
            engine->switchToSampleTrack();
            ASSERT_TRUE(engine->setSampleAsset(TrackRenderTestAccess::makePlateauAsset(), "plateau", {}));
        }
        access.setOrder(0, 16);
        engine->prepareToPlay(TrackRenderTestAccess::sampleRate, preparedBlockSize, 2);
        driver = std::make_unique<TransportDriver>(*engine, preparedBlockSize);
    }

    std::vector<RecordedInputRecord> drain()
    {
        // The buffer has room for a full queue, so one read takes whatever is waiting, and the
        // returned count then trims the unused tail.
        std::vector<RecordedInputRecord> records(MidiInputRecorder::queueCapacity);
        records.resize(static_cast<std::size_t>(
            engine->readRecordedEvents(records.data(), static_cast<int>(records.size()))));
        return records;
    }

    // Plays note on and off again within one rendered block and returns what was recorded.
    std::vector<RecordedInputRecord> playNote(int note)
    {
        driver->midi.clear();
        driver->midi.addEvent(juce::MidiMessage::noteOn(1, note, std::uint8_t{100}), 0);
        driver->midi.addEvent(juce::MidiMessage::noteOff(1, note), 100);
        driver->renderBlock(256);
        driver->midi.clear();
        return drain();
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::CriticalSection callbackLock;
    std::unique_ptr<TrackEngine> engine;
    std::unique_ptr<TransportDriver> driver;
};

TEST_F(TrackEngineRecordingTest, NotesPlayedWhileAStepIsHeldAreNotRecordedAndLifecycleCallsReleaseTheHold)
{
    const std::vector<std::pair<const char*, std::function<void(TrackEngine&)>>> lifecycleCalls{
        {"prepare",
         [](TrackEngine& e) { e.prepareToPlay(TrackRenderTestAccess::sampleRate, preparedBlockSize, 2); }},
        {"reset", [](TrackEngine& e) { e.reset(); }},
    };
    for (const auto& [name, call] : lifecycleCalls)
    {
        SCOPED_TRACE(name);
        prepare(false);
        engine->setRecordArmed(RecordMode::step);

        engine->setStepGestureActive(true);
        EXPECT_TRUE(playNote(60).empty());

        engine->setStepGestureActive(false);
        const auto recorded = playNote(61);
        ASSERT_EQ(recorded.size(), 2u);
        EXPECT_EQ(recorded[0].kind, RecordedInputKind::noteOn);
        EXPECT_EQ(recorded[0].mode, RecordMode::step);
        EXPECT_EQ(recorded[0].note, 61);
        EXPECT_EQ(recorded[1].kind, RecordedInputKind::noteOff);

        // The hold is taken again and not released by hand. Only the lifecycle call comes before
        // note 62, so two records prove that the call cleared it.
        engine->setStepGestureActive(true);
        call(*engine);
        EXPECT_EQ(playNote(62).size(), 2u);

        // Disarming ends the take and records nothing more.
        engine->setRecordArmed(RecordMode::off);
        // Note 63 itself is not recorded. The single record marks the end of the take and still
        // carries the step mode that was armed, not off.
        const auto ended = playNote(63);
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].kind, RecordedInputKind::recordingEnded);
        EXPECT_EQ(ended[0].mode, RecordMode::step);
    }
}

// The block loop resets the render position when the host jumps, and a loop wrap is such a jump: the
// take must still go on into the next pass.
TEST_F(TrackEngineRecordingTest, AResetRenderPositionAtALoopWrapKeepsTheLiveTakeGoing)
{
    prepare(false);
    engine->setRecordArmed(RecordMode::live);

    juce::AudioPlayHead::PositionInfo host;
    host.setIsLooping(true);
    host.setLoopPoints(juce::AudioPlayHead::LoopPoints{0.0, 1.0});
    const juce::Optional<juce::AudioPlayHead::PositionInfo> position(host);

    // 50 blocks of 441 samples are exactly the one-beat loop.
    constexpr int blockSize = 441;
    // At 44100 Hz and 120 BPM, 441 samples last 441 / 22050 = 0.02 beats, so block 25 starts at
    // beat 0.5 and block 49 ends at the loop end, 1.0.
    const auto renderLoopBlock = [&](int block, bool startedHere, const juce::MidiBuffer& midi)
    {
        BlockSegment segment;
        segment.sampleRate = TrackRenderTestAccess::sampleRate;
        segment.bpm = TrackRenderTestAccess::bpm;
        segment.ppq = block * 0.02;
        segment.numSamples = blockSize;
        segment.ppqValid = 1;
        segment.playing = 1;
        segment.startedHere = startedHere ? 1 : 0;
        driver->scratch.setSize(2, blockSize, false, false, true);
        engine->renderBlock(driver->scratch, midi, segment, position, 10000, {}, {});
    };
    juce::MidiBuffer noteAtStart;
    noteAtStart.addEvent(juce::MidiMessage::noteOn(1, 60, std::uint8_t{100}), 0);
    noteAtStart.addEvent(juce::MidiMessage::noteOff(1, 60), 50);

    for (int block = 0; block < 50; ++block)
        renderLoopBlock(block, block == 0, block == 25 ? noteAtStart : juce::MidiBuffer{});
    // Imitates the wrap in order: the position is reset first, then block 0 is rendered again with
    // startedHere set.
    engine->resetRenderPosition();
    renderLoopBlock(0, true, noteAtStart);

    const auto recorded = drain();
    ASSERT_EQ(recorded.size(), 4u);
    const auto& first = recorded[0];
    // Both notes give an on and an off, so the second note-on is at index 2.
    const auto& wrapped = recorded[2];
    ASSERT_EQ(first.kind, RecordedInputKind::noteOn);
    ASSERT_EQ(wrapped.kind, RecordedInputKind::noteOn);
    EXPECT_EQ(first.stepCount, 2);
    EXPECT_NEAR(first.position, 0.5, 1e-9);
    // The step count starts again with the new pass, while the position runs on: one finished
    // one-beat pass plus beat 0 gives 1.0, not 0.0.
    EXPECT_EQ(wrapped.pass, first.pass + 1);
    EXPECT_EQ(wrapped.stepCount, 0);
    EXPECT_NEAR(wrapped.position, 1.0, 1e-9);
}

TEST_F(TrackEngineRecordingTest, ARecordedNoteSwitchesItsStepOnAndARepeatMakesNoEdit)
{
    prepare(true);
    TrackEngineEditTestAccess edits(*engine);
    // The track's own note, so the sample plays at its own speed and shows its level.
    const auto note = static_cast<int>(engine->getTrackNote());

    ASSERT_TRUE(engine->recordStep(4, note, 90, callbackLock));
    EXPECT_EQ(engine->getEnabledStepMask(), stepsOf({4}));
    EXPECT_EQ(engine->copyStepModel().stepNoteOverride(4), static_cast<std::uint32_t>(note));
    EXPECT_EQ(engine->copyStepModel().stepVelocityOverride(4), 90u);

    const auto counter = edits.patternCounter();
    EXPECT_FALSE(engine->recordStep(4, note, 90, callbackLock));
    EXPECT_EQ(edits.patternCounter(), counter);

    // The same note at another velocity is an edit; the audio thread plays what was recorded last.
    ASSERT_TRUE(engine->recordStep(4, note, 64, callbackLock));
    EXPECT_EQ(edits.currentPattern().enabledSteps, stepsOf({4}));
    // Step 4 starts at 4 * 5512.5 = 22050 samples. With only that step on, the bar holds a single
    // onset, and its level of 64 / 127 shows that the second velocity replaced 90.
    driver->run(framesPerBar, {512});
    const auto onsets = driver->onsets();
    ASSERT_EQ(onsets.size(), 1u);
    EXPECT_EQ(onsets[0].first, 22050);
    EXPECT_NEAR(onsets[0].second, 64.0f / 127.0f, 1e-4f);
}

TEST_F(TrackEngineRecordingTest, RefusedOrUnpublishableRecordedNotesChangeNothing)
{
    prepare(false);
    TrackEngineEditTestAccess edits(*engine);
    ASSERT_TRUE(engine->recordStep(0, 60, 100, callbackLock));
    const auto model = edits.model();
    const auto counter = edits.patternCounter();

    struct Case
    {
        int step;
        int note;
        int velocity;
    };
    // Each case breaks one limit by the smallest amount: steps run from 0 to 255, notes from 0 to
    // 127 and velocities from 1 to 127.
    for (const auto& c : {Case{-1, 60, 100}, Case{256, 60, 100}, Case{1, -1, 100}, Case{1, 128, 100},
                          Case{1, 60, 0}, Case{1, 60, 128}})
    {
        SCOPED_TRACE(testing::Message() << c.step << " " << c.note << " " << c.velocity);
        EXPECT_FALSE(engine->recordStep(c.step, c.note, c.velocity, callbackLock));
    }
    EXPECT_EQ(edits.patternCounter(), counter);

    {
        // The arguments are valid here, but with the pattern slots held there is nowhere to
        // publish. recordStep must then fail without leaving step 7 in the model, or the model and
        // the playing pattern would disagree.
        const auto held = edits.holdPatternSlots();
        EXPECT_FALSE(engine->recordStep(7, 64, 80, callbackLock));
    }
    EXPECT_EQ(edits.model(), model);
    EXPECT_EQ(engine->getEnabledStepMask(), stepsOf({0}));
    EXPECT_EQ(edits.currentPattern().enabledSteps, stepsOf({0}));

    EXPECT_TRUE(engine->recordStep(7, 64, 80, callbackLock));
    EXPECT_EQ(engine->getEnabledStepMask(), stepsOf({0, 7}));
}

} // namespace
} // namespace velkora
