/*
 * Checks how the host's optional play-head position becomes the HostTransport record of one block,
 * and how computeBarGrid derives bar and loop bounds from that position and record. The reader
 * keeps state from block to block to notice starts, stops and jumps, so tests of single values use
 * a new reader per case while sequences share one. It also publishes the host's tempo and playing
 * state in atomics, which can differ from the record when the host reports unusable values.
 */
#include "processor/block/HostTransportReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace velkora
{
namespace
{

using PositionInfo = juce::AudioPlayHead::PositionInfo;
using Position = juce::Optional<PositionInfo>;

constexpr double readerSampleRate = 48000.0;
constexpr int blockLength = 480; // 0.02 beats at 120 BPM

// Gives tempo and position but no time signature, loop or bar start; tests add or clear what they
// examine.
PositionInfo playingAt(double ppq, double bpm = 120.0)
{
    PositionInfo info;
    info.setIsPlaying(true);
    info.setPpqPosition(ppq);
    info.setBpm(bpm);
    return info;
}

TEST(HostTransportReader, WithoutAPositionTheTransportIsStoppedAtTheDefaults)
{
    HostTransportReader reader;
    const HostTransport transport = reader.readHostTransport(blockLength, readerSampleRate, Position{});
    EXPECT_EQ(transport.sampleRate, readerSampleRate);
    EXPECT_EQ(transport.bpm, 120.0);
    EXPECT_EQ(transport.ppq, 0.0);
    EXPECT_EQ(transport.numSamples, blockLength);
    EXPECT_EQ(transport.ppqValid, 0);
    EXPECT_EQ(transport.playing, 0);
    EXPECT_EQ(transport.startedHere, 0);
    EXPECT_EQ(transport.anchor, 0.0);
    EXPECT_EQ(reader.hostTempoMilliBpm.load(), 0);

    // Losing the position while playing marks the stop once.
    reader.readHostTransport(blockLength, readerSampleRate, Position{playingAt(1.0)});
    // startedHere marks a change in either direction, so the first block without a position sets
    // it and the second does not.
    EXPECT_EQ(reader.readHostTransport(blockLength, readerSampleRate, Position{}).startedHere, 1);
    EXPECT_EQ(reader.readHostTransport(blockLength, readerSampleRate, Position{}).startedHere, 0);
    EXPECT_FALSE(reader.transportWasPlaying);
    EXPECT_TRUE(reader.hostTransportPlaying.load()) << "without a position the last report stands";
}

TEST(HostTransportReader, TempoLimits)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        bool hasTempo;
        double tempo;
        double recordTempo;
        bool playing;
        int milliBpm;
    };
    // A missing tempo and an unusable one both record 120 with 0 published, but only the missing
    // one lets the transport play. From 1 to 9999 BPM it plays; 0.5 and 12000 are recorded as
    // given yet do not play. The published value is rounded, 97.3456 to 97346, and does not drop
    // below 1 for a small positive tempo: 0.0001 BPM would round to 0 but gives 1. For 3e6 BPM the
    // product 3e9 does not fit a 32-bit int, and 0 is published.
    const std::vector<Case> cases = {
        {true, 120.0, 120.0, true, 120000}, {false, 0.0, 120.0, true, 0},
        {true, 0.5, 0.5, false, 500},       {true, 12000.0, 12000.0, false, 12000000},
        {true, 1.0, 1.0, true, 1000},       {true, 9999.0, 9999.0, true, 9999000},
        {true, 0.0001, 0.0001, false, 1},   {true, 3e6, 3e6, false, 0},
        {true, 0.0, 120.0, false, 0},       {true, -90.0, 120.0, false, 0},
        {true, nan, 120.0, false, 0},       {true, 97.3456, 97.3456, true, 97346},
    };
    for (const auto& c : cases)
    {
        HostTransportReader reader;
        PositionInfo info = playingAt(2.0);
        // An empty optional replaces the tempo that playingAt has set, which is not the same as a
        // tempo of 0.
        info.setBpm(c.hasTempo ? juce::Optional<double>(c.tempo) : juce::Optional<double>{});
        const HostTransport transport = reader.readHostTransport(blockLength, readerSampleRate, Position{info});
        EXPECT_EQ(transport.bpm, c.recordTempo) << c.tempo;
        EXPECT_EQ(transport.playing != 0, c.playing) << c.tempo;
        EXPECT_EQ(reader.hostTempoMilliBpm.load(), c.milliBpm) << c.tempo;
        EXPECT_TRUE(reader.hostTransportPlaying.load()) << "the host itself plays";
    }
}

