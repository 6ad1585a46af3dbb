/*
 * Plays small synthetic samples through a voice and compares the output, sample by sample, with
 * values worked out by hand. A helper builds an asset whose samples encode either their frame
 * index or one constant; the voice is prepared with an output rate, started on the asset, and
 * rendered into a buffer whose contents are then checked. Preparing comes first because the output
 * rate fixes the ramp length on which nearly all expected numbers depend. The asset goes in as a
 * raw pointer at the start and again at each render, so the test's shared pointer has to stay
 * alive throughout. Region arithmetic is also checked by itself, without a voice.
 */
#include "engine/voice/SampleVoice.h"
#include "engine/voice/SampleRegion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace velkora;

namespace
{

constexpr double positionNaN = std::numeric_limits<double>::quiet_NaN();
// Entries with this value are skipped by the comparison. Read positions are never negative, so -1
// can't be mistaken for one.
constexpr float none = -1.0f;

// The callback receives the channel first and the frame second, and is called once for each
// sample. The returned pointer is the owner: callers keep it in a local while a voice plays the
// raw pointer taken from it.
std::shared_ptr<SampleAsset> makeAsset(int channels, int frames, double rate,
                                       const std::function<float(int, int)>& value)
{
    auto asset = std::make_shared<SampleAsset>();
    asset->id = "test";
    asset->sampleRate = rate;
    asset->audio.setSize(channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int j = 0; j < frames; ++j)
            asset->audio.setSample(c, j, value(c, j));
    return asset;
}

// Every frame holds its own index / 1000, so an output value names the position it was read from.
std::shared_ptr<SampleAsset> indexAsset(int frames, double rate)
{
    return makeAsset(1, frames, rate, [](int, int j) { return static_cast<float>(j) / 1000.0f; });
}

// With a constant source the read position and the interpolation drop out of the result, so what
// remains in the output is gain, ramps, crossfades and fades.
std::shared_ptr<SampleAsset> constantAsset(int frames, double rate, float value)
{
    return makeAsset(1, frames, rate, [value](int, int) { return value; });
}

// The tests fill this by position, as in {10.0f, 10.0f, 0, 1.0f, mode}, so reordering or inserting
// a field silently changes what they pass. The defaults play the whole sample once at its own
// pitch and full gain, with no sync and no fades.
struct StartArgs
{
    float startPercent = 0.0f;
    float lengthPercent = 100.0f;
    int semitones = 0;
    float gain = 1.0f;
    SamplePlaybackMode mode = SamplePlaybackMode::oneShot;
    // Zero leaves the length to lengthPercent.
    double syncLengthSeconds = 0.0;
    double syncLengthBeats = 0.0;
    // A negative value leaves the start to startPercent.
    double startSyncSeconds = -1.0;
    float fadeIn = 0.0f;
    float fadeOut = 0.0f;
};

void start(SampleVoice& voice, const SampleAsset& asset, const StartArgs& a)
{
    voice.start(&asset, a.startPercent, a.lengthPercent, a.semitones, a.gain, a.mode, a.syncLengthSeconds,
                a.syncLengthBeats, a.startSyncSeconds, a.fadeIn, a.fadeOut);
}

// Renders `samples` samples into a fresh stereo buffer (pre-filled with `bias` to show that the voice adds).
std::vector<float> renderChannel(SampleVoice& voice, const SampleAsset* asset, int samples,
                                 int gateEnd = SampleVoice::noGateEnd, int channel = 0, float bias = 0.0f)
{
    // Both channels are rendered whatever the source has, and `channel` only picks the one handed
    // back.
    juce::AudioBuffer<float> buffer(2, samples);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), bias, samples);
    // gateEnd counts from the start of this block, not from the start of the note: a note that has
    // already played 1000 samples and gets 1000 here still sounds for 1000 more.
    voice.render(asset, buffer, 0, samples, gateEnd);
    std::vector<float> out(static_cast<size_t>(samples));
    // With the default bias of 0 the subtraction changes nothing, which the tests that compare
    // output with EXPECT_EQ rely on.
    for (int i = 0; i < samples; ++i)
        out[static_cast<size_t>(i)] = buffer.getSample(channel, i) - bias;
    return out;
}

} // namespace

