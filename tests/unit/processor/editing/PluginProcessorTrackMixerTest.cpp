/*
 * Drives the mixer settings of a track through a fresh PluginProcessor and checks what each call
 * returns, what it stores and how many undo entries it leaves. A processor starts with one track,
 * index 0, and the test of the bus pool appends more. Calls within a test share one processor, so
 * the state one call leaves is the starting point of the next. A bus must be claimed with
 * assignTrackToNewOutput before setTrackAudioOutput can choose it.
 */
#include "engine/track/TrackEngine.h"
#include "processor/frame/PluginProcessor.h"
#include "support/ProcessorTrackListSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace velkora
{
namespace
{

struct TrackMixer : ::testing::Test
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<PluginProcessor> processor = std::make_unique<PluginProcessor>();

    // Counts the entries of the whole undo history, so the difference across a call tells whether
    // that call made one.
    std::size_t entryCount() const { return processor->getHistory().census().entryIds.size(); }
};

// The return value and the history entry are expected separately, because muting a muted track
// returns true and still adds nothing.
struct MixerCase
{
    std::string name;
    std::function<bool(PluginProcessor&)> call;
    bool result;
    bool entry;
};

TEST_F(TrackMixer, EveryAcceptedChangeIsOneUndoStepAndNothingElseMakesOne)
{
    using P = PluginProcessor;
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    // In order, on track 0: each line sees what the lines before it did.
    const std::vector<MixerCase> cases = {
        {"mute", [](P& p) { return p.setTrackMuted(0, true); }, true, true},
        {"mute again", [](P& p) { return p.setTrackMuted(0, true); }, true, false},
        {"solo beside mute", [](P& p) { return p.setTrackSoloed(0, true); }, true, true},
        {"unmute keeps solo", [](P& p) { return p.setTrackMuted(0, false) && p.isTrackSoloed(0); }, true,
         true},
        {"solo again", [](P& p) { return p.setTrackSoloed(0, true); }, true, false},
        {"volume", [](P& p) { return p.setTrackVolumeDecibels(0, 6.0004f); }, true, true},
        {"the same thousandth", [](P& p) { return p.setTrackVolumeDecibels(0, 6.0f); }, true, false},
        {"volume at the floor", [](P& p) { return p.setTrackVolumeDecibels(0, -24.0f); }, true, true},
        {"volume 24.5", [](P& p) { return p.setTrackVolumeDecibels(0, 24.5f); }, false, false},
        {"volume NaN", [](P& p) { return p.setTrackVolumeDecibels(0, nan); }, false, false},
        {"volume infinite", [](P& p) { return p.setTrackVolumeDecibels(0, infinity); }, false, false},
        {"pan", [](P& p) { return p.setTrackPan(0, -100); }, true, true},
        {"same pan", [](P& p) { return p.setTrackPan(0, -100); }, true, false},
        {"pan -101", [](P& p) { return p.setTrackPan(0, -101); }, false, false},
        {"pan 101", [](P& p) { return p.setTrackPan(0, 101); }, false, false},
        {"MIDI channel 16", [](P& p) { return p.setTrackMidiInputChannel(0, 16); }, true, true},
        {"same MIDI channel", [](P& p) { return p.setTrackMidiInputChannel(0, 16); }, false, false},
        {"MIDI channel 17", [](P& p) { return p.setTrackMidiInputChannel(0, 17); }, false, false},
        {"MIDI channel -1", [](P& p) { return p.setTrackMidiInputChannel(0, -1); }, false, false},
        {"no MIDI input", [](P& p) { return p.setTrackMidiInputChannel(0, 0); }, true, true},
        {"output at the requested count", [](P& p) { return p.setTrackAudioOutput(0, 1); }, false, false},
        {"output -1", [](P& p) { return p.setTrackAudioOutput(0, -1); }, false, false},
        {"same output", [](P& p) { return p.setTrackAudioOutput(0, 0); }, false, false},
        {"new output", [](P& p) { return p.assignTrackToNewOutput(0); }, true, true},
        {"back to MAIN", [](P& p) { return p.setTrackAudioOutput(0, 0); }, true, true},
        {"to the claimed bus", [](P& p) { return p.setTrackAudioOutput(0, 1); }, true, true},
        {"no track", [](P& p) { return p.setTrackMuted(1, true); }, false, false},
        {"no track to claim for", [](P& p) { return p.assignTrackToNewOutput(-1); }, false, false},
    };
    // A repeat is judged after rounding: 6.0004 dB is stored as 6000 thousandths, so 6.0 dB
    // changes nothing. Repeats of mute, solo, volume and pan answer true, while those of MIDI
    // channel and output answer false. Output 1 is refused while the requested bus count is 1 and
    // accepted once the claim has raised it to 2.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto before = entryCount();
        EXPECT_EQ(c.call(*processor), c.result);
        EXPECT_EQ(entryCount(), before + (c.entry ? 1u : 0u));
    }

    const auto& runtime = *processor->getTrackRuntime(0);
    // Solo alone is left: its flag has the value 2, and the mute was taken back. The volume is the
    // last accepted one, -24.0 dB, so the refused 24.5, NaN and infinity did not touch it.
    EXPECT_EQ(runtime.mixFlags.load(), 2);
    EXPECT_EQ(runtime.volumeMilliDecibels.load(), -24000);
    EXPECT_EQ(processor->getTrackPan(0), -100);
    EXPECT_EQ(processor->getTrackMidiInputChannel(0), 0);
    EXPECT_EQ(processor->getTrackAudioOutput(0), 1);
    // Going back to MAIN did not give up the claimed bus: the count stays at 2, one more than at
    // the start.
    EXPECT_EQ(processor->getRequestedOutputBusCount(), 2);
}

