#include <processor/block/TrackMidiRouting.h>
#include <processor/frame/TrackRuntime.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkora
{
namespace
{

struct Event
{
    int position;
    std::vector<int> bytes;
    bool operator==(const Event&) const = default;
};

std::vector<Event> eventsOf(const juce::MidiBuffer& buffer)
{
    std::vector<Event> events;
    for (const auto message : buffer)
        events.push_back(
            {message.samplePosition, std::vector<int>(message.data, message.data + message.numBytes)});
    return events;
}

void PrintTo(const Event& event, std::ostream* os)
{
    *os << "@" << event.position << ":";
    for (const int byte : event.bytes)
        *os << " " << std::hex << byte << std::dec;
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
    juce::MidiBuffer host;
    for (int i = 0; i < 5000; ++i)
        host.addEvent(juce::MidiMessage::noteOn(1, i % 128, std::uint8_t{90}), i % 256);
    juce::MidiBuffer track;
    forwardTrackMidiInput(1, 1, host, 0, 256, track);
    const auto events = eventsOf(track);
    ASSERT_EQ(events.size(), static_cast<std::size_t>(trackMidiEventLimit));
    EXPECT_EQ(events[events.size() - 2], (Event{255, {0xB0, 123, 0}}));
    EXPECT_EQ(events.back(), (Event{255, {0xB0, 120, 0}}));
    EXPECT_EQ(events[4093].bytes[0], 0x90);

    // A chunk that fits passes whole.
    juce::MidiBuffer few;
    forwardTrackMidiInput(1, 1, host, 0, 1, few);
    EXPECT_EQ(few.getNumEvents(), 20);
}

TEST(TrackMidiRouting, HeldStateFollowsWhatWasPassedOn)
{
    TrackRuntime runtime(1);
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
    apply(juce::MidiMessage::pitchWheel(3, 8192));
    apply(juce::MidiMessage::channelPressureChange(4, 0));
    apply(juce::MidiMessage::midiClock());
    EXPECT_FALSE(runtime.heldNotes[1][60]);
    EXPECT_FALSE(runtime.pitchBendMoved[2]);
    EXPECT_FALSE(runtime.channelPressureSet[3]);

    apply(juce::MidiMessage::noteOn(2, 64, std::uint8_t{100}));
    forgetHeldMidiChannel(runtime, 1);
    EXPECT_FALSE(runtime.heldNotes[1][64]);
    EXPECT_EQ(runtime.sustainHeld[1], 0);
}

} // namespace
} // namespace velkora