TEST(SampleVoiceTest, RampIsTenMillisecondsOfOutput)
{
    // A fractional length is rounded up: 44101 * 0.01 = 441.01 gives 442, and 50 * 0.01 = 0.5
    // gives 1, so the ramp doesn't vanish at low rates. Zero, negative and NaN rates give the same
    // 441 as 44100 Hz.
    const std::pair<double, int> cases[] = {{44100.0, 441}, {48000.0, 480},  {96000.0, 960},
                                            {44101.0, 442}, {100.0, 1},      {50.0, 1},
                                            {0.0, 441},     {-48000.0, 441}, {positionNaN, 441}};
    for (const auto& [rate, ramp] : cases)
    {
        SampleVoice voice;
        voice.prepare(rate);
        EXPECT_EQ(voice.rampLength(), ramp) << rate;
        EXPECT_FALSE(voice.isActive());
    }
}

TEST(SampleVoiceTest, RegionsAreSharesOfTheSampleCutAtItsEnd)
{
    struct Case
    {
        int frames;
        int semitones;
        double start;
        double length;
        SampleRegion expected;
    };
    // The end is the start plus the length share, cut at the frame count: 50 % and 80 % of 1000
    // frames give 500 + 800 = 1300, cut to 1000. Semitones change only the ratio, 2^(semitones /
    // 12), and leave the frames alone. A NaN share counts as 0, which makes the region empty, and
    // a frame count of zero or less gives an empty region that still carries its ratio.
    const Case cases[] = {
        {1000, 0, 50.0, 80.0, {500.0, 1000.0, 1.0}},
        {1000, 12, 0.0, 100.0, {0.0, 1000.0, 2.0}},
        {1000, -12, 10.0, 20.0, {100.0, 300.0, 0.5}},
        {1000, 0, -5.0, 150.0, {0.0, 1000.0, 1.0}},
        {1000, 0, positionNaN, positionNaN, {0.0, 0.0, 1.0}},
        {1000, 0, 100.0, 50.0, {1000.0, 1000.0, 1.0}},
        {0, 12, 0.0, 100.0, {0.0, 0.0, 2.0}},
        {-5, 0, 0.0, 100.0, {0.0, 0.0, 1.0}},
    };
    for (const auto& c : cases)
    {
        const auto r = computeSampleRegion(c.frames, c.semitones, c.start, c.length);
        EXPECT_DOUBLE_EQ(r.startFrame, c.expected.startFrame);
        EXPECT_DOUBLE_EQ(r.endFrame, c.expected.endFrame);
        EXPECT_DOUBLE_EQ(r.playbackRatio, c.expected.playbackRatio);
    }

    // framesPerSecond is how many source frames one second of playback consumes, which differs
    // from the sample's own 100 Hz once the pitch changes. At 200 a synced length of 1.5 s covers
    // 300 frames, so a start at 250 ends at 550, or 551 with the extra frame.
    struct SyncCase
    {
        double startSeconds;
        double lengthSeconds;
        double framesPerSecond;
        bool addOneFrame;
        double expectedStart;
        double expectedEnd;
    };
    // 1000 frames at 100 Hz, length share 20 %.
    const SyncCase syncCases[] = {
        {-1.0, 0.0, 100.0, false, 0.0, 200.0},       // no sync at all
        {2.5, 0.0, 100.0, false, 250.0, 450.0},      // start moved, length share kept
        {9.0, 0.0, 100.0, false, 900.0, 1000.0},     // cut at the end
        {20.0, 0.0, 100.0, false, 1000.0, 1000.0},   // start beyond the end
        {positionNaN, 0.0, 100.0, false, 0.0, 200.0}, // unusable start
        {2.5, 1.5, 100.0, false, 250.0, 400.0},      // synced length: 1.5 s of playback
        {2.5, 1.5, 200.0, true, 250.0, 551.0},     // an octave up plays twice the frames, ping-pong adds one
        {2.5, 100.0, 100.0, false, 250.0, 1000.0}, // synced length cut at the end
        {2.5, -1.0, 100.0, false, 250.0, 450.0},   // unusable length
        {2.5, 1.0, 0.0, false, 250.0, 450.0},      // unusable rate
    };
    for (const auto& c : syncCases)
    {
        auto r = computeSampleRegion(1000, 0, 0.0, 20.0);
        // The start goes first because the length is laid out from it: 2.5 s at 100 Hz is frame
        // 250, and 1.5 s more ends at 400. When the length is unusable, the end set by this step
        // stands: 250 plus 20 % of 1000 is 450.
        applySyncedSampleStart(r, 1000, 100.0, c.startSeconds, 20.0);
        applySyncedSampleLength(r, 1000, c.framesPerSecond, c.lengthSeconds, c.addOneFrame);
        EXPECT_DOUBLE_EQ(r.startFrame, c.expectedStart) << c.startSeconds << " " << c.lengthSeconds;
        EXPECT_DOUBLE_EQ(r.endFrame, c.expectedEnd) << c.startSeconds << " " << c.lengthSeconds;
    }
}