TEST_F(TrackMixer, VolumeIsKeptInThousandthsOfADecibel)
{
    struct Case
    {
        float decibels;
        int stored;
    };
    // Values go to the nearest thousandth and are not cut off: -0.0006 dB is -0.6 thousandths and
    // becomes -1, 23.9996 becomes 24000 and not 23999, and -12.3456 becomes -12346.
    for (const auto& c : {Case{6.0004f, 6000}, Case{-0.0006f, -1}, Case{23.9996f, 24000}, Case{24.0f, 24000},
                          Case{-12.3456f, -12346}})
    {
        ASSERT_TRUE(processor->setTrackVolumeDecibels(0, c.decibels)) << c.decibels;
        EXPECT_EQ(processor->getTrackRuntime(0)->volumeMilliDecibels.load(), c.stored) << c.decibels;
        EXPECT_FLOAT_EQ(processor->getTrackVolumeDecibels(0), static_cast<float>(c.stored) / 1000.0f);
    }
}

TEST_F(TrackMixer, ReadsOfAMissingTrackGiveTheDefaults)
{
    for (const int track : {1, -1})
    {
        EXPECT_FALSE(processor->isTrackMuted(track));
        EXPECT_FALSE(processor->isTrackSoloed(track));
        EXPECT_EQ(processor->getTrackVolumeDecibels(track), 0.0f);
        EXPECT_EQ(processor->getTrackPan(track), 0);
        EXPECT_EQ(processor->getTrackMidiInputChannel(track), 0);
        EXPECT_EQ(processor->getTrackAudioOutput(track), 0);
        for (const auto& call :
             std::vector<std::function<bool()>>{[&] { return processor->setTrackSoloed(track, true); },
                                                [&]
                                                { return processor->setTrackVolumeDecibels(track, 1.0f); },
                                                [&] { return processor->setTrackPan(track, 1); },
                                                [&] { return processor->setTrackMidiInputChannel(track, 2); },
                                                [&] { return processor->setTrackAudioOutput(track, 0); }})
            EXPECT_FALSE(call());
    }
    // The real track has channel 1, so the 0 read above is the answer for a missing track, and the
    // refused calls with channel 2 did not land on track 0.
    EXPECT_EQ(processor->getTrackMidiInputChannel(0), 1);
}

TEST_F(TrackMixer, NewOutputsAreClaimedInTurnUntilThePoolIsUsedUp)
{
    // With 17 tracks, two are left without a claim after the loop: track 15 asks for one bus too
    // many, and track 16 chooses among the claimed ones.
    ASSERT_EQ(appendTracks(*processor, 16).size(), 16u);
    ASSERT_EQ(processor->getTrackCount(), 17);
    EXPECT_EQ(processor->getRequestedOutputBusCount(), 1);
    for (int track = 0; track < 15; ++track)
    {
        ASSERT_TRUE(processor->assignTrackToNewOutput(track)) << track;
        // Track 0 gets bus 1 and raises the count from 1 to 2; track 14 gets bus 15 and raises it
        // to 16, MAIN included.
        EXPECT_EQ(processor->getTrackAudioOutput(track), track + 1);
        EXPECT_EQ(processor->getRequestedOutputBusCount(), track + 2);
    }
    // "OUT 15" was the last bus of the pool.
    const auto entries = entryCount();
    EXPECT_FALSE(processor->assignTrackToNewOutput(15));
    EXPECT_EQ(processor->getTrackAudioOutput(15), 0);
    EXPECT_EQ(processor->getRequestedOutputBusCount(), 16);
    EXPECT_EQ(entryCount(), entries);

    // Every claimed bus can be chosen again; one past them cannot.
    EXPECT_TRUE(processor->setTrackAudioOutput(16, 15));
    EXPECT_FALSE(processor->setTrackAudioOutput(16, 16));
}

TEST_F(TrackMixer, GuardedSettingsRefuseWhileAnotherThreadAuthorsOrAStateIsRead)
{
    // The order matters for the last pass: the claim moves track 0 to bus 1, which makes choosing
    // 0 afterwards a real change. Without it setTrackAudioOutput would answer false, as it does
    // for the output a track already has.
    const std::vector<std::function<bool()>> guarded = {
        [&] { return processor->setTrackMidiInputChannel(0, 5); },
        [&] { return processor->assignTrackToNewOutput(0); },
        [&] { return processor->setTrackAudioOutput(0, 0); }, // after the claim: back to MAIN
    };
    {
        // The inner block ends the hold, so the refusals further down come from restoringState
        // alone.
        const HeldAuthoringMutex busy(*processor);
        for (const auto& call : guarded)
            EXPECT_FALSE(call());
        EXPECT_TRUE(processor->setTrackMuted(0, true)); // the direct settings take no mutex
    }

    processor->restoringState = true;
    for (const auto& call : guarded)
        EXPECT_FALSE(call());
    processor->restoringState = false;
    for (const auto& call : guarded)
        EXPECT_TRUE(call());
    EXPECT_EQ(processor->getTrackMidiInputChannel(0), 5);
    EXPECT_EQ(processor->getTrackAudioOutput(0), 0);
    EXPECT_EQ(processor->getRequestedOutputBusCount(), 2);
}

} // namespace
} // namespace velkora