TEST(HostTransportReader, PositionLimits)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        bool hasPpq;
        double ppq;
        bool playing;
        double recordPpq;
    };
    // A finite position out of range stops the transport but is still recorded, as -1.5e9 shows.
    // An infinite or missing one is recorded as 0.
    const std::vector<Case> cases = {
        {true, 3.25, true, 3.25},      {true, -2.0, true, -2.0}, {true, 1e9, true, 1e9},
        {true, -1.5e9, false, -1.5e9}, {true, inf, false, 0.0},  {false, 0.0, false, 0.0},
    };
    for (const auto& c : cases)
    {
        HostTransportReader reader;
        PositionInfo info = playingAt(0.0);
        info.setPpqPosition(c.hasPpq ? juce::Optional<double>(c.ppq) : juce::Optional<double>{});
        const HostTransport transport = reader.readHostTransport(blockLength, readerSampleRate, Position{info});
        EXPECT_EQ(transport.playing != 0, c.playing) << c.ppq;
        EXPECT_EQ(transport.ppq, c.recordPpq) << c.ppq;
    }
}

TEST(HostTransportReader, DetectsStartsAndJumps)
{
    struct Step
    {
        bool playing;
        double ppq;
        bool startedHere;
        int startCount;
    };
    // 480 samples are 0.02 beats; a jump needs more than 0.0025 + 2 % of that.
    const std::vector<Step> steps = {
        {true, 1.00, true, 1},    {true, 1.02, false, 1}, {true, 1.0428, false, 1}, {true, 1.0660, true, 1},
        {true, 1.0860, false, 1}, {true, 0.5, true, 1},   {true, 0.52, false, 1},   {false, 0.54, true, 1},
        {false, 0.54, false, 1},  {true, 0.54, true, 2},  {true, 0.56, false, 2},
    };
    // One reader serves all steps, because each block is judged against the one before it. The
    // tolerance is 0.0025 + 0.0004 = 0.0029 beats: after 1.02 the next block is due at 1.04, so
    // 1.0428 is 0.0028 off and passes, while 1.0660 is 0.0032 off the 1.0628 due next and counts
    // as a jump.
    HostTransportReader reader;
    for (std::size_t i = 0; i < steps.size(); ++i)
    {
        PositionInfo info = playingAt(steps[i].ppq);
        info.setIsPlaying(steps[i].playing);
        const HostTransport transport = reader.readHostTransport(blockLength, readerSampleRate, Position{info});
        EXPECT_EQ(transport.playing != 0, steps[i].playing) << "block " << i;
        EXPECT_EQ(transport.startedHere != 0, steps[i].startedHere) << "block " << i;
        // The count rises when playing begins from a stop, not on a jump or a stop: the jump to
        // 0.5 leaves it at 1, and the restart at 0.54 makes it 2.
        EXPECT_EQ(transport.startCount, static_cast<std::uint32_t>(steps[i].startCount)) << "block " << i;
        EXPECT_EQ(reader.hostTransportPlaying.load(), steps[i].playing) << "block " << i;
    }
}