TEST(SampleVoiceTest, PlaysItsRegionAtThePitchedRateInEachMode)
{
    // At 100 Hz the ramp is one sample: the first output is the start crossfade from silence, every
    // later output is the interpolated source value at the read position.
    struct Case
    {
        const char* label;
        StartArgs args;
        std::vector<float> positions; // read positions of outputs 1, 2, ...; none = silent
    };
    using M = SamplePlaybackMode;
    // Output 0 belongs to the region's start frame but is muted by the ramp, so each list begins
    // one step later: from frame 10 with a step of 2 come 12, 14, 16. The end frame is exclusive,
    // so ping-pong over 10 to 20 turns at 19 and at 10 without playing either twice. The forward
    // loop's wrap is left out because the loop crossfade blends two frames there. An empty list
    // checks only the muted first output.
    const Case cases[] = {
        {"one-shot, start 50 % length 80 % ends at the sample end", {50.0f, 80.0f, 0, 1.0f, M::oneShot}, {}},
        {"an octave up reads every second frame", {10.0f, 100.0f, 12, 1.0f, M::oneShot}, {12, 14, 16, 18}},
        {"an octave down reads between frames", {10.0f, 100.0f, -12, 1.0f, M::gate}, {10.5f, 11, 11.5f, 12}},
        {"ping-pong turns before the end frame",
         {10.0f, 10.0f, 0, 1.0f, M::loopPingPong},
         {11, 12, 13, 14, 15, 16, 17, 18, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 11, 12}},
        {"loop forward wraps to the start",
         {10.0f, 10.0f, 0, 1.0f, M::loopForward},
         {11, 12, 13, 14, 15, 16, 17, 18, 19, none, 11}},
    };
    // With 100 frames, one percent of the sample is exactly one frame, so the percentages in the
    // table read as frame numbers.
    const auto asset = indexAsset(100, 100.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        SampleVoice voice;
        voice.prepare(100.0);
        start(voice, *asset, c.args);
        ASSERT_TRUE(voice.isActive());
        // One output more than there are positions, for the muted first one.
        const auto out = renderChannel(voice, asset.get(), static_cast<int>(c.positions.size()) + 1);
        EXPECT_EQ(out[0], 0.0f);
        for (size_t i = 0; i < c.positions.size(); ++i)
            if (c.positions[i] != none)
                EXPECT_NEAR(out[i + 1], c.positions[i] / 1000.0f, 1e-6f) << "output " << i + 1;
    }

    // One-shot region 50..90 of 100 frames (the 80 % length is cut at the end): 50 outputs, then silence.
    SampleVoice voice;
    voice.prepare(100.0);
    start(voice, *asset, {50.0f, 80.0f});
    EXPECT_EQ(voice.getRegionStart(), 50.0);
    EXPECT_EQ(voice.getRegionEnd(), 100.0);
    // Ten samples more than the region holds, so the note ends inside the block and the rest of
    // the block has to stay silent.
    const auto out = renderChannel(voice, asset.get(), 60);
    // The last output, frame 99, is still at full level: a closing ramp of R samples ends at 1/R,
    // and here R is 1.
    for (int i = 1; i < 50; ++i)
        EXPECT_NEAR(out[static_cast<size_t>(i)], (50 + i) / 1000.0f, 1e-6f);
    EXPECT_FALSE(voice.isActive());
    for (int i = 50; i < 60; ++i)
        EXPECT_EQ(out[static_cast<size_t>(i)], 0.0f);
}

