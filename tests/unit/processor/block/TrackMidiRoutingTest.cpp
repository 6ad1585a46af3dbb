/*
 * Runs the MIDI routing functions on hand-made event lists and compares the exact bytes and
 * positions they put into a track's buffer. Gating reads and updates the held notes, sustain,
 * pitch bend and channel pressure in a TrackRuntime, so an event that passes early in a chunk
 * decides what passes later in it. Forwarding takes no runtime: it picks events by channel number
 * and silences a whole channel where gating would release single keys. Both copy a window of the
 * host's block and re-time it to start at 0. Channels count from 1 in JUCE messages and in
 * forwarding, but from 0 in the held-state arrays and in the low four bits of a status byte.
 */
#include "support/MidiEvents.h"

#include <processor/block/TrackMidiRouting.h>
#include <processor/frame/TrackRuntime.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace velkora
{
namespace
{

// True as soon as one of the 16 channels has a key, a sustain value, a moved pitch bend or a
// channel pressure recorded. The tests use it to show that a gate's releases also cleared the
// record, not just that the right bytes went out.
bool holdsAnything(const TrackRuntime& runtime)
{
    for (int channel = 0; channel < 16; ++channel)
    {
        const auto c = static_cast<std::size_t>(channel);
        for (const bool held : runtime.heldNotes[c])
            if (held)
                return true;
        // The sustain entry is the last pedal value, not a flag, so a half-pressed pedal such as
        // 80 counts as held too.
        if (runtime.sustainHeld[c] != 0 || runtime.pitchBendMoved[c] || runtime.channelPressureSet[c])
            return true;
    }
    return false;
}

// The gate tables run on a chunk of 100 samples from sample 100 of the host's block.
struct GateCase
{
    const char* name;
    std::function<void(TrackRuntime&)> held; // what the track holds before the chunk
    // Positions count from the start of the host's block, so only 100 to 199 fall into the chunk.
    std::vector<Event> host;
    // Positions count from the start of the chunk: a host event at 150 is expected at 50.
    std::vector<Event> expected;
};

void runGateCases(bool open, const std::vector<GateCase>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh runtime, because the gate writes to the held state and one
        // case's leftovers would change what the next lets through.
        TrackRuntime runtime(1);
        // Cases that start with nothing held give an empty function, and calling an empty
        // std::function throws.
        if (c.held)
            c.held(runtime);
        juce::MidiBuffer track;
        gateLiveMidi(runtime, open, bufferOf(c.host), 100, 100, track);
        EXPECT_EQ(eventsOf(track), c.expected);
        // An open gate leaves the reset flag set and a closed gate leaves it clear, whatever the
        // case held or passed.
        EXPECT_EQ(runtime.midiResetPending, open);
    }
}

const auto holdsC4OnChannel1 = [](TrackRuntime& runtime) { runtime.heldNotes[0][60] = true; };

TEST(TrackMidiRouting, AnOpenGatePassesEverythingButNoteOffsOfKeysTheTrackDoesNotHold)
{
    // The first case puts events on both edges: 100 and 199 come out at 0 and 99, while 50 and 200
    // are outside. In the second, 0x81 is dropped although key 60 is held, because it is held on
    // channel 1 and the note-off is for channel 2. In the third, the note-on at 110 marks the key
    // held, the velocity 0 note-on at 120 clears it, and so the note-off at 130 finds nothing to
    // end.
    runGateCases(
        true,
        {
            {"every channel and system messages, re-timed",
             {},
             {{50, {0x92, 40, 90}},
              {100, {0x92, 60, 90}},
              {120, {0xBB, 7, 20}},
              {130, {0xF8}},
              {150, {0xEF, 0, 90}},
              {199, {0xD4, 30}},
              {200, {0x90, 61, 90}}},
             {{0, {0x92, 60, 90}}, {20, {0xBB, 7, 20}}, {30, {0xF8}}, {50, {0xEF, 0, 90}}, {99, {0xD4, 30}}}},
            {"note-offs of keys not held are dropped, in either form",
             holdsC4OnChannel1,
             {{110, {0x80, 60, 0}}, {120, {0x80, 61, 0}}, {130, {0x90, 62, 0}}, {140, {0x81, 60, 0}}},
             {{10, {0x80, 60, 0}}}},
            {"a note started in the chunk ends in it, a second note-off does not pass",
             {},
             {{110, {0x93, 64, 90}}, {120, {0x93, 64, 0}}, {130, {0x83, 64, 0}}},
             {{10, {0x93, 64, 90}}, {20, {0x93, 64, 0}}}},
        });
}

TEST(TrackMidiRouting, AClosedGatePassesOnlyWhatReleasesSomethingHeld)
{
    // One kind of held state on each of channels 1 to 4, so a release that passes can be traced to
    // a single entry.
    const auto holdsAll = [](TrackRuntime& runtime)
    {
        runtime.heldNotes[0][60] = true;
        runtime.sustainHeld[1] = 127;
        runtime.pitchBendMoved[2] = true;
        runtime.channelPressureSet[3] = true;
    };
    // Order matters within each case. On channel 2, controller 123 passes while sustain is down
    // and does not clear it, so the pedal release after it still passes; after that, 120 has
    // nothing left to silence. On channel 1, 120 likewise leaves key 60 recorded, so its note-off
    // passes, and only then is 123 dropped. Sustain passes only when it goes down: from 127 to 80
    // passes and becomes the held value, so 100 is then a press and is dropped. A moved bend may
    // keep moving until it reaches centre, 64 * 128 = 8192, which closes that channel to further
    // bends.
    runGateCases(
        false,
        {
            {"nothing held: nothing passes",
             {},
             {{110, {0x90, 60, 90}},
              {111, {0x80, 60, 0}},
              {112, {0xB0, 64, 0}},
              {113, {0xB0, 123, 0}},
              {114, {0xE0, 0, 64}},
              {115, {0xD0, 0}},
              {116, {0xF8}},
              {117, {0xB0, 7, 100}}},
             {}},
            {"the releases of what is held pass; new notes and other controllers do not",
             holdsAll,
             {{110, {0x90, 62, 90}},
              {111, {0xB1, 123, 0}}, // sustain is down on channel 2
              {112, {0xB1, 64, 0}},
              {113, {0xB1, 120, 0}}, // nothing sounds on channel 2 any more
              {114, {0xE2, 0, 64}},
              {115, {0xD3, 0}},
              {116, {0xB0, 120, 0}}, // channel 1 still holds its key
              {117, {0x90, 60, 0}},
              {118, {0xB0, 123, 0}},
              {119, {0xB0, 1, 64}}},
             {{11, {0xB1, 123, 0}},
              {12, {0xB1, 64, 0}},
              {14, {0xE2, 0, 64}},
              {15, {0xD3, 0}},
              {16, {0xB0, 120, 0}},
              {17, {0x90, 60, 0}}}},
            {"a sustain release passes, a second press does not, nor a release after it",
             [](TrackRuntime& runtime) { runtime.sustainHeld[0] = 127; },
             {{110, {0xB0, 64, 80}},
              {120, {0xB0, 64, 100}},
              {130, {0xB0, 64, 0}},
              {140, {0xB0, 64, 127}},
              {150, {0xB0, 64, 0}}},
             {{10, {0xB0, 64, 80}}, {30, {0xB0, 64, 0}}}},
            {"a pitch bend back to centre passes once",
             [](TrackRuntime& runtime) { runtime.pitchBendMoved[0] = true; },
             {{110, {0xE0, 0, 30}}, {120, {0xE0, 0, 64}}, {130, {0xE0, 0, 64}}, {140, {0xE0, 0, 90}}},
             {{10, {0xE0, 0, 30}}, {20, {0xE0, 0, 64}}}},
        });

    // One release for each of the four held kinds, sent through a closed gate, has to leave the
    // runtime empty.
    TrackRuntime runtime(1);
    holdsAll(runtime);
    juce::MidiBuffer track;
    gateLiveMidi(runtime, false,
                 bufferOf({{0, {0x80, 60, 0}}, {1, {0xB1, 64, 0}}, {2, {0xE2, 0, 64}}, {3, {0xD3, 0}}}), 0,
                 10, track);
    EXPECT_FALSE(holdsAnything(runtime)) << "the held state follows what passed";
}

TEST(TrackMidiRouting, ControllerResetsComeInTheirOrderAndOnlyWhenFlagged)
{
    struct Case
    {
        // Counts from 0 and may be out of range: the cases expect -3 to act as channel 0 and 20 as
        // channel 15, the last one.
        int channel;
        bool sustain;
        bool bend;
        bool pressure;
        std::vector<Event> expected;
    };
    // The order is sustain off, pitch bend to centre (0x00, 0x40 is 8192), then pressure 0, all at
    // the position passed in.
    const std::vector<Case> cases{
        {0, true, true, true, {{7, {0xB0, 64, 0}}, {7, {0xE0, 0x00, 0x40}}, {7, {0xD0, 0}}}},
        {5, false, true, false, {{7, {0xE5, 0x00, 0x40}}}},
        {5, true, false, true, {{7, {0xB5, 64, 0}}, {7, {0xD5, 0}}}},
        {9, false, false, false, {}},
        {-3, false, false, true, {{7, {0xD0, 0}}}},
        {20, true, false, false, {{7, {0xBF, 64, 0}}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.channel);
        juce::MidiBuffer buffer;
        resetChannelControllers(buffer, c.channel, c.sustain, c.bend, c.pressure, 7);
        EXPECT_EQ(eventsOf(buffer), c.expected);
    }
}

// Whatever a gate stopped at, the track is left with nothing sounding: every note-on it passed is
// followed by its note-off.
TEST(TrackMidiRouting, AGateThatWouldFillTheBufferReleasesEveryHeldNoteAtTheChunksLastSample)
{
    // Channel and key together repeat only after 16 * 128 = 2048 events, so the first 2000 are all
    // different notes and each needs a note-off of its own. Positions rise with the index, up to
    // 4999 * 256 / 5000 = 255, so the host buffer is already in time order.
    juce::MidiBuffer host;
    for (int i = 0; i < 5000; ++i)
        host.addEvent(juce::MidiMessage::noteOn(1 + i % 16, (i / 16) % 128, std::uint8_t{90}),
                      i * 256 / 5000);

    TrackRuntime runtime(1);
    juce::MidiBuffer track;
    gateLiveMidi(runtime, true, host, 0, 256, track);
    const auto events = eventsOf(track);
    // The gate stops passing events while there is still room for the releases, which is why the
    // limit less that reserve is the number of note-ons that get through.
    const auto passed = static_cast<std::size_t>(trackMidiEventLimit - trackMidiReleaseEvents);
    ASSERT_EQ(events.size(), passed * 2) << "each of the 2000 notes passed gets its note-off";
    std::array<std::array<bool, 128>, 16> sounding{};
    for (std::size_t i = 0; i < events.size(); ++i)
    {
        const auto& bytes = events[i].bytes;
        const bool on = (bytes[0] & 0xF0) == 0x90;
        // The note-ons come first and the note-offs form one block behind them, so the index alone
        // tells which is expected.
        EXPECT_EQ(on, i < passed);
        if (!on)
            EXPECT_EQ(events[i].position, 255);
        // Keeps the last state of each key, so a note-off for the wrong channel or key would leave
        // its note marked as sounding.
        sounding[static_cast<std::size_t>(bytes[0] & 0x0F)][static_cast<std::size_t>(bytes[1])] = on;
    }
    for (const auto& keys : sounding)
        EXPECT_EQ(std::count(keys.begin(), keys.end(), true), 0);
    EXPECT_FALSE(holdsAnything(runtime));

    // The bytes run out first: a long system-exclusive message fills the buffer, and the first note
    // after it releases what the track held before the chunk instead.
    TrackRuntime holding(2);
    holding.heldNotes[4][10] = true;
    holding.sustainHeld[4] = 127;
    // Two messages, as one event holds at most 65535 bytes.
    std::vector<juce::uint8> sysex((trackMidiByteLimit - trackMidiReleaseBytes) / 2, 0x11);
    // A system-exclusive message starts with 0xF0 and ends with 0xF7; the filler between them is
    // below 0x80, as data bytes must be.
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    juce::MidiBuffer full;
    full.addEvent(sysex.data(), static_cast<int>(sysex.size()), 0);
    full.addEvent(sysex.data(), static_cast<int>(sysex.size()), 0);
    // The gate appends to a buffer that already holds the two long messages, and those bytes count
    // towards its limit. The note-on at 5 therefore does not fit, and neither it nor its note-off
    // appears. What comes out instead is the release of key 10 and then of the pedal on channel 5,
    // at sample 63, the last of the 64.
    gateLiveMidi(holding, true, bufferOf({{5, {0x92, 70, 90}}, {6, {0x82, 70, 0}}}), 0, 64, full);
    const auto fullEvents = eventsOf(full);
    ASSERT_EQ(fullEvents.size(), 4u);
    EXPECT_EQ(fullEvents[2], (Event{63, {0x84, 10, 0}}));
    EXPECT_EQ(fullEvents[3], (Event{63, {0xB4, 64, 0}}));
    EXPECT_FALSE(holdsAnything(holding));
}

TEST(TrackMidiRouting, ATrackGetsItsChannelAndSystemMessagesOfTheChunkRetimed)
{
    juce::MidiBuffer host;
    host.addEvent(juce::MidiMessage::noteOn(5, 60, std::uint8_t{100}), 10);  // before the chunk
    host.addEvent(juce::MidiMessage::noteOn(5, 61, std::uint8_t{100}), 100); // first sample of the chunk
    host.addEvent(juce::MidiMessage::noteOn(3, 62, std::uint8_t{100}), 120); // another channel
    host.addEvent(juce::MidiMessage::midiClock(), 130);                      // system: every track
    host.addEvent(juce::MidiMessage::controllerEvent(5, 7, 90), 199);        // last sample of the chunk
    host.addEvent(juce::MidiMessage::noteOff(5, 61), 200);                   // after the chunk

    struct Case
    {
        const char* name;
        // Counts from 1, with 0 for input switched off, which stops system messages as well. When
        // it differs from the previous channel, controllers 123 and 120 go to the previous one at
        // sample 0, ahead of any new event, so notes begun there do not hang.
        int channel;
        int previous;
        std::vector<Event> expected;
    };
    const std::vector<Case> cases{
        {"same channel", 5, 5, {{0, {0x94, 61, 100}}, {30, {0xF8}}, {99, {0xB4, 7, 90}}}},
        {"channel changed from 3",
         5,
         3,
         {{0, {0xB2, 123, 0}}, {0, {0xB2, 120, 0}}, {0, {0x94, 61, 100}}, {30, {0xF8}}, {99, {0xB4, 7, 90}}}},
        {"input switched off", 0, 3, {{0, {0xB2, 123, 0}}, {0, {0xB2, 120, 0}}}},
        {"input off", 0, 0, {}},
        {"another channel", 3, 3, {{20, {0x92, 62, 100}}, {30, {0xF8}}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::MidiBuffer track;
        forwardTrackMidiInput(c.channel, c.previous, host, 100, 100, track);
        EXPECT_EQ(eventsOf(track), c.expected);
    }

    juce::MidiBuffer empty;
    forwardTrackMidiInput(5, 3, host, 100, 0, empty);
    EXPECT_TRUE(empty.isEmpty()) << "an empty chunk adds nothing, not even the channel change";
}

TEST(TrackMidiRouting, AnOverflowingChunkEndsWithTheChannelSilenced)
{
    // 5000 events over 256 samples put 20 on each of the first 136 samples and 19 on the rest.
    juce::MidiBuffer host;
    for (int i = 0; i < 5000; ++i)
        host.addEvent(juce::MidiMessage::noteOn(1, i % 128, std::uint8_t{90}), i % 256);
    juce::MidiBuffer track;
    forwardTrackMidiInput(1, 1, host, 0, 256, track);
    const auto events = eventsOf(track);
    // The two closing messages are part of the limit, not added on top of it.
    ASSERT_EQ(events.size(), static_cast<std::size_t>(trackMidiEventLimit));
    EXPECT_EQ(events[events.size() - 2], (Event{255, {0xB0, 123, 0}}));
    EXPECT_EQ(events.back(), (Event{255, {0xB0, 120, 0}}));
    EXPECT_EQ(events[4093].bytes[0], 0x90);

    // A chunk that fits passes whole.
    juce::MidiBuffer few;
    // One sample long, so it takes only the 20 events at sample 0 and gets no silencing messages
    // at its end.
    forwardTrackMidiInput(1, 1, host, 0, 1, few);
    EXPECT_EQ(few.getNumEvents(), 20);
}

TEST(TrackMidiRouting, HeldStateFollowsWhatWasPassedOn)
{
    TrackRuntime runtime(1);
    // Passes raw bytes, as the function reads status and data bytes and not a JUCE message.
    const auto apply = [&runtime](const juce::MidiMessage& message)
    { trackHeldMidiState(runtime, message.getRawData(), message.getRawDataSize()); };

    apply(juce::MidiMessage::noteOn(2, 60, std::uint8_t{100}));
    apply(juce::MidiMessage::noteOn(2, 62, std::uint8_t{100}));
    apply(juce::MidiMessage::noteOn(2, 62, std::uint8_t{0})); // a note-on of velocity 0 ends a note
    apply(juce::MidiMessage::controllerEvent(2, 64, 127));
    apply(juce::MidiMessage::controllerEvent(2, 1, 127)); // other controllers are not kept
    apply(juce::MidiMessage::pitchWheel(3, 9000));
    apply(juce::MidiMessage::channelPressureChange(4, 20));
    EXPECT_TRUE(runtime.heldNotes[1][60]);
    EXPECT_FALSE(runtime.heldNotes[1][62]);
    EXPECT_EQ(runtime.sustainHeld[1], 127);
    EXPECT_TRUE(runtime.pitchBendMoved[2]);
    EXPECT_TRUE(runtime.channelPressureSet[3]);

    apply(juce::MidiMessage::noteOff(2, 60));
    // 8192 is the centre of the 14-bit pitch wheel range, so the bend no longer counts as moved;
    // 9000 above did.
    apply(juce::MidiMessage::pitchWheel(3, 8192));
    apply(juce::MidiMessage::channelPressureChange(4, 0));
    apply(juce::MidiMessage::midiClock());
    EXPECT_FALSE(runtime.heldNotes[1][60]);
    EXPECT_FALSE(runtime.pitchBendMoved[2]);
    EXPECT_FALSE(runtime.channelPressureSet[3]);

    apply(juce::MidiMessage::noteOn(2, 64, std::uint8_t{100}));
    // Takes the index from 0, so 1 is channel 2. Its pedal is still down at 127 from the steps
    // above, which lets one call show that both the key and the sustain value are cleared.
    forgetHeldMidiChannel(runtime, 1);
    EXPECT_FALSE(runtime.heldNotes[1][64]);
    EXPECT_EQ(runtime.sustainHeld[1], 0);
}

} // namespace
} // namespace velkora
