/*
 * Renders a real PluginProcessor against a scripted play head and checks what a host would hear
 * and read: when clicks start, how loud they are, and the flags and playhead the processor
 * publishes. render() feeds blocks, moves the play head and appends both channels to left and
 * right; onsets() and leftAt() then read that recording. Recorded indices match host frames only
 * if a test clears left and sets the frame to 0 before it renders. State carries over between the
 * cases of a test, so several loops rewind the play head and call reset(), which takes effect in
 * the next block.
 */
#include "support/AllocationCounter.h"
#include "support/ProcessorBlockTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace velkora
{
namespace
{

constexpr double sampleRate = 44100.0;
constexpr int preparedBlockSize = 512;
// At 120 BPM and 44100 Hz.
constexpr std::int64_t framesPerBeat = 22050;
constexpr std::int64_t framesPerBar = 4 * framesPerBeat;
// About 0.787, the level expected at the plateau probe from a track at 0 dB.
constexpr float noteLevel = 100.0f / 127.0f;

// A step is a quarter of a beat, 5512.5 frames. Steps 4 apart land exactly on beats, 4 * 5512.5 =
// 22050, which lets onsets be compared as whole frames.
StepMask stepsOf(std::initializer_list<int> steps)
{
    StepMask mask;
    for (const int step : steps)
        mask.add(step);
    return mask;
}

// A 16-step "1/16" pattern with four steps on: one click on every beat.
const StepMask everyBeat = stepsOf({0, 4, 8, 12});

class ProcessorBlockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor->setPlayHead(&playHead);
        processor->prepareToPlay(sampleRate, preparedBlockSize);
    }

    void TearDown() override { processor->releaseResources(); }

    void installClickTracks(int count, const StepMask& steps = everyBeat)
    {
        ASSERT_TRUE(installSampleTracks(*processor, count, TrackRenderTestAccess::makePlateauAsset(), steps,
                                        [](int, TrackRenderTestAccess& access) { access.setOrder(0, 16); }));
    }

    // Renders frames samples in blocks of blockSize, calling beforeBlock with each block's first frame,
    // and keeps channel 0 (and channel 1 in right).
    void render(std::int64_t frames, int blockSize, const std::function<void(std::int64_t)>& beforeBlock = {})
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        for (std::int64_t done = 0; done < frames;)
        {
            // The last block takes what is left: 22050 frames in blocks of 512 are 43 full blocks
            // and one of 34.
            const int size = static_cast<int>(std::min<std::int64_t>(blockSize, frames - done));
            if (beforeBlock)
                beforeBlock(playHead.frame);
            // Resizes without clearing and without giving up the memory, so a block starts with
            // the previous output still in the buffer and processBlock has to overwrite it.
            buffer.setSize(2, size, false, false, true);
            processor->processBlock(buffer, midi);
            left.insert(left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + size);
            right.insert(right.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + size);
            if (playHead.playing)
                playHead.frame += size;
            done += size;
        }
    }

    // The first frame of every note: a silent frame followed by sound.
    std::vector<std::int64_t> onsets() const
    {
        // The index found is that of the last silent frame, not of the first sounding one: a click
        // on beat 1 reads 0 at 22050 and sound at 22051. A note that begins while another still
        // sounds is not found, nor one whose silent frame is the last recorded.
        std::vector<std::int64_t> found;
        for (std::size_t i = 0; i + 1 < left.size(); ++i)
            if (left[i] == 0.0f && left[i + 1] != 0.0f)
                found.push_back(static_cast<std::int64_t>(i));
        return found;
    }

    float leftAt(std::int64_t frame) const { return left[static_cast<std::size_t>(frame)]; }
    float rightAt(std::int64_t frame) const { return right[static_cast<std::size_t>(frame)]; }

    juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<PluginProcessor> processor = std::make_unique<PluginProcessor>();
    TestPlayHead playHead;
    std::vector<float> left;
    std::vector<float> right;
};

std::vector<std::int64_t> beatFrames(int firstBeat, int endBeat)
{
    std::vector<std::int64_t> frames;
    for (int beat = firstBeat; beat < endBeat; ++beat)
        frames.push_back(beat * framesPerBeat);
    return frames;
}