TEST(SampleVoiceTest, LoopForwardCrossfadesEachWrapOverAQuarterOfShortLoops)
{
    // 100-frame loop at 44100 Hz: the crossfade is 25 samples, a quarter of the loop.
    const auto asset = indexAsset(1000, 44100.0);
    SampleVoice voice;
    voice.prepare(44100.0);
    start(voice, *asset, {10.0f, 10.0f, 0, 1.0f, SamplePlaybackMode::loopForward});
    EXPECT_EQ(voice.getLoopCrossfadeLength(), 25);
    // Only outputs from 500 on are compared, because the 441-sample start ramp still scales the
    // earlier ones. By then the loop has wrapped several times.
    const auto out = renderChannel(voice, asset.get(), 1000);

    // Output n reads position 100 + n mod 100; after each wrap the frame of the wrap is blended out.
    for (int n = 500; n < 1000; ++n)
    {
        const int sinceWrap = n % 100;
        float expected = (100.0f + static_cast<float>(sinceWrap)) / 1000.0f;
        if (sinceWrap < 25)
        {
            // The weight of the old frame falls from 25/26 at the wrap to 1/26 at the last blended
            // sample, so neither end of the blend is pure. At the wrap itself the output is 25/26
            // * 0.199 + 1/26 * 0.1, about 0.195, where a bare wrap would jump from 0.199 to 0.1.
            const float w = static_cast<float>(25 - sinceWrap) / 26.0f;
            expected = w * 0.199f + (1.0f - w) * expected;
        }
        EXPECT_NEAR(out[static_cast<size_t>(n)], expected, 1e-5f) << n;
    }

    // Long loops take the full ramp; an octave up halves the loop's duration.
    start(voice, *asset, {0.0f, 100.0f, 0, 1.0f, SamplePlaybackMode::loopForward});
    // A quarter of 1000 samples is 250, still below the 441-sample ramp that caps the crossfade.
    EXPECT_EQ(voice.getLoopCrossfadeLength(), 250);
    const auto longer = indexAsset(4000, 44100.0);
    start(voice, *longer, {0.0f, 100.0f, 0, 1.0f, SamplePlaybackMode::loopForward});
    EXPECT_EQ(voice.getLoopCrossfadeLength(), 441);
    start(voice, *longer, {0.0f, 100.0f, 12, 1.0f, SamplePlaybackMode::loopForward});
    // 4000 frames at double speed last 2000 samples; a quarter of that is 500, so the cap still
    // applies.
    EXPECT_EQ(voice.getLoopCrossfadeLength(), 441);
    start(voice, *longer, {0.0f, 25.0f, 12, 1.0f, SamplePlaybackMode::loopForward});
    // 1000 frames at double speed last 500 samples, and a quarter of that is 125. Counting source
    // frames instead of output samples would give 250.
    EXPECT_EQ(voice.getLoopCrossfadeLength(), 125);
    start(voice, *longer, {0.0f, 100.0f, 0, 1.0f, SamplePlaybackMode::loopPingPong});
    // Ping-pong reverses direction at its ends and never jumps, so there is nothing to crossfade.
    EXPECT_EQ(voice.getLoopCrossfadeLength(), 0);
}

