/*
 * Drives PluginProcessor with raw MIDI blocks and checks which track is handed which event while
 * arming, input channels and the offline flag change. The fixture registers itself as the
 * processor's observer, so block() can collect what processBlock gives the tracks and return it by
 * track index. Routing changes are made between blocks, and their effect is read from the blocks
 * that follow. The last test replaces fixed expectations with seeded random play: it feeds what
 * the tracks received into a model of sounding notes and demands silence after the last key is up.
 */
#include "support/MidiEvents.h"
#include "support/ProcessorBlockTestSupport.h"

#include <engine/track/TrackEngine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace velkora
{
namespace
{

// Well under the 512 frames prepared in SetUp, so a block is not split into chunks.
constexpr int blockSize = 64;

// Three sample tracks without steps on input channels 1, 2 and 3, and no host transport: every block is
// one chunk, so what a track is given in the block is one chunk's MIDI.
class LiveMidiRouting : public ::testing::Test, private PluginProcessor::TrackMidiObserver
{
protected:
    void SetUp() override
    {
        processor.prepareToPlay(44100.0, 512);
        ASSERT_TRUE(installSampleTracks(processor, 3, TrackRenderTestAccess::makePlateauAsset(), {}));
        processor.trackMidiObserver = this;
    }

    void TearDown() override
    {
        processor.trackMidiObserver = nullptr;
        processor.releaseResources();
    }

    // Renders one block with the host's events and returns what each track was given.
    std::vector<std::vector<Event>> block(const std::vector<Event>& host = {})
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        auto midi = bufferOf(host);
        givenByRuntime.clear();
        processor.processBlock(buffer, midi);
        std::vector<std::vector<Event>> given;
        // Walking the current indices and looking up by runtimeId keeps the result right after a
        // track has been removed; operator[] yields an empty list for a track that was given
        // nothing.
        for (int track = 0; track < processor.getTrackCount(); ++track)
            given.push_back(givenByRuntime[processor.getTrackRuntime(track)->runtimeId]);
        return given;
    }

    void trackMidiGiven(const TrackRuntime& track, const juce::MidiBuffer& midi) override
    {
        auto& given = givenByRuntime[track.runtimeId];
        const auto events = eventsOf(midi);
        given.insert(given.end(), events.begin(), events.end());
    }

    bool removeTrack(int index)
    {
        // The stamp, load counter and track count describe the processor before the removal: with
        // three tracks, trackCount is 3 while tracks holds 2. index must be a valid position, as
        // erase does not check it.
        PluginProcessor::TrackListReplacement replacement;
        replacement.tracks = processor.snapshotTrackRuntimes();
        replacement.tracks.erase(replacement.tracks.begin() + index);
        replacement.topologyStamp = processor.getTopologyStamp();
        replacement.stateLoadCounter = processor.stateLoadCounter.load();
        replacement.trackCount = processor.getTrackCount();
        replacement.preparedWith = processor.copyRenderConfig();
        return processor.replaceTrackList(std::move(replacement));
    }

    // Declared before the processor, so JUCE is initialised before it is built and shut down after
    // it is gone.
    const juce::ScopedJuceInitialiser_GUI juceInit;
    PluginProcessor processor;
    std::map<std::uint64_t, std::vector<Event>> givenByRuntime;
};

using Given = std::vector<Event>;

TEST_F(LiveMidiRouting, ArmingAnotherTrackLeavesTheFirstTheNoteOffOfItsHeldNote)
{
    EXPECT_EQ(block({{0, {0x90, 60, 90}}})[0], (Given{{0, {0x90, 60, 90}}}));

    processor.setRecordingTrack(RecordMode::live, 1);
    auto given = block({{5, {0x80, 60, 0}}, {6, {0x90, 62, 90}}});
    EXPECT_EQ(given[0], (Given{{5, {0x80, 60, 0}}})) << "the closed gate passes the release";
    EXPECT_EQ(given[1], (Given{{6, {0x90, 62, 90}}})) << "the open gate takes every channel";
    EXPECT_EQ(given[2], Given{});

    // Track 2 received a note on channel 1, which is not its own: disarming releases it.
    processor.setRecordingTrack(RecordMode::off, 1);
    // No host event is needed: the processor makes the release itself, at position 0 of the next
    // block.
    given = block();
    EXPECT_EQ(given[1], (Given{{0, {0x80, 62, 0}}}));
    EXPECT_EQ(given[0], Given{});
}

TEST_F(LiveMidiRouting, DisarmingReleasesTheOtherChannelsAndLeavesItsOwnToThePlayer)
{
    processor.setRecordingTrack(RecordMode::live, 0);
    // The low nibble of the status byte is the channel: 0x90 is channel 1, the track's own, while
    // 0x93, 0xB3, 0xE3 and 0xD3 are channel 4, let in by the open gate.
    const Given played{
        {1, {0x90, 60, 90}}, {2, {0x93, 64, 90}}, {3, {0xB3, 64, 127}}, {4, {0xE3, 0, 90}}, {5, {0xD3, 40}}};
    EXPECT_EQ(block(played)[0], played);

    processor.setRecordingTrack(RecordMode::off, 0);
    // Disarming undoes each kind of state left on channel 4: the key goes up, the sustain pedal
    // (controller 64) to 0, the pitch wheel to its centre (0x40 << 7 = 8192) and channel pressure
    // to 0. Note 60 on channel 1 is left alone.
    EXPECT_EQ(block()[0],
              (Given{{0, {0x83, 64, 0}}, {0, {0xB3, 64, 0}}, {0, {0xE3, 0x00, 0x40}}, {0, {0xD3, 0}}}));
    const auto given = block({{3, {0x80, 60, 0}}, {4, {0x83, 64, 0}}});
    EXPECT_EQ(given[0], (Given{{3, {0x80, 60, 0}}})) << "its own channel goes on as before";
}

// The note stays with the track's input channel when another track is armed; the track then moves to
// another channel before the key goes up. Leaving the channel must silence the note all the same.
TEST_F(LiveMidiRouting, ANoteKeptFromAnArmedSpellIsSilencedWhenTheTrackLeavesItsChannel)
{
    processor.setRecordingTrack(RecordMode::live, 0);
    EXPECT_EQ(block({{1, {0x90, 60, 90}}})[0], (Given{{1, {0x90, 60, 90}}}));
    processor.setRecordingTrack(RecordMode::live, 1);
    EXPECT_EQ(block()[0], Given{});
    // While track 1 is armed, the channel change gives track 0 nothing yet. The first block after
    // disarming sends controllers 123 (all notes off) and 120 (all sound off) on channel 1, where
    // the note was started.
    processor.getTrackRuntime(0)->midiInputChannel = 2;
    EXPECT_EQ(block()[0], Given{});
    processor.setRecordingTrack(RecordMode::off, 0);
    EXPECT_EQ(block()[0], (Given{{0, {0xB0, 123, 0}}, {0, {0xB0, 120, 0}}}));
}

TEST_F(LiveMidiRouting, WhileRenderingOfflineTheArmedTrackIsTreatedAsNotArmed)
{
    processor.setRecordingTrack(RecordMode::live, 0);
    auto given = block({{1, {0x90, 60, 90}}, {2, {0x92, 62, 90}}});
    EXPECT_EQ(given[0].size(), 2u);
    EXPECT_EQ(given[2], Given{}) << "a closed gate passes no new note";

    // Going offline closes the armed track's open gate, so note 62 on channel 3 is released at
    // position 0 and the new note 63 on that channel goes to track 2 instead.
    processor.setNonRealtime(true);
    given = block({{2, {0x92, 63, 90}}});
    EXPECT_EQ(given[0], (Given{{0, {0x82, 62, 0}}}));
    EXPECT_EQ(given[2], (Given{{2, {0x92, 63, 90}}})) << "every track has its own channel again";
    EXPECT_EQ(processor.getRecordingTrack(), 0) << "the arming itself stays";

    processor.setNonRealtime(false);
    given = block({{4, {0x91, 64, 90}}});
    EXPECT_EQ(given[0], (Given{{4, {0x91, 64, 90}}}));
    EXPECT_EQ(given[1], Given{});
}

TEST_F(LiveMidiRouting, TheArmedTrackIsNamedByItsRuntimeSoRemovingItDisarms)
{
    struct Case
    {
        RecordMode mode;
        int track;
        int armed;
    };
    // The cases run on one processor in this order, so {live, 3}, coming after track 1 was armed,
    // shows that an index outside the three tracks clears the arming.
    for (const auto& c :
         {Case{RecordMode::live, 2, 2}, Case{RecordMode::step, 1, 1}, Case{RecordMode::live, 3, -1},
          Case{RecordMode::live, -1, -1}, Case{RecordMode::off, 1, -1}})
    {
        processor.setRecordingTrack(c.mode, c.track);
        EXPECT_EQ(processor.getRecordingTrack(), c.armed) << static_cast<int>(c.mode) << " " << c.track;
        EXPECT_EQ(processor.recordingMode.load(), c.armed < 0 ? RecordMode::off : c.mode);
    }

    // Armed at index 1, the track becomes 0 when the first is removed, and removing it then leaves
    // -1. The survivor was track 2 and still listens on channel 3, hence 0x92.
    processor.setRecordingTrack(RecordMode::live, 1);
    ASSERT_TRUE(removeTrack(0));
    EXPECT_EQ(processor.getRecordingTrack(), 0) << "the armed track moved up";
    ASSERT_TRUE(removeTrack(0));
    EXPECT_EQ(processor.getRecordingTrack(), -1);
    EXPECT_EQ(block({{0, {0x92, 60, 90}}})[0], (Given{{0, {0x92, 60, 90}}})) << "no gate is closed";
}

TEST_F(LiveMidiRouting, OnlyTheArmedTrackRecordsAndItsRecordsAreReadThroughTheProcessor)
{
    std::array<RecordedInputRecord, 16> records{};
    // Reading uses records up: track 2 returns its note once, and its next read finds only the end
    // of the take.
    const auto read = [&](int track) { return processor.readRecordedNotes(track, records.data(), 16); };
    // The recorder's rings exist only on the tracks that were armed, and stay there.
    const auto withRings = [&]
    {
        std::vector<bool> have;
        for (int track = 0; track < processor.getTrackCount(); ++track)
            have.push_back(processor.getTrackRuntime(track)->engine->hasRecorderRings());
        return have;
    };
    EXPECT_EQ(withRings(), (std::vector<bool>{false, false, false}));

    processor.setRecordingTrack(RecordMode::step, 2);
    EXPECT_EQ(withRings(), (std::vector<bool>{false, false, true}));
    block({{1, {0x98, 70, 100}}}); // channel 9, nobody's input channel
    ASSERT_EQ(read(2), 1);
    EXPECT_EQ(records[0].kind, RecordedInputKind::noteOn);
    EXPECT_EQ(records[0].mode, RecordMode::step);
    EXPECT_EQ(records[0].note, 70);
    EXPECT_EQ(read(0), 0);
    EXPECT_EQ(read(3), 0);
    EXPECT_EQ(read(-1), 0);

    processor.setRecordingTrack(RecordMode::step, 0);
    block({{1, {0x88, 70, 0}}, {2, {0x90, 71, 100}}});
    ASSERT_EQ(read(0), 1);
    EXPECT_EQ(records[0].note, 71);
    ASSERT_EQ(read(2), 1) << "the track that was armed ends its take";
    EXPECT_EQ(records[0].kind, RecordedInputKind::recordingEnded);
    EXPECT_EQ(withRings(), (std::vector<bool>{true, false, true}));
}

// What a child would still be playing after everything a track was given: a note-on sounds until its
// note-off or an all-notes-off on its channel.
struct SoundingNotes
{
    std::array<std::array<bool, 128>, 16> keys{};

    void follow(const std::vector<Event>& events)
    {
        for (const auto& event : events)
        {
            const auto& b = event.bytes;
            if (b.size() < 3)
                continue;
            const auto channel = static_cast<std::size_t>(b[0] & 0x0F);
            const int kind = b[0] & 0xF0;
            // A note-on with velocity 0 counts as a release. Keys are flags, not counters, so one
            // note-off ends a key however many note-ons it had.
            if (kind == 0x90 || kind == 0x80)
                keys[channel][static_cast<std::size_t>(b[1])] = kind == 0x90 && b[2] != 0;
            else if (kind == 0xB0 && b[1] == 123)
                keys[channel].fill(false);
        }
    }

    int count() const
    {
        int sounding = 0;
        for (const auto& channel : keys)
            sounding += static_cast<int>(std::count(channel.begin(), channel.end(), true));
        return sounding;
    }
};

// Whatever happens to the routing while keys are down, no note is left sounding on any track once the
// player has let go of every key.
TEST_F(LiveMidiRouting, NoNoteHangsWhateverTheRoutingDoesBetweenBlocks)
{
    // One processor serves all seeds, while the held keys and sounding notes start empty for each,
    // so the routing has to be put back after every seed.
    for (std::uint32_t seed = 1; seed <= 100; ++seed)
    {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const auto pick = [&random](int from, int to)
        { return std::uniform_int_distribution<int>(from, to)(random); };
        std::set<std::pair<int, int>> down; // (channel index, key) the player holds
        std::array<SoundingNotes, 3> sounding{};
        bool offline = false;

        const auto play = [&](const std::vector<Event>& host)
        {
            const auto given = block(host);
            for (std::size_t track = 0; track < given.size(); ++track)
                sounding[track].follow(given[track]);
        };

        for (int round = 0; round < 400; ++round)
        {
            // Of 16 outcomes, 0 to 3 change the arming, 4 to 7 an input channel, 8 flips offline,
            // and 9 to 15 leave the routing alone. Track 3 does not exist, so drawing it disarms.
            const int change = pick(0, 15);
            if (change < 4)
                processor.setRecordingTrack(static_cast<RecordMode>(pick(0, 2)), pick(0, 3));
            else if (change < 8)
                processor.getTrackRuntime(pick(0, 2))->midiInputChannel = pick(0, 4);
            else if (change == 8)
                processor.setNonRealtime(offline = !offline);
            // The player's order is the buffer's order: positions only ever move forward. Keys stay down
            // for a while, so that many routing changes find them held.
            std::vector<int> positions(static_cast<std::size_t>(pick(0, 3)));
            for (auto& position : positions)
                position = pick(0, blockSize - 1);
            std::sort(positions.begin(), positions.end());
            std::vector<Event> host;
            for (const int position : positions)
            {
                const int channel = pick(0, 3);
                const int key = 60 + pick(0, 3);
                if (!down.empty() && pick(0, 3) == 0)
                {
                    // Copied out of the set, since the erase below destroys the element. pick
                    // includes both ends, hence size() - 1.
                    const auto released =
                        *std::next(down.begin(), pick(0, static_cast<int>(down.size()) - 1));
                    host.push_back({position, {0x80 | released.first, released.second, 0}});
                    down.erase(released);
                }
                else if (pick(0, 5) == 0)
                {
                    host.push_back({position, {0xB0 | channel, 64, pick(0, 1) * 127}});
                }
                else if (down.insert({channel, key}).second)
                {
                    // insert reports false for a key already held, so the player never strikes a
                    // key twice without letting go.
                    host.push_back({position, {0x90 | channel, key, 90}});
                }
            }
            play(host);
        }

        std::vector<Event> letGo;
        for (const auto& [channel, key] : down)
            letGo.push_back({0, {0x80 | channel, key, 0}});
        play(letGo);
        // One more empty block, so that releases the processor makes itself at the start of a
        // block are counted too.
        play({});
        for (std::size_t track = 0; track < sounding.size(); ++track)
            EXPECT_EQ(sounding[track].count(), 0) << "track " << track;

        // Back to the routing SetUp left, with one block for the processor to take it in before
        // the next seed.
        processor.setRecordingTrack(RecordMode::off, 0);
        processor.setNonRealtime(false);
        for (int track = 0; track < 3; ++track)
            processor.getTrackRuntime(track)->midiInputChannel = track + 1;
        play({});
    }
}

} // namespace
} // namespace velkora
