#include <processor/block/MidiBufferAppender.h>

#include <gtest/gtest.h>

#include <vector>

namespace velkora
{
namespace
{

// The appender writes the buffer's own layout itself; whatever order events come in, the buffer must be
// byte for byte what MidiBuffer::addEvent makes of them, so that every reader of the buffer sees the same.
TEST(MidiBufferAppender, FillsTheBufferExactlyAsAddEventDoes)
{
    struct Added
    {
        int position;
        std::vector<juce::uint8> bytes;
    };
    const std::vector<Added> sequence{{0, {0x90, 60, 100}}, {0, {0xB0, 123, 0}},        {5, {0xF8}},
                                      {5, {0xD3, 20}},      {2, {0x80, 60, 0}},         {9, {0xE1, 0, 64}},
                                      {0, {0xC4, 7}},       {9, {0xF0, 1, 2, 3, 0xF7}}, {7, {0x92, 1, 1}},
                                      {12, {0xFE}},         {12, {0x85, 1, 0}}};

    juce::MidiBuffer expected;
    expected.addEvent(juce::MidiMessage::noteOn(1, 30, std::uint8_t{1}), 1); // already there
    juce::MidiBuffer filled(expected);
    MidiBufferAppender appender(filled);
    EXPECT_EQ(appender.getNumEvents(), 1);
    EXPECT_EQ(appender.getNumBytes(), 3);
    int bytes = 3;
    for (const auto& added : sequence)
    {
        expected.addEvent(added.bytes.data(), static_cast<int>(added.bytes.size()), added.position);
        EXPECT_TRUE(appender.add(added.bytes.data(), static_cast<int>(added.bytes.size()), added.position));
        bytes += static_cast<int>(added.bytes.size());
    }
    ASSERT_EQ(filled.data.size(), expected.data.size());
    EXPECT_EQ(std::vector<juce::uint8>(filled.data.begin(), filled.data.end()),
              std::vector<juce::uint8>(expected.data.begin(), expected.data.end()));
    EXPECT_EQ(appender.getNumEvents(), static_cast<int>(sequence.size()) + 1);
    EXPECT_EQ(appender.getNumBytes(), bytes);

    const std::vector<juce::uint8> tooLong(65536, 0xF0);
    EXPECT_FALSE(appender.add(tooLong.data(), static_cast<int>(tooLong.size()), 20));
    EXPECT_FALSE(appender.add(tooLong.data(), 0, 20));
    EXPECT_EQ(appender.getNumEvents(), static_cast<int>(sequence.size()) + 1);
}

} // namespace
} // namespace velkora