TEST(SampleVoiceTest, RampsCoverStartsGateEndsRegionEndsAndReleases)
{
    // One percent of this asset is 1000 frames, longer than two ramps, so a 1 % region reaches
    // full level between its opening and closing ramps.
    const auto ones = constantAsset(100000, 44100.0, 1.0f);
    // The level steps at frame 1000, exactly 50 % of the sample, so a note started there reads
    // 0.75 while one started at 0 is still in the 0.25 half.
    const auto halves = makeAsset(1, 2000, 44100.0, [](int, int j) { return j < 1000 ? 0.25f : 0.75f; });
    const auto silence = constantAsset(1000, 44100.0, 0.0f);

    struct Case
    {
        const char* label;
        std::function<std::vector<float>(SampleVoice&)> run;
        // Indices count within the block that `run` returns, not from the start of the note.
        std::vector<std::pair<int, float>> expected; // (output index, value)
        bool activeAfter;
        bool soundingAfter;
    };
    const Case cases[] = {
        {"start fades in from silence over one ramp",
         [&](SampleVoice& v)
         {
             start(v, *ones, {});
             return renderChannel(v, ones.get(), 500);
         },
         {{0, 0.0f}, {1, 1.0f / 441.0f}, {220, 220.0f / 441.0f}, {441, 1.0f}, {499, 1.0f}},
         true,
         true},
        {"a start while a note sounds crossfades from the last output",
         [&](SampleVoice& v)
         {
             start(v, *halves, {});
             renderChannel(v, halves.get(), 600);
             // The old note contributes its last output as a fixed level; it isn't played on. A
             // third of the way in, at output 147, the result is (294 * 0.25 + 147 * 0.75) / 441,
             // about 0.417.
             start(v, *halves, {50.0f, 50.0f});
             return renderChannel(v, halves.get(), 500);
         },
         {{0, 0.25f}, {147, (294.0f * 0.25f + 147.0f * 0.75f) / 441.0f}, {441, 0.75f}},
         true,
         true},
        {"a gated note falls to 1/441 at its last sample and is reset at its end",
         [&](SampleVoice& v)
         {
             start(v, *ones, {0.0f, 100.0f, 0, 1.0f, SamplePlaybackMode::gate});
             renderChannel(v, ones.get(), 1000);
             // The ramp is placed so that it finishes at the gate end: output i has the level
             // (1000 - i) / 441, which is still 1 at 559, 100/441 at 900 and 1/441 at 999.
             return renderChannel(v, ones.get(), 1200, 1000);
         },
         {{0, 1.0f},
          {559, 1.0f},
          {560, 440.0f / 441.0f},
          {900, 100.0f / 441.0f},
          {999, 1.0f / 441.0f},
          {1000, 0.0f},
          {1199, 0.0f}},
         false,
         false},
        {"a one-shot fades out over the last ramp of its region",
         [&](SampleVoice& v)
         {
             start(v, *ones, {0.0f, 1.0f}); // 1000 frames
             return renderChannel(v, ones.get(), 1100);
         },
         {{441, 1.0f}, {559, 1.0f}, {560, 440.0f / 441.0f}, {999, 1.0f / 441.0f}, {1000, 0.0f}},
         false,
         false},
        {"a release plays a linear tail from the last output",
         [&](SampleVoice& v)
         {
             start(v, *ones, {0.0f, 100.0f, 0, 0.5f, SamplePlaybackMode::loopForward});
             renderChannel(v, ones.get(), 1000);
             // The tail starts at the last output, 0.5, and output n has the level 0.5 * (441 - n)
             // / 441. Output 440 is the last that isn't zero.
             v.release();
             return renderChannel(v, ones.get(), 500);
         },
         {{0, 0.5f}, {1, 0.5f * 440.0f / 441.0f}, {440, 0.5f / 441.0f}, {441, 0.0f}, {499, 0.0f}},
         false,
         false},
        {"a release after exact silence has no tail",
         [&](SampleVoice& v)
         {
             start(v, *silence, {0.0f, 100.0f, 0, 1.0f, SamplePlaybackMode::loopForward});
             renderChannel(v, silence.get(), 500);
             v.release();
             // Checked before the next render, since rendering could also finish a tail and hide
             // that one had been started.
             EXPECT_FALSE(v.isSounding());
             return renderChannel(v, silence.get(), 10);
         },
         {{0, 0.0f}, {9, 0.0f}},
         false,
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        SampleVoice voice;
        voice.prepare(44100.0);
        const auto out = c.run(voice);
        for (const auto& [index, value] : c.expected)
            EXPECT_NEAR(out[static_cast<size_t>(index)], value, 2e-6f) << "output " << index;
        EXPECT_EQ(voice.isActive(), c.activeAfter);
        EXPECT_EQ(voice.isSounding(), c.soundingAfter);
    }
}

TEST(SampleVoiceTest, ReleaseTailPlaysWithoutAnAssetAndTheVoiceAdds)
{
    // The two channels differ in size and sign, so swapped or shared channels would show in the
    // output.
    const auto asset = makeAsset(2, 5000, 48000.0, [](int c, int) { return c == 0 ? 0.4f : -0.6f; });
    SampleVoice voice;
    voice.prepare(48000.0);
    start(voice, *asset, {0.0f, 100.0f, 0, 1.0f, SamplePlaybackMode::loopForward});
    juce::AudioBuffer<float> buffer(3, 1000);
    buffer.clear();
    voice.render(asset.get(), buffer, 0, 1000, SampleVoice::noGateEnd);
    // clear() sets a flag by which AudioBuffer treats its contents as silence in later operations.
    // It has to be dropped when the voice writes, or the rendered sound could be skipped further
    // on.
    EXPECT_FALSE(buffer.hasBeenCleared());
    EXPECT_NEAR(buffer.getSample(0, 999), 0.4f, 1e-6f);
    EXPECT_NEAR(buffer.getSample(1, 999), -0.6f, 1e-6f);
    EXPECT_NEAR(buffer.getSample(2, 999), 0.4f, 1e-6f); // further channels take the first source channel

    voice.release();
    juce::AudioBuffer<float> tail(2, 600);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill(tail.getWritePointer(c), 1.0f, 600);
    voice.renderRelease(tail, 100, 500); // only the given range is touched
    EXPECT_EQ(tail.getSample(0, 99), 1.0f);
    // The buffer was filled with 1, so the first tail sample, at the full last level of 0.4, must
    // give 1.4; overwriting would give 0.4.
    EXPECT_NEAR(tail.getSample(0, 100), 1.4f, 1e-6f);
    // Halfway through the 480-sample tail half of the level is left: 1 - 0.3 = 0.7.
    EXPECT_NEAR(tail.getSample(1, 100 + 240), 1.0f - 0.6f * 240.0f / 480.0f, 1e-6f);
    EXPECT_EQ(tail.getSample(1, 100 + 480), 1.0f);
    EXPECT_FALSE(voice.isSounding());

    // Ranges outside the buffer are ignored.
    start(voice, *asset, {});
    juce::AudioBuffer<float> small(2, 10);
    small.clear();
    // 5 + 6 runs one sample past the buffer. The whole request is dropped, not shortened to fit,
    // which the cleared flag below shows.
    voice.render(asset.get(), small, 5, 6, SampleVoice::noGateEnd);
    voice.render(asset.get(), small, -1, 3, SampleVoice::noGateEnd);
    voice.render(asset.get(), small, 0, 0, SampleVoice::noGateEnd);
    EXPECT_TRUE(small.hasBeenCleared());
}

TEST(SampleVoiceTest, GainAndFadeChangesGlideOverOneRamp)
{
    const auto ones = constantAsset(100000, 44100.0, 1.0f);
    SampleVoice voice;
    voice.prepare(44100.0);
    start(voice, *ones, {0.0f, 100.0f, 0, 1.0f, SamplePlaybackMode::loopForward});
    // Gets past the 441-sample start ramp, so the gain changes below begin from a steady level.
    renderChannel(voice, ones.get(), 500);

    voice.setGain(1.0f); // the current target: nothing to do
    EXPECT_EQ(renderChannel(voice, ones.get(), 5), std::vector<float>(5, 1.0f));

    voice.setGain(0.5f);
    auto out = renderChannel(voice, ones.get(), 600);
    // The glide takes its first step on the first output, so output n has moved (n + 1) / 441 of
    // the way and output 440 is the first at the target.
    EXPECT_NEAR(out[0], 1.0f - 0.5f / 441.0f, 1e-6f);
    EXPECT_NEAR(out[219], 1.0f - 0.5f * 220.0f / 441.0f, 1e-5f);
    EXPECT_GT(out[439], 0.5f);
    // Exact equality on purpose: the glide has to land on the target with no rounding residue left
    // over.
    EXPECT_EQ(out[440], 0.5f);
    EXPECT_EQ(out[599], 0.5f);
    // A NaN gain must leave no trace: the next glide still arrives at exactly 1.
    voice.setGain(std::numeric_limits<float>::quiet_NaN());
    voice.setGain(7.0f); // clamped to 1
    out = renderChannel(voice, ones.get(), 441);
    EXPECT_EQ(out[440], 1.0f);

    // A fade-out over the second half of the loop leaves the current level (position < 50000) alone.
    voice.setFades(0.0f, 50.0f);
    out = renderChannel(voice, ones.get(), 441);
    EXPECT_EQ(out, std::vector<float>(441, 1.0f));

    // A fade-in over the first half drops the level to position / 50000; the drop glides linearly
    // over one ramp from the level before the change.
    const double position = voice.getPosition();
    // About 2000 samples have been played by now. The bound keeps the checked stretch inside the
    // rising half of the fade and far from the loop's wrap, where envAt would no longer hold.
    ASSERT_LT(position, 3000.0);
    voice.setFades(50.0f, 0.0f);
    out = renderChannel(voice, ones.get(), 500);
    const auto envAt = [](double p) { return static_cast<float>(p / 50000.0); };
    // What the fade-in takes away at once, about 0.96 at this position. The voice adds it back and
    // lets it shrink to nothing over the ramp, on top of an envelope that keeps rising with the
    // position.
    const float jump = 1.0f - envAt(position);
    for (int k : {0, 1, 220, 440, 441, 499})
    {
        // Unlike the gain glide, this one has its full size at k = 0, so the first output still
        // equals the level before the change. The list of k values takes samples on both sides of
        // its end at 441.
        const float glide = k < 441 ? static_cast<float>(441 - k) / 441.0f * jump : 0.0f;
        EXPECT_NEAR(out[static_cast<size_t>(k)], envAt(position + k) + glide, 2e-5f) << k;
    }
}

TEST(SampleVoiceTest, FadesShapeEveryPassOfTheRegion)
{
    // Ramp of one sample at 100 Hz; constant source, so the output is the envelope.
    struct Case
    {
        const char* label;
        StartArgs args;
        std::vector<std::pair<int, float>> expected;
    };
    using M = SamplePlaybackMode;
    // Fade percentages are shares of the region, not of the sample. A 20 % fade-out over 1000
    // frames spans the last 200, so frame 900 is at 100/200 and frame 999 at 1/200. Two
    // full-length fades overlap and multiply: 0.25 * 0.75 at frame 250. The loop is 100 frames
    // long with a 50-frame fade-in, so outputs 25, 125 and 225 all sit halfway up it.
    const Case cases[] = {
        {"fade-in 10 % of a 1000-frame one-shot",
         {0.0f, 100.0f, 0, 1.0f, M::oneShot, 0, 0, -1, 10.0f, 0.0f},
         {{1, 0.01f}, {50, 0.5f}, {100, 1.0f}, {500, 1.0f}}},
        {"fade-out 20 % ends at zero",
         {0.0f, 100.0f, 0, 1.0f, M::gate, 0, 0, -1, 0.0f, 20.0f},
         {{700, 1.0f}, {800, 1.0f}, {900, 0.5f}, {999, 0.005f}}},
        {"both fades multiply",
         {0.0f, 100.0f, 0, 1.0f, M::oneShot, 0, 0, -1, 100.0f, 100.0f},
         {{250, 0.25f * 0.75f}, {500, 0.25f}}},
        {"a loop fades on every pass",
         {0.0f, 10.0f, 0, 1.0f, M::loopForward, 0, 0, -1, 50.0f, 0.0f},
         {{25, 0.5f}, {125, 0.5f}, {225, 0.5f}, {260, 1.0f}}},
    };
    const auto ones = constantAsset(1000, 100.0, 1.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        SampleVoice voice;
        voice.prepare(100.0);
        start(voice, *ones, c.args);
        const auto out = renderChannel(voice, ones.get(), 1000);
        for (const auto& [index, value] : c.expected)
            EXPECT_NEAR(out[static_cast<size_t>(index)], value, 1e-5f) << "output " << index;
    }
}

TEST(SampleVoiceTest, RetargetFollowsEditsWithoutRestarting)
{
    using M = SamplePlaybackMode;
    const auto asset = indexAsset(1000, 100.0);
    struct Case
    {
        const char* label;
        StartArgs args;
        int playedBefore;
        std::function<void(SampleVoice&)> retarget;
        bool active;
        // Where the read position stands right after the retarget, before anything more is
        // rendered.
        double position;
        double rate;
    };
    const auto retargetTo = [&](float startPercent, float lengthPercent, M mode,
                                SampleVoice::Transpose transpose, double syncSeconds = 0.0,
                                double elapsed = -1.0, double syncBeats = 0.0)
    {
        // Captures by value because the parameters are gone by the time the table loop calls the
        // closure.
        return [=](SampleVoice& v)
        {
            v.retarget(asset.get(), startPercent, lengthPercent, mode, syncSeconds, elapsed, syncBeats,
                       transpose, -1.0);
        };
    };
    // A loop is placed by the time played, not by its old position: 250 samples into a 100-frame
    // loop is offset 50, so a loop moved to frame 100 continues at 150. With sync, 3.7 s is 370
    // frames; modulo the 30-frame loop that leaves 10, hence 110. After an octave up, 100 samples
    // count as 200 frames. A one-shot keeps its position and is moved only when the new region
    // excludes it, so 100 becomes 300 for a region of 300 to 500.
    const Case cases[] = {
        {"the same settings change nothing",
         {0.0f, 10.0f, 0, 1.0f, M::loopForward},
         250,
         retargetTo(0.0f, 10.0f, M::loopForward, {}),
         true,
         50.0,
         1.0},
        {"a moved loop re-aligns to the time played",
         {0.0f, 10.0f, 0, 1.0f, M::loopForward},
         250,
         retargetTo(10.0f, 10.0f, M::loopForward, {}),
         true,
         150.0,
         1.0},
        {"a synced loop (0.3 s from frame 100) re-aligns to the elapsed 3.7 s",
         {0.0f, 10.0f, 0, 1.0f, M::loopForward},
         250,
         retargetTo(10.0f, 10.0f, M::loopForward, {}, 0.3, 3.7, 1.0),
         true,
         110.0,
         1.0},
        {"a looping note follows the transpose",
         {0.0f, 50.0f, 0, 1.0f, M::loopForward},
         100,
         retargetTo(0.0f, 50.0f, M::loopForward, {12, true}),
         true,
         200.0,
         2.0},
        {"a one-shot keeps its pitch",
         {0.0f, 50.0f, 0, 1.0f, M::oneShot},
         100,
         retargetTo(0.0f, 60.0f, M::oneShot, {12, true}),
         true,
         100.0,
         1.0},
        {"ping-pong re-aligns on the longer span: 25 samples played is position 25 going up",
         {0.0f, 2.0f, 0, 1.0f, M::loopPingPong},
         25,
         retargetTo(0.0f, 3.0f, M::loopPingPong, {}),
         true,
         25.0,
         1.0},
        {"a region moved past the read position of a one-shot clamps it",
         {0.0f, 50.0f, 0, 1.0f, M::oneShot},
         100,
         retargetTo(30.0f, 20.0f, M::oneShot, {}),
         true,
         300.0,
         1.0},
        {"an empty region releases the note",
         {0.0f, 50.0f, 0, 1.0f, M::gate},
         100,
         retargetTo(100.0f, 20.0f, M::gate, {}),
         false,
         100.0,
         1.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        SampleVoice voice;
        voice.prepare(100.0);
        start(voice, *asset, c.args);
        renderChannel(voice, asset.get(), c.playedBefore);
        c.retarget(voice);
        EXPECT_EQ(voice.isActive(), c.active);
        EXPECT_DOUBLE_EQ(voice.getPosition(), c.position);
        EXPECT_DOUBLE_EQ(voice.getRate(), c.rate);
        // With a one-sample ramp the second output reads the next position.
        const auto out = renderChannel(voice, asset.get(), 2);
        // A released note has a one-sample tail at this rate, so its second output is already
        // silent.
        EXPECT_NEAR(out[1], c.active ? static_cast<float>((c.position + c.rate) / 1000.0) : 0.0f, 1e-6f);
    }

    // A gated note's end shortened next to the read position crossfades instead of clicking.
    SampleVoice voice;
    voice.prepare(44100.0);
    const auto ones = constantAsset(44100, 44100.0, 1.0f);
    start(voice, *ones, {0.0f, 100.0f, 0, 1.0f, M::gate});
    renderChannel(voice, ones.get(), 1000);
    // Only about 14 frames are left before the new end, where the closing ramp would already be
    // down near 14/441. Without a glide the level would drop there from 1 in a single step.
    voice.retarget(ones.get(), 0.0f, 2.3f, M::gate, 0.0, -1.0, 0.0, {}, -1.0); // end at 1014.3
    EXPECT_TRUE(voice.isSounding());
    const auto out = renderChannel(voice, ones.get(), 441);
    EXPECT_NEAR(out[0], 1.0f, 1e-6f);
    // The fall takes a full ramp even though the new end is much nearer: output k has the level
    // (441 - k) / 441, and the note is over once the ramp is.
    EXPECT_NEAR(out[440], 1.0f / 441.0f, 1e-6f);
    EXPECT_FALSE(voice.isActive());
    // Each output may be at most a rounding error above the one before, so a bump anywhere in the
    // fall fails, not just a wrong value at its ends.
    for (size_t i = 1; i < out.size(); ++i)
        EXPECT_LE(out[i], out[i - 1] + 1e-6f);
}

TEST(SampleVoiceTest, InvalidInputsNeverReachTheOutput)
{
    const auto asset = indexAsset(1000, 44100.0);
    // The audio itself is valid; the NaN sample rate alone has to stop the note from starting.
    const auto broken = constantAsset(1000, positionNaN, 1.0f);
    const auto empty = std::make_shared<SampleAsset>();
    SampleVoice voice;
    voice.prepare(44100.0);

    start(voice, *broken, {});
    EXPECT_FALSE(voice.isActive());
    start(voice, *empty, {});
    EXPECT_FALSE(voice.isActive());
    // An infinite gain refuses the start, while a finite one that is too large, like the 3.0
    // below, is limited to 1.
    start(voice, *asset, {0.0f, 100.0f, 0, std::numeric_limits<float>::infinity()});
    EXPECT_FALSE(voice.isActive());
    // A start at 100 % leaves no frames to play, so the note doesn't begin.
    start(voice, *asset, {100.0f, 100.0f});
    EXPECT_FALSE(voice.isActive());

    // Out-of-range modes play one-shot; NaN percentages count as 0; a gain above 1 is clamped.
    start(voice, *asset, {std::nanf(""), 100.0f, 0, 3.0f, static_cast<SamplePlaybackMode>(9)});
    EXPECT_TRUE(voice.isActive());
    EXPECT_EQ(voice.getMode(), SamplePlaybackMode::oneShot);
    EXPECT_EQ(voice.getRegionStart(), 0.0);
    EXPECT_EQ(voice.getGain(), 1.0f);

    // A shorter asset swapped under a sounding note is never read past its end.
    renderChannel(voice, asset.get(), 900);
    const auto shorter = indexAsset(100, 44100.0);
    // The note was started on 1000 frames and has played 900, so both its read position and its
    // region end lie beyond the 100 frames it is now given.
    const auto out = renderChannel(voice, shorter.get(), 50);
    for (float v : out)
        EXPECT_TRUE(std::isfinite(v));
}
