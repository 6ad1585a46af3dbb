#include <hosting/preview/AuthoringPreviewRunner.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace velkora
{
namespace
{

using PositionInfo = juce::AudioPlayHead::PositionInfo;

constexpr auto u64Max = std::numeric_limits<std::uint64_t>::max();
constexpr auto i64Max = std::numeric_limits<juce::int64>::max();

// A playing 4/4 position at 120 BPM with every field the advance touches.
PositionInfo playingPosition()
{
    PositionInfo info;
    info.setIsPlaying(true);
    info.setBpm(120.0);
    info.setTimeSignature(juce::AudioPlayHead::TimeSignature{4, 4});
    info.setTimeInSamples(1000);
    info.setTimeInSeconds(1.0);
    info.setPpqPosition(1.0);
    info.setPpqPositionOfLastBarStart(0.0);
    info.setBarCount(0);
    info.setHostTimeNs(5'000'000'000ull);
    return info;
}

struct AdvanceCase
{
    const char* name;
    PositionInfo start;
    double rate;
    int block;
    int turns;
    // Expected afterwards; an empty field means "unchanged from start" is checked through the start value.
    std::optional<std::uint64_t> hostTimeNs;
    std::optional<juce::int64> samples;
    std::optional<double> seconds;
    std::optional<double> ppq;
    std::optional<double> barStart;
    std::optional<juce::int64> barCount;
};

PositionInfo with(PositionInfo info, void (*change)(PositionInfo&))
{
    change(info);
    return info;
}

TEST(PreviewPlayHeadTest, AdvanceMovesTheStoredPositionOneBlockPerTurn)
{
    const AdvanceCase cases[] = {
        // 44100 Hz, 441 samples: 10 ms a turn, 120 BPM gives 0.02 PPQ a turn.
        {"plays on", playingPosition(), 44100.0, 441, 1, 5'010'000'000ull, 1441, 1.01, 1.02, 0.0, 0},
        // 3.9 -> 4.1 in 4/4: one bar further (0.2 PPQ at 120 BPM is 0.1 s).
        {"crosses a bar line", with(playingPosition(), [](PositionInfo& p) { p.setPpqPosition(3.9); }),
         1000.0, 100, 1, 5'100'000'000ull, 1100, 1.1, 4.1, 4.0, 1},
        // Stopped: only the host time moves.
        {"stopped transport", with(playingPosition(), [](PositionInfo& p) { p.setIsPlaying(false); }), 1000.0,
         100, 3, 5'300'000'000ull, 1000, 1.0, 1.0, 0.0, 0},
        // Loop 2..4: PPQ 3.9 + 0.2 wraps to 2.1; the bar start goes back with it (k = -1 from bar 4).
        {"wraps inside the loop",
         with(playingPosition(),
              [](PositionInfo& p)
              {
                  p.setIsLooping(true);
                  p.setLoopPoints(juce::AudioPlayHead::LoopPoints{2.0, 4.0});
                  p.setPpqPosition(3.9);
                  p.setPpqPositionOfLastBarStart(4.0);
                  p.setBarCount(1);
              }),
         1000.0, 100, 1, 5'100'000'000ull, 1100, 1.1, 2.1, 0.0, 0},
        // A loop that is not active, or has no length, does not wrap.
        {"loop points without looping",
         with(playingPosition(),
              [](PositionInfo& p)
              {
                  p.setLoopPoints(juce::AudioPlayHead::LoopPoints{2.0, 4.0});
                  p.setPpqPosition(3.9);
              }),
         1000.0, 100, 1, 5'100'000'000ull, 1100, 1.1, 4.1, 4.0, 1},
        {"empty loop",
         with(playingPosition(),
              [](PositionInfo& p)
              {
                  p.setIsLooping(true);
                  p.setLoopPoints(juce::AudioPlayHead::LoopPoints{4.0, 4.0});
                  p.setPpqPosition(3.9);
              }),
         1000.0, 100, 1, 5'100'000'000ull, 1100, 1.1, 4.1, 4.0, 1},
        // 6/8 bars are 3 PPQ long; several turns add up and cross one bar line.
        {"6/8 bars over several turns",
         with(playingPosition(),
              [](PositionInfo& p) {
                  p.setTimeSignature(juce::AudioPlayHead::TimeSignature{6, 8});
              }),
         1000.0, 250, 5, 6'250'000'000ull, 2250, 2.25, 3.5, 3.0, 1},
        // Overflow guards: the fields at their limits stay.
        {"host time and samples at their limits",
         with(playingPosition(),
              [](PositionInfo& p)
              {
                  p.setHostTimeNs(u64Max - 5);
                  p.setTimeInSamples(i64Max - 5);
              }),
         1000.0, 100, 1, u64Max - 5, i64Max - 5, 1.1, 1.2, 0.0, 0},
        {"bar count at its limit",
         with(playingPosition(),
              [](PositionInfo& p)
              {
                  p.setPpqPosition(3.9);
                  p.setBarCount(i64Max);
              }),
         1000.0, 100, 1, 5'100'000'000ull, 1100, 1.1, 4.1, 4.0, i64Max},
        // A PPQ too far from the bar start to count bars as an integer leaves the bar alone.
        {"bar too far to count", with(playingPosition(), [](PositionInfo& p) { p.setPpqPosition(1e300); }),
         1000.0, 100, 1, 5'100'000'000ull, 1100, 1.1, 1e300, 0.0, 0},
        // No usable tempo, PPQ or bar length: PPQ and bar stay, the clocks move.
        {"tempo zero", with(playingPosition(), [](PositionInfo& p) { p.setBpm(0.0); }), 1000.0, 100, 1,
         5'100'000'000ull, 1100, 1.1, 1.0, 0.0, 0},
        {"tempo infinite",
         with(playingPosition(), [](PositionInfo& p) { p.setBpm(std::numeric_limits<double>::infinity()); }),
         1000.0, 100, 1, 5'100'000'000ull, 1100, 1.1, 1.0, 0.0, 0},
        {"time signature with denominator 0",
         with(playingPosition(),
              [](PositionInfo& p)
              {
                  p.setTimeSignature(juce::AudioPlayHead::TimeSignature{4, 0});
                  p.setPpqPosition(3.9);
              }),
         1000.0, 100, 1, 5'100'000'000ull, 1100, 1.1, 4.1, 0.0, 0},
        // Rate and block below 1 count as 1: one second a turn.
        {"rate and block below one", with(playingPosition(), [](PositionInfo& p) { p.setBpm(60.0); }), 0.0, 0,
         1, 6'000'000'000ull, 1001, 2.0, 2.0, 0.0, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AuthoringPreviewRunner::PreviewPlayHead playHead(nullptr);
        playHead.storePublished(c.start, 7);
        for (int turn = 0; turn < c.turns; ++turn)
            playHead.advance(c.rate, c.block);

        const auto after = playHead.getPosition();
        ASSERT_TRUE(after.hasValue());
        EXPECT_EQ(*after->getHostTimeNs(), *c.hostTimeNs);
        EXPECT_EQ(*after->getTimeInSamples(), *c.samples);
        EXPECT_NEAR(*after->getTimeInSeconds(), *c.seconds, 1e-9);
        EXPECT_NEAR(*after->getPpqPosition(), *c.ppq, 1e-9 * std::max(1.0, std::abs(*c.ppq)));
        EXPECT_NEAR(*after->getPpqPositionOfLastBarStart(), *c.barStart, 1e-9);
        EXPECT_EQ(*after->getBarCount(), *c.barCount);

        // What the advance never touches.
        EXPECT_EQ(after->getIsPlaying(), c.start.getIsPlaying());
        EXPECT_EQ(after->getIsLooping(), c.start.getIsLooping());
        EXPECT_EQ(*after->getBpm(), *c.start.getBpm());
        EXPECT_EQ(after->getTimeSignature(), c.start.getTimeSignature());
        EXPECT_EQ(after->getLoopPoints(), c.start.getLoopPoints());
    }
}

TEST(PreviewPlayHeadTest, AdvanceLeavesAbsentFieldsAbsentAndAnEmptyPositionEmpty)
{
    AuthoringPreviewRunner::PreviewPlayHead playHead(nullptr);
    playHead.advance(44100.0, 512);
    EXPECT_FALSE(playHead.getPosition().hasValue());

    // The host gave no position: nothing to move.
    playHead.storePublished(std::nullopt, 3);
    playHead.advance(44100.0, 512);
    EXPECT_FALSE(playHead.getPosition().hasValue());

    // Playing with a PPQ only: no tempo, so the PPQ stays, and nothing is added.
    PositionInfo sparse;
    sparse.setIsPlaying(true);
    sparse.setPpqPosition(2.0);
    playHead.storePublished(sparse, 4);
    playHead.advance(44100.0, 512);
    const auto after = playHead.getPosition();
    ASSERT_TRUE(after.hasValue());
    EXPECT_EQ(*after->getPpqPosition(), 2.0);
    EXPECT_FALSE(after->getHostTimeNs().hasValue());
    EXPECT_FALSE(after->getTimeInSamples().hasValue());
    EXPECT_FALSE(after->getTimeInSeconds().hasValue());
    EXPECT_FALSE(after->getBarCount().hasValue());
    EXPECT_FALSE(after->getPpqPositionOfLastBarStart().hasValue());
}

TEST(PreviewPlayHeadTest, APublicationIsNewUntilItsSequenceWasStored)
{
    AuthoringPreviewRunner::PreviewPlayHead playHead(nullptr);
    EXPECT_TRUE(playHead.isNewPublication(0)); // nothing stored yet, even sequence 0 is new
    playHead.storePublished(playingPosition(), 0);
    EXPECT_FALSE(playHead.isNewPublication(0));
    EXPECT_TRUE(playHead.isNewPublication(2));
}

} // namespace
} // namespace velkora