TEST_F(ProcessorBlockTest, ASampleTrackPlaysInTimeWithTheHostOverFourBars)
{
    installClickTracks(1);
    struct Case
    {
        int blockSize;
        bool givesTempo; // without a tempo from the host the sequencer counts 120 BPM
    };
    // The sizes put beats at different places in a block: 22050 frames are exactly 50 blocks of
    // 441, 220.5 blocks of 100, and about 43.07 blocks of 512.
    for (const auto c : {Case{512, true}, Case{441, true}, Case{100, true}, Case{512, false}})
    {
        SCOPED_TRACE(testing::Message() << c.blockSize << (c.givesTempo ? "" : ", no tempo"));
        const int blockSize = c.blockSize;
        playHead.givesTempo = c.givesTempo;
        left.clear();
        right.clear();
        playHead.frame = 0;
        processor->reset();
        render(4 * framesPerBar, blockSize);
        EXPECT_EQ(onsets(), beatFrames(0, 16));
        EXPECT_NEAR(leftAt(TrackRenderTestAccess::plateauProbe), noteLevel, 1e-4f);
        EXPECT_NEAR(rightAt(TrackRenderTestAccess::plateauProbe), noteLevel, 1e-4f);
        EXPECT_EQ(processor->getHostTempoMilliBpm(), c.givesTempo ? 120000 : 0);
        EXPECT_TRUE(processor->derevovadPlaying.load());
    }
}

TEST_F(ProcessorBlockTest, SwitchingPlayOffStopsAtTheNextBarLine)
{
    installClickTracks(1);
    auto& play = *processor->getHostParameters().play;
    std::vector<bool> pendingSeen;
    // Off in the middle of bar 3 (beat 10), on again in the middle of bar 4 (beat 14).
    render(6 * framesPerBar, preparedBlockSize,
           [&](std::int64_t frame)
           {
               // The window is one block wide and block starts are 512 frames apart, so exactly
               // one block falls in it and the parameter is set once.
               if (frame >= 10 * framesPerBeat && frame < 10 * framesPerBeat + preparedBlockSize)
                   play.setValueNotifyingHost(0.0f);
               if (frame >= 14 * framesPerBeat && frame < 14 * framesPerBeat + preparedBlockSize)
                   play.setValueNotifyingHost(1.0f);
               // One entry per block, taken before it is rendered, so the entry at index b tells
               // what block b - 1 left.
               pendingSeen.push_back(processor->transportChangePending.load());
           });

    // Off during beat 10 takes effect at the bar line of beat 12, so beats 0 to 11 sound; on
    // during beat 14 waits for beat 16.
    auto expected = beatFrames(0, 12);
    const auto restarted = beatFrames(16, 24);
    expected.insert(expected.end(), restarted.begin(), restarted.end());
    EXPECT_EQ(onsets(), expected);

    // Between the switch and the bar line the change waits.
    const auto blockAt = [](std::int64_t frame)
    { return static_cast<std::size_t>(frame / preparedBlockSize); };
    // Play goes off before block 431, whose start, 431 * 512 = 220672, is the first past beat 10.
    // Beat 11 lies in block 473, still waiting; beat 13 lies in block 559, after the stop at beat
    // 12 and before the switch back on.
    EXPECT_TRUE(pendingSeen[blockAt(11 * framesPerBeat)]);
    EXPECT_FALSE(pendingSeen[blockAt(13 * framesPerBeat)]);
    EXPECT_TRUE(processor->derevovadPlaying.load());
}

TEST_F(ProcessorBlockTest, TheStopWaitsForTheBarLineOfTheHostsMetre)
{
    installClickTracks(1);
    struct Case
    {
        int numerator;
        int denominator;
        int lastBeat; // the last beat heard after "play" goes off during beat 7
    };
    // Counted in quarter notes, the first bar line after beat 7 is 8 in 4/4, 9 in 3/4, 9 in 6/8 (a
    // bar is 6 * 4 / 8 = 3 quarters) and 10 in 5/4; the last beat heard is the one before it. A
    // numerator of 0 is expected to act like 4/4.
    const Case cases[] = {{4, 4, 7}, {3, 4, 8}, {6, 8, 8}, {5, 4, 9}, {0, 4, 7}};
    auto& play = *processor->getHostParameters().play;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.numerator << "/" << c.denominator);
        left.clear();
        playHead.frame = 0;
        playHead.numerator = c.numerator;
        playHead.denominator = c.denominator;
        play.setValueNotifyingHost(1.0f);
        processor->reset();
        render(4 * framesPerBar, preparedBlockSize,
               [&](std::int64_t frame)
               {
                   // By 1000 frames into beat 7 its click has already begun, so beat 7 is heard
                   // whatever the metre.
                   if (frame >= 7 * framesPerBeat + 1000 &&
                       frame < 7 * framesPerBeat + 1000 + preparedBlockSize)
                       play.setValueNotifyingHost(0.0f);
               });
        EXPECT_EQ(onsets(), beatFrames(0, c.lastBeat + 1));
    }
}