TEST(HostTransportReader, BarGridFromTheHostPosition)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        int numerator;
        int denominator;
        bool looping;
        double loopStart;
        double loopEnd;
        double lastBar; // NaN: none given
        double ppq;
        double barStart;
        double barLength;
        bool loopActive;
    };
    // A bar lasts numerator * 4 / denominator beats, so 6/8 gives 3; at 10.5 three whole bars have
    // passed and the bar starts at 9. A zero in the signature falls back to 4/4. The host's own
    // bar start is taken if it lies at most one bar back, 10.5 - 6.5 = 4, or a hair ahead, as
    // 10.502 does; otherwise the start is computed from the position.
    const std::vector<Case> cases = {
        {4, 4, false, 0, 0, nan, 10.5, 8.0, 4.0, false},
        {6, 8, false, 0, 0, nan, 10.5, 9.0, 3.0, false},
        {7, 8, false, 0, 0, nan, 10.4, 7.0, 3.5, false},
        {0, 4, false, 0, 0, nan, 10.5, 8.0, 4.0, false},
        {4, 0, false, 0, 0, nan, 10.5, 8.0, 4.0, false},
        {4, 4, true, 2.0, 6.0, nan, 3.0, 0.0, 4.0, true},
        {4, 4, true, 6.0, 6.0, nan, 3.0, 0.0, 4.0, false},  // empty loop
        {4, 4, true, nan, 6.0, nan, 3.0, 0.0, 4.0, false},  // unusable loop point
        {4, 4, false, 2.0, 6.0, nan, 3.0, 0.0, 4.0, false}, // loop points without looping
        {4, 4, false, 0, 0, 9.0, 10.5, 9.0, 4.0, false},    // the host's own bar start
        {4, 4, false, 0, 0, 6.5, 10.5, 6.5, 4.0, false},    // just inside a bar length back
        {4, 4, false, 0, 0, 6.4, 10.5, 8.0, 4.0, false},    // too far back
        {4, 4, false, 0, 0, 10.502, 10.5, 10.502, 4.0, false},
        {4, 4, false, 0, 0, 10.51, 10.5, 8.0, 4.0, false}, // after the position
        {3, 4, false, 0, 0, -3.0, -1.5, -3.0, 3.0, false},
    };
    for (const auto& c : cases)
    {
        PositionInfo info = playingAt(c.ppq);
        info.setTimeSignature(juce::AudioPlayHead::TimeSignature{c.numerator, c.denominator});
        info.setIsLooping(c.looping);
        info.setLoopPoints(juce::AudioPlayHead::LoopPoints{c.loopStart, c.loopEnd});
        // NaN is the table's mark for "not given", so the field stays unset and never reaches the
        // reader as a number.
        if (!std::isnan(c.lastBar))
            info.setPpqPositionOfLastBarStart(c.lastBar);
        HostTransportReader reader;
        const Position position{info};
        const BarGrid grid =
            computeBarGrid(position, reader.readHostTransport(blockLength, readerSampleRate, position));
        EXPECT_DOUBLE_EQ(grid.barStart, c.barStart) << c.numerator << "/" << c.denominator << " @" << c.ppq;
        EXPECT_DOUBLE_EQ(grid.barLength, c.barLength) << c.numerator << "/" << c.denominator;
        EXPECT_EQ(grid.loopActive != 0, c.loopActive) << c.loopStart << ".." << c.loopEnd;
        // The loop points are compared only for an active loop; for an inactive one the test
        // leaves their values open.
        if (c.loopActive)
        {
            EXPECT_EQ(grid.loopStart, c.loopStart);
            EXPECT_EQ(grid.loopEnd, c.loopEnd);
        }
    }

    HostTransportReader reader;
    // Without a position the grid is still usable: one 4-beat bar from 0, so its length is never
    // zero.
    const BarGrid none =
        computeBarGrid(Position{}, reader.readHostTransport(blockLength, readerSampleRate, Position{}));
    EXPECT_EQ(none.barStart, 0.0);
    EXPECT_EQ(none.barLength, 4.0);
    EXPECT_EQ(none.loopActive, 0);
}

} // namespace
} // namespace velkora
