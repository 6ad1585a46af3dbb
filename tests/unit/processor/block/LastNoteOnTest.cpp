/*
 * Pins down the packed word that nextLastNoteOnWord carries from block to block: bits 0 to 6 hold
 * the note, bit 7 the flag passed in, and the upper 24 bits a counter. The first test threads one
 * word through several blocks. The second starts from chosen words to reach the counter's end.
 */
#include "processor/block/LastNoteOn.h"

#include <gtest/gtest.h>

namespace velkora
{
namespace
{

juce::MidiBuffer blockWith(std::initializer_list<juce::MidiMessage> messages)
{
    // Each message gets a sample position of its own, so the buffer keeps the order of the list.
    juce::MidiBuffer buffer;
    int position = 0;
    for (const auto& message : messages)
        buffer.addEvent(message, position++);
    return buffer;
}

TEST(LastNoteOn, CountsBlocksWithNoteOnsAndKeepsTheLastNote)
{
    const auto on = [](int note, int velocity)
    { return juce::MidiMessage::noteOn(1, note, juce::uint8(velocity)); };

    std::uint32_t word = 0;
    word = nextLastNoteOnWord(word, blockWith({on(60, 100)}), false);
    EXPECT_EQ(word, (1u << 8) | 60u);

    // The last counting note-on of the block wins; a velocity-0 note-on is a note-off.
    word = nextLastNoteOnWord(word, blockWith({on(61, 90), on(62, 90), on(70, 0)}), true);
    EXPECT_EQ(word, (2u << 8) | 0x80u | 62u);

    const auto unchanged = nextLastNoteOnWord(
        word, blockWith({juce::MidiMessage::noteOff(1, 62), juce::MidiMessage::controllerEvent(1, 64, 127)}),
        true);
    EXPECT_EQ(unchanged, word);
    EXPECT_EQ(nextLastNoteOnWord(word, juce::MidiBuffer(), false), word);

    word = nextLastNoteOnWord(word, blockWith({juce::MidiMessage::noteOn(16, 127, juce::uint8(1))}), false);
    EXPECT_EQ(word, (3u << 8) | 127u);
}

TEST(LastNoteOn, SequenceWrapsToOne)
{
    const auto block = blockWith({juce::MidiMessage::noteOn(1, 5, juce::uint8(100))});
    EXPECT_EQ(nextLastNoteOnWord(0xFFFFFE00u | 9u, block, false) >> 8, 0xFFFFFFu);
    // After 0xFFFFFF the counter goes to 1, not 0, whatever the low byte held.
    EXPECT_EQ(nextLastNoteOnWord(0xFFFFFF00u, block, false), (1u << 8) | 5u);
    EXPECT_EQ(nextLastNoteOnWord(0xFFFFFFFFu, block, false), (1u << 8) | 5u);
}

} // namespace
} // namespace velkora