TEST_F(ProcessorBlockTest, HostsWithoutAUsableTransportLeaveTheSequencerStopped)
{
    installClickTracks(1);
    struct Case
    {
        const char* name;
        bool givesPosition;
        bool playing;
        double bpm;
        int tempoMilliBpm;
    };
    // A tempo the sequencer refuses is still reported as the host gave it, in thousandths: 0.5 BPM
    // as 500, 12000 BPM as 12000000. Only the host without a position reports 0.
    const Case cases[] = {
        {"no play head position", false, true, 120.0, 0},
        {"host stopped", true, false, 120.0, 120000},
        {"tempo too slow", true, true, 0.5, 500},
        {"tempo too fast", true, true, 12000.0, 12000000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        left.clear();
        playHead.givesPosition = c.givesPosition;
        playHead.playing = c.playing;
        playHead.bpm = c.bpm;
        playHead.frame = 0;
        render(framesPerBar, preparedBlockSize);
        EXPECT_TRUE(onsets().empty());
        EXPECT_FALSE(processor->derevovadPlaying.load());
        EXPECT_EQ(processor->getHostTempoMilliBpm(), c.tempoMilliBpm);
    }
}

TEST_F(ProcessorBlockTest, MuteAndSoloDecideWhichTracksAreHeard)
{
    installClickTracks(3);
    // Distinct levels tell the tracks apart in the sum: 0, -6 and -12 dB.
    const int volumes[] = {0, -6000, -12000};
    // Divides by 20000 because the volume is in thousandths of a decibel: -6000 gives 10^-0.3,
    // about 0.501, and -12000 about 0.251.
    const auto levelOf = [](int milliDecibels)
    { return noteLevel * std::pow(10.0f, static_cast<float>(milliDecibels) / 20000.0f); };
    struct Case
    {
        const char* name;
        int flags[3]; // bit 0 muted, bit 1 soloed
        bool heard[3];
    };
    // Mute beats solo, yet a muted solo still silences the others, so the flags 0, 3, 0 leave
    // nothing to hear.
    const Case cases[] = {
        {"all plain", {0, 0, 0}, {true, true, true}},
        {"second muted", {0, 1, 0}, {true, false, true}},
        {"second soloed", {0, 2, 0}, {false, true, false}},
        {"second soloed and muted", {0, 3, 0}, {false, false, false}},
        {"first and third soloed", {2, 0, 2}, {true, false, true}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Heard tracks add up linearly: all three give about 0.787 * (1 + 0.501 + 0.251) = 1.38,
        // and leaving out even the quietest shifts the sum by about 0.2, far beyond the tolerance.
        float expected = 0.0f;
        for (int index = 0; index < 3; ++index)
        {
            auto& runtime = *processor->getTrackRuntime(index);
            runtime.volumeMilliDecibels = volumes[index];
            runtime.mixFlags = c.flags[index];
            if (c.heard[index])
                expected += levelOf(volumes[index]);
        }
        left.clear();
        playHead.frame = 0;
        processor->reset();
        render(framesPerBeat, preparedBlockSize);
        EXPECT_NEAR(leftAt(TrackRenderTestAccess::plateauProbe), expected, 1e-4f);
    }
}

TEST_F(ProcessorBlockTest, ModulationRoutesMoveVolumeAndPan)
{
    installClickTracks(1);
    auto& sources = processor->getHostParameters().modulationSources;
    struct Case
    {
        const char* name;
        ModulationDestination destination;
        float amount;
        float source;
        float left;
        float right;
    };
    // Panning turns down only the far side: amount 0.5 times source 0.5 is 0.25 to the right, so
    // the left channel falls to cos(0.25 * pi / 2), about 0.924, and the right keeps its level.
    const float quarterPan = std::cos(0.25f * 1.57079632679489661923f);
    const Case cases[] = {
        {"VOLUME down all the way", ModulationDestination::VOLUME, -1.0f, 1.0f,
         noteLevel * std::pow(10.0f, -24.0f / 20.0f), noteLevel * std::pow(10.0f, -24.0f / 20.0f)},
        {"source at 0 moves nothing", ModulationDestination::VOLUME, -1.0f, 0.0f, noteLevel, noteLevel},
        {"PAN a quarter right", ModulationDestination::PAN, 0.5f, 0.5f, noteLevel * quarterPan, noteLevel},
        {"PAN fully left", ModulationDestination::PAN, -1.0f, 1.0f, noteLevel, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        {
            // Routes from the case before would act together with the new one. The lock covers
            // just the clearing and is released before addTrackRoute runs.
            const std::lock_guard<std::mutex> lock(processor->routeState.mutex);
            processor->routeState.routes.clear();
        }
        addTrackRoute(*processor, 2, 0, c.destination, c.amount);
        *sources[2] = c.source;
        left.clear();
        right.clear();
        playHead.frame = 0;
        processor->reset();
        render(framesPerBeat, preparedBlockSize);
        EXPECT_NEAR(leftAt(TrackRenderTestAccess::plateauProbe), c.left, 1e-4f);
        EXPECT_NEAR(rightAt(TrackRenderTestAccess::plateauProbe), c.right, 1e-4f);
    }
}

TEST_F(ProcessorBlockTest, ATrackWithoutAnOutputPairRendersButAddsNothing)
{
    installClickTracks(1);
    processor->getTrackRuntime(0)->audioOutput = 1; // "OUT 1", which nobody enabled
    render(framesPerBeat, preparedBlockSize);
    EXPECT_TRUE(onsets().empty());
    // It still plays: its playhead moves.
    EXPECT_GE(processor->getTrackRuntime(0)->audibleStep.load(), 3);
}

TEST_F(ProcessorBlockTest, ThePlayheadFollowsTheStepsAndTheMasterGainRampsOnTheMainBus)
{
    installClickTracks(1);
    std::vector<int> shown;
    render(2 * framesPerBeat, preparedBlockSize,
           [&](std::int64_t) { shown.push_back(processor->getTrackRuntime(0)->audibleStep.load()); });
    // Four "1/16" steps a beat: over two beats the playhead walks through steps 0 to 7 in order.
    std::vector<int> walked;
    // Keeps one entry per run of equal steps and drops negative values, which mean that no step is
    // shown. A step lasts about 10.8 blocks, so sampling once a block skips none.
    for (const int step : shown)
        if (step >= 0 && (walked.empty() || walked.back() != step))
            walked.push_back(step);
    ASSERT_GE(walked.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(walked[i], static_cast<int>(i));

    *processor->getHostParameters().outputGain = -60.0f;
    // The play head is not rewound: the recording restarts at beat 2, so a click is sounding while
    // the gain ramps.
    left.clear();
    render(framesPerBeat, preparedBlockSize);
    // The level ramps down over 15 ms (661 samples, inside the first two blocks); then the main bus is
    // silent.
    EXPECT_GT(left[100], 0.0f);
    // A gain of -60 is expected to give exact silence, not just a very low level. The range runs
    // from frame 1024 to 21024, inside the 22050 just recorded.
    EXPECT_EQ(juce::FloatVectorOperations::findMaximum(left.data() + 2 * preparedBlockSize, 20000), 0.0f);
}

TEST_F(ProcessorBlockTest, ThePlayheadWaitsForTheOutputBusPresentationLatency)
{
    installClickTracks(1);
    struct Case
    {
        int latency;
        // shown[b] is the playhead after block b - 1; a chunk shows the step that was under the play
        // position the latency before its start, so the first step appears once a block starts at or
        // after the latency.
        int firstShownBlock;
    };
    // Blocks start at multiples of 512. For 5000 the first start not below it is 5120, block 10,
    // seen at index 11; for 22050 it is 22528, block 44, seen at index 45.
    for (const auto& c : {Case{0, 1}, Case{5000, 11}, Case{static_cast<int>(framesPerBeat), 45}})
    {
        SCOPED_TRACE(c.latency);
        processor->getPresentationLatency().setAudioPresentationLatencySamples(
            Steinberg::Vst::kOutput, 0, static_cast<Steinberg::uint32>(c.latency));
        playHead.frame = 0;
        processor->reset();
        std::vector<int> shown;
        render(2 * framesPerBeat, preparedBlockSize,
               [&](std::int64_t) { shown.push_back(processor->getTrackRuntime(0)->audibleStep.load()); });
        // Before the first block the playhead of the previous run is still on show.
        const auto first = std::find_if(shown.begin() + 1, shown.end(), [](int step) { return step >= 0; });
        ASSERT_NE(first, shown.end());
        EXPECT_EQ(first - shown.begin(), c.firstShownBlock);
        EXPECT_EQ(*first, 0);
    }
}

TEST_F(ProcessorBlockTest, OfflineFlipsAndResetsBetweenBlocksTakeNoLockAndAllocateNothing)
{
    installClickTracks(2);
    render(framesPerBeat, preparedBlockSize); // warmed up
    juce::AudioBuffer<float> buffer(2, preparedBlockSize);
    juce::MidiBuffer midi;
    // true comes twice in a row to cover a call that does not flip the flag; changes are expected
    // to be pending after it all the same.
    for (const bool offline : {true, true, false, true, false})
    {
        SCOPED_TRACE(offline);
        {
            // What the host calls inside a block and on its processing thread, then the next block.
            const AllocationCount count;
            processor->setNonRealtime(offline);
            processor->reset();
            processor->processBlock(buffer, midi);
            EXPECT_EQ(count.made(), 0u);
        }
        EXPECT_EQ(processor->isNonRealtime(), offline);
        for (int index = 0; index < 2; ++index)
        {
            // The flag already shows in each runtime after the block, while the work on the graphs
            // still waits for serviceTrackEngines.
            auto& runtime = processor->getTrackRuntime(index)->engine->getRuntime();
            EXPECT_EQ(runtime.isNonRealtime(), offline);
            EXPECT_TRUE(runtime.hasPendingRenderChanges());
        }
        // The service hands the flag and the reset to the runtimes' graphs on the message thread.
        processor->serviceTrackEngines();
        for (int index = 0; index < 2; ++index)
            EXPECT_FALSE(processor->getTrackRuntime(index)->engine->getRuntime().hasPendingRenderChanges());
    }
}

TEST_F(ProcessorBlockTest, AResetRestartsTheSequenceAtTheNextBlock)
{
    installClickTracks(1);
    render(framesPerBeat + framesPerBeat / 2, preparedBlockSize);
    ASSERT_TRUE(processor->derevovadPlaying.load());
    processor->reset();
    // Nothing changes until the block loop runs: the reset may have come beside a block.
    EXPECT_TRUE(processor->derevovadPlaying.load());
    left.clear();
    playHead.frame = 0;
    render(framesPerBeat * 2, preparedBlockSize);
    EXPECT_EQ(onsets(), beatFrames(0, 2));
}

TEST_F(ProcessorBlockTest, TheBypassedBlockIsSilentAndTheNextRunStartsAfresh)
{
    installClickTracks(1);
    render(framesPerBeat / 2, preparedBlockSize);
    juce::AudioBuffer<float> buffer(2, preparedBlockSize);
    juce::MidiBuffer midi;
    processor->processBlockBypassed(buffer, midi);
    EXPECT_EQ(buffer.getMagnitude(0, preparedBlockSize), 0.0f);
    EXPECT_FALSE(processor->derevovadPlaying.load());
    // -1 is the playhead's value for no step; bypassing clears it together with the playing flag.
    EXPECT_EQ(processor->getTrackRuntime(0)->audibleStep.load(), -1);
}

TEST_F(ProcessorBlockTest, NotesPlayedWhileTheEditorWaitsForAStepNoteAreNotRecorded)
{
    installClickTracks(2);
    auto& armed = *processor->getTrackRuntime(0)->engine;
    armed.setRecordArmed(RecordMode::step);
    const auto recordedNotes = [&armed]
    {
        std::vector<int> notes;
        std::array<RecordedInputRecord, 8> records{};
        const int count = armed.readRecordedEvents(records.data(), static_cast<int>(records.size()));
        for (int index = 0; index < count; ++index)
            if (records[static_cast<std::size_t>(index)].kind == RecordedInputKind::noteOn)
                notes.push_back(records[static_cast<std::size_t>(index)].note);
        return notes;
    };
    juce::AudioBuffer<float> buffer(2, preparedBlockSize);
    const auto playNote = [&](int note)
    {
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, note, std::uint8_t{100}), 10);
        processor->processBlock(buffer, midi);
    };

    processor->setStepEntryActive(true);
    playNote(60);
    EXPECT_TRUE(recordedNotes().empty());
    // The mask drops the counter above the low byte. Bit 7 marks a note played during step entry,
    // and the low seven bits hold the key.
    EXPECT_EQ(processor->getLastNoteOn() & 0xffu, 0x80u | 60u);

    processor->setStepEntryActive(false);
    playNote(62);
    EXPECT_EQ(recordedNotes(), std::vector<int>{62});
    EXPECT_EQ(processor->getLastNoteOn() & 0xffu, 62u);
}

TEST_F(ProcessorBlockTest, TheHostTempoIsOfferedInBeatsPerMinuteOnlyWhenTheHostGivesOne)
{
    installClickTracks(1);
    EXPECT_EQ(processor->getHostTempo(), std::nullopt);
    struct Case
    {
        double bpm;
        bool givesTempo;
        std::optional<double> offered;
    };
    // Tempos pass through whole thousandths: 93.4567 becomes 93457 and comes back as 93.457.
    // 0.0001 would round to 0, which stands for no tempo, so it is raised to 1 and offered as
    // 0.001. A negative tempo counts as none.
    for (const auto& c : {Case{120.0, true, 120.0}, Case{93.4567, true, 93.457}, Case{0.0001, true, 0.001},
                          Case{140.0, false, std::nullopt}, Case{-20.0, true, std::nullopt}})
    {
        SCOPED_TRACE(c.bpm);
        playHead.bpm = c.bpm;
        playHead.givesTempo = c.givesTempo;
        render(preparedBlockSize, preparedBlockSize);
        EXPECT_EQ(processor->getHostTempo(), c.offered);
    }
    // The last case left no tempo, so a valid one is rendered first to give releaseResources
    // something to forget.
    playHead.bpm = 120.0;
    playHead.givesTempo = true;
    render(preparedBlockSize, preparedBlockSize);
    processor->releaseResources();
    EXPECT_EQ(processor->getHostTempo(), std::nullopt);
}

TEST_F(ProcessorBlockTest, PreparationTakesUnusableValuesAsTheDefaults)
{
    struct Case
    {
        double sampleRate;
        int blockSize;
        double preparedRate;
        int preparedSize;
    };
    // A rate that is zero, negative, infinite or not a number becomes 44100, and a size below 1
    // becomes 1; usable values pass unchanged.
    const Case cases[] = {{0.0, 0, 44100.0, 1},
                          {-5.0, -3, 44100.0, 1},
                          {std::numeric_limits<double>::infinity(), 32, 44100.0, 32},
                          {std::numeric_limits<double>::quiet_NaN(), 32, 44100.0, 32},
                          {96000.0, 64, 96000.0, 64}};
    for (const auto& c : cases)
    {
        processor->prepareToPlay(c.sampleRate, c.blockSize);
        const auto configuration = processor->copyRenderConfig();
        EXPECT_EQ(configuration.sampleRate, c.preparedRate);
        EXPECT_EQ(configuration.blockSize, c.preparedSize);
        EXPECT_TRUE(configuration.prepared);
        const int slot = processor->acquireRenderConfigSnapshot();
        EXPECT_EQ(processor->readRenderConfigSnapshot(slot).sampleRate, c.preparedRate);
        EXPECT_EQ(processor->readRenderConfigSnapshot(slot).blockSize, c.preparedSize);
        processor->releaseRenderConfigSnapshot(slot);
    }
    // Blocks longer than the prepared size are rendered in chunks of that size.
    processor->prepareToPlay(sampleRate, preparedBlockSize);
    installClickTracks(1);
    // A block of 4096 frames is eight chunks of 512. The extra frame takes the recording up to
    // beat 1's silent frame, 22050, but onsets() needs the frame after it too, so just beat 0 is
    // found.
    render(framesPerBeat + 1, 4096);
    EXPECT_EQ(onsets(), beatFrames(0, 1));
}

TEST_F(ProcessorBlockTest, ReleaseForgetsTheHostTransport)
{
    // A reset forgets it at the next block (AResetRestartsTheSequenceAtTheNextBlock).
    installClickTracks(1);
    render(framesPerBeat, preparedBlockSize);
    // Without a running transport to forget, the checks after the release would pass on a
    // processor that had never played.
    ASSERT_TRUE(processor->hostTransportPlaying.load());
    ASSERT_EQ(processor->getHostTempoMilliBpm(), 120000);

    // TearDown releases once more afterwards, so a second release in a row has to be harmless.
    processor->releaseResources();
    EXPECT_FALSE(processor->hostTransportPlaying.load());
    EXPECT_FALSE(processor->derevovadPlaying.load());
    EXPECT_EQ(processor->getHostTempoMilliBpm(), 0);
    EXPECT_FALSE(processor->copyRenderConfig().prepared);
}

} // namespace
} // namespace velkora
