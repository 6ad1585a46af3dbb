/*
 * Checks the note events that a step track produces block by block, and that they do not depend on
 * how time is cut into blocks. A Track holds the settings and turns a sample position into a
 * transport segment; collect runs the generator on it and moves the events onto one shared clock.
 * The StepEventBuffer carries the sounding note from block to block, so the blocks of a run must
 * go through the same buffer in order. render does this for a whole run and adds a stopped block,
 * while tests of drift, jumps and broken transports feed their own segments.
 */
#include "engine/sequencing/StepEventGenerator.h"

#include "engine/steps/TrackStepModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

using namespace velkora;

namespace
{
// An event placed on the transport's sample clock, so that renders with different block sizes compare.
struct Placed
{
    std::int64_t at = 0;
    StepEventKind kind = StepEventKind::noteStart;
    int note = 0;
    int velocity = 0;
    // Ends and cuts carry velocity 0 and step -1. Equality covers these members too, so the
    // generator must set them the same way.
    int step = -1;

    bool operator==(const Placed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Placed& e)
{
    // Indexed by the kind's numeric value, so the names must stay in the order of the enumerators.
    static const char* const names[] = {"start", "end", "cut"};
    out << names[static_cast<int>(e.kind)] << "@" << e.at << " note " << e.note;
    if (e.kind == StepEventKind::noteStart)
        out << " vel " << e.velocity << " step " << e.step;
    return out;
}

Placed start(std::int64_t at, int note, int step, int velocity = 100)
{
    return {at, StepEventKind::noteStart, note, velocity, step};
}
Placed end(std::int64_t at, int note)
{
    return {at, StepEventKind::noteEnd, note, 0, -1};
}
// A cut carries the track's note, not the one last played: after a step with note 62 the stop
// still cuts 60. Tests that set another track note pass it here.
Placed cut(std::int64_t at, int note = 60)
{
    return {at, StepEventKind::cut, note, 0, -1};
}

// 8 kHz at 120 BPM: 4000 samples per beat, so a sixteenth step lasts exactly 1000 samples.
constexpr double defaultRate = 8000.0;
constexpr double defaultTempo = 120.0;

// The settings of one track under test, by default a pattern of four sixteenths. Segment, snapshot
// and timeline are built from the members on each call, so a test can change a member between
// blocks and the next block uses it.
struct Track
{
    TrackStepModel model;
    StepMask enabled;
    int patternLength = 4;
    PlaybackMode order = PlaybackMode::forward;
    std::uint64_t seed = 0;
    NotePlaybackMode mode = NotePlaybackMode::retrig;
    double beatsPerStep = 0.25;
    // 0 keeps the steps' own velocities. A positive value replaces them and is limited to 127, so
    // 300 plays as 127.
    int fixedVelocity = 0;
    bool isSampleTrack = false;
    double sampleRate = defaultRate;
    double bpm = defaultTempo;
    double startPpq = 0.0;

    Track& enable(std::initializer_list<int> steps)
    {
        for (int step : steps)
            enabled.add(step);
        return *this;
    }

    OrderTimeline timeline() const
    {
        OrderTimeline t;
        t.current = {order, static_cast<std::uint16_t>(patternLength), seed};
        return t;
    }

    double samplesPerBeat() const { return sampleRate * 60.0 / bpm; }

    // Works the beat position out from the absolute sample instead of adding up blocks, so
    // rounding does not build up over many small blocks. With the defaults, sample 1000 is 0.25
    // beats after the start.
    BlockSegment segment(std::int64_t at, int samples, bool playing, bool startedHere) const
    {
        BlockSegment s;
        s.sampleRate = sampleRate;
        s.bpm = bpm;
        s.ppq = startPpq + static_cast<double>(at) / samplesPerBeat();
        s.numSamples = samples;
        s.ppqValid = 1;
        s.playing = playing ? 1 : 0;
        s.startedHere = startedHere ? 1 : 0;
        return s;
    }

    // Reads the buffer from index 0 after each call, which relies on the generator refilling the
    // event list per block while the sounding note stays in the buffer. Offsets must lie inside
    // the block; adding the block's start makes them comparable between block sizes.
    void collect(StepEventBuffer& buffer, const BlockSegment& segment, std::int64_t at,
                 std::vector<Placed>& out) const
    {
        generateStepEvents(buffer, segment, beatsPerStep, enabled, model.makeSnapshot(), timeline(), mode,
                           fixedVelocity, isSampleTrack);
        EXPECT_FALSE(buffer.overflow);
        for (std::uint64_t i = 0; i < buffer.count; ++i)
        {
            const auto& e = buffer.events[static_cast<std::size_t>(i)];
            EXPECT_GE(e.sampleOffset, 0);
            EXPECT_LT(e.sampleOffset, segment.numSamples);
            out.push_back({at + e.sampleOffset, e.kind, e.note, e.velocity, e.step});
        }
    }

    // Plays totalSamples from the start position in blocks of blockSize, then one stopped block.
    std::vector<Placed> render(int blockSize, std::int64_t totalSamples) const
    {
        StepEventBuffer buffer;
        std::vector<Placed> events;
        for (std::int64_t at = 0; at < totalSamples; at += blockSize)
        {
            // The last block is shortened so that the stop falls on totalSamples for any block
            // size: 4000 samples in blocks of 511 end with one of 423.
            const int samples = static_cast<int>(std::min<std::int64_t>(blockSize, totalSamples - at));
            collect(buffer, segment(at, samples, true, at == 0), at, events);
        }
        collect(buffer, segment(totalSamples, blockSize, false, true), totalSamples, events);
        return events;
    }
};

// Chosen around the 1000-sample step: 1 makes each sample a block edge, 1000 puts every slot on an
// edge when the run starts on a slot, and 4096 holds a 4000-sample scenario in one block.
constexpr int blockSizes[] = {1, 64, 511, 512, 1000, 4096};

struct Scenario
{
    const char* name;
    Track track;
    std::int64_t samples;
    std::vector<Placed> expected;
};

Track withSteps(std::initializer_list<int> steps, NotePlaybackMode mode = NotePlaybackMode::retrig)
{
    Track t;
    t.enable(steps);
    t.mode = mode;
    return t;
}

std::vector<Scenario> scenarios()
{
    std::vector<Scenario> list;

    // Where an end and a start share a sample, the end comes first, so the note is released before
    // it is struck again. Steps 2 and 3 are off, hence the silence after 2000. The slot at 4000
    // does not play because the stopped block begins there.
    list.push_back({"retrig restarts equal notes",
                    withSteps({0, 1}),
                    4000,
                    {cut(0), start(0, 60, 0), end(1000, 60), start(1000, 60, 1), end(2000, 60), cut(4000)}});

    list.push_back({"tie joins equal held notes",
                    withSteps({0, 1}, NotePlaybackMode::tie),
                    4000,
                    {cut(0), start(0, 60, 0), end(2000, 60), cut(4000)}});

    {
        // Here the start precedes the end at the same sample, so the two notes overlap. Step 3 is
        // off, so the last note ends after its own length.
        auto t = withSteps({0, 1, 2}, NotePlaybackMode::slide);
        t.model.setStepNote(1, 64);
        list.push_back({"slide starts the new note before ending the old",
                        t,
                        4000,
                        {cut(0), start(0, 60, 0), start(1000, 64, 1), end(1000, 60), start(2000, 60, 2),
                         end(2000, 64), end(3000, 60), cut(4000)}});
    }
    list.push_back({"slide joins equal held notes like tie",
                    withSteps({0, 1}, NotePlaybackMode::slide),
                    4000,
                    {cut(0), start(0, 60, 0), end(2000, 60), cut(4000)}});
    {
        auto t = withSteps({0, 1}, NotePlaybackMode::slide);
        t.model.setStepNote(1, 64);
        // 5000 basis points are half a step, so the note is over at sample 500 and nothing sounds
        // at 1000 to slide from.
        t.model.setStepLengthBasisPoints(0, 5000);
        list.push_back(
            {"a short note does not slide",
             t,
             4000,
             {cut(0), start(0, 60, 0), end(500, 60), start(1000, 64, 1), end(2000, 64), cut(4000)}});
    }
    {
        auto t = withSteps({0, 1}, NotePlaybackMode::tie);
        t.model.setStepNote(1, 62);
        list.push_back(
            {"tie does not join different notes",
             t,
             4000,
             {cut(0), start(0, 60, 0), end(1000, 60), start(1000, 62, 1), end(2000, 62), cut(4000)}});
    }
    {
        auto t = withSteps({0, 1, 2});
        // Lengths are in basis points of a step, so 2500 gives 250 samples. A length of 0 is
        // raised to one sample, which keeps the end after its start. 9999 gives 999.9 samples,
        // which rounds to 1000 and puts the end on the next slot's start.
        t.model.setStepLengthBasisPoints(0, 2500);
        t.model.setStepLengthBasisPoints(1, 0);
        t.model.setStepLengthBasisPoints(2, 9999);
        list.push_back({"short notes end inside their slot and last at least one sample",
                        t,
                        4000,
                        {cut(0), start(0, 60, 0), end(250, 60), start(1000, 60, 1), end(1001, 60),
                         start(2000, 60, 2), end(3000, 60), cut(4000)}});
    }
    {
        auto t = withSteps({0});
        // Taken as a plain length this would be 129 steps or 129000 samples, far past this run, so
        // the ends seen here come from the next pass of the four-step pattern and from the stop.
        t.model.setTrackLengthBasisPoints(1290000);
        list.push_back({"an unending note lasts until the next trigger or the stop",
                        t,
                        10000,
                        {cut(0), start(0, 60, 0), end(4000, 60), start(4000, 60, 0), end(8000, 60),
                         start(8000, 60, 0), end(10000, 60), cut(10000)}});
    }
    {
        auto t = withSteps({0, 1});
        // Two steps long. Step 0 would last until 2000 but is cut at 1000; step 1 runs its full
        // length to 3000.
        t.model.setTrackLengthBasisPoints(20000);
        list.push_back(
            {"a long note is cut by the next trigger under retrig",
             t,
             4000,
             {cut(0), start(0, 60, 0), end(1000, 60), start(1000, 60, 1), end(3000, 60), cut(4000)}});
        // The scenario above holds its own copy of the track, so this affects the next one alone.
        // The first note keeps sounding and takes over step 1's end at 1000 + 2000.
        t.mode = NotePlaybackMode::tie;
        list.push_back({"a long note ties into the next trigger",
                        t,
                        4000,
                        {cut(0), start(0, 60, 0), end(3000, 60), cut(4000)}});
    }
    {
        auto t = withSteps({0});
        // 1.0625 steps are 1062.5 samples, and the half rounds up to 1063.
        t.model.setStepLengthBasisPoints(0, 10625);
        list.push_back(
            {"a held note ends between slots", t, 4000, {cut(0), start(0, 60, 0), end(1063, 60), cut(4000)}});
    }
    {
        auto t = withSteps({0, 1, 2, 3});
        // Step 1 is enabled but does not fire, so step 0's note simply ends after its own length.
        // Step 2 has its own velocity of 7, while steps 0 and 3 take the track's 90.
        t.model.setStepProbability(1, 0);
        t.model.setStepVelocity(2, 7);
        t.model.setTrackVelocity(90);
        t.model.setTrackNote(48);
        list.push_back({"probability 0 never fires; velocities follow the steps",
                        t,
                        4000,
                        {cut(0, 48), start(0, 48, 0, 90), end(1000, 48), start(2000, 48, 2, 7), end(3000, 48),
                         start(3000, 48, 3, 90), end(4000, 48), cut(4000, 48)}});
        t.fixedVelocity = 300;
        list.push_back({"a fixed velocity replaces every step's",
                        t,
                        2000,
                        {cut(0, 48), start(0, 48, 0, 127), end(1000, 48), cut(2000, 48)}});
    }
    {
        auto t = withSteps({0, 1, 2, 3});
        t.order = PlaybackMode::reverse;
        t.model.setStepNote(3, 70);
        list.push_back(
            {"the order timeline picks each slot's step",
             t,
             2000,
             {cut(0), start(0, 70, 3), end(1000, 70), start(1000, 60, 2), end(2000, 60), cut(2000)}});
    }
    {
        auto t = withSteps({0, 1});
        t.startPpq = 0.1; // starts 400 samples into step 0: that slot does not play
        // Slot 1 begins at beat 0.25, which is (0.25 - 0.1) * 4000 = 600 samples into the run.
        list.push_back({"a start inside a slot waits for the next slot",
                        t,
                        3000,
                        {cut(0), start(600, 60, 1), end(1600, 60), cut(3000)}});
    }
    {
        auto t = withSteps({0, 1}, NotePlaybackMode::slide);
        t.model.setStepNote(1, 64);
        t.isSampleTrack = true;
        // A sample track ignores this length: each note still ends after 1000 samples.
        t.model.setTrackLengthBasisPoints(1290000);
        t.mode = NotePlaybackMode::tie;
        list.push_back(
            {"sample track notes are one step long",
             t,
             4000,
             {cut(0), start(0, 60, 0), end(1000, 60), start(1000, 64, 1), end(2000, 64), cut(4000)}});
    }
    return list;
}
} // namespace

TEST(StepEventGenerator, ScenariosGiveTheSameEventsAtEveryBlockSize)
{
    for (const auto& scenario : scenarios())
        for (int blockSize : blockSizes)
        {
            const auto events = scenario.track.render(blockSize, scenario.samples);
            EXPECT_EQ(events, scenario.expected) << scenario.name << ", blocks of " << blockSize;
        }
}

TEST(StepEventGenerator, NoEventIsLostDoubledOrMovedAtBlockEdges)
{
    // Random order, probability, ties and mixed lengths exercise every path of the walk over many passes.
    // The transports put step starts between samples: at 44.1 kHz and 120 BPM every other sixteenth
    // begins exactly half-way between two samples.
    const struct
    {
        double sampleRate;
        double bpm;
        double startPpq;
    } transports[] = {{44100.0, 127.3, 0.75}, {44100.0, 120.0, 0.0}, {48000.0, 120.0, 16.125}};

    Track t;
    t.patternLength = 13;
    t.order = PlaybackMode::random;
    t.seed = 0x5eedull;
    t.mode = NotePlaybackMode::tie;
    for (int step = 0; step < 13; ++step)
    {
        if (step % 5 != 3)
            t.enable({step});
        // Notes repeat every three steps, so a random order can bring equal notes together, which
        // may tie, as well as different ones, which do not. The probability rises from 40% at step
        // 0 to 100% at step 12.
        t.model.setStepNote(step, static_cast<std::uint32_t>(60 + step % 3));
        t.model.setStepProbability(step, static_cast<std::uint32_t>(40 + 5 * step));
    }
    t.model.setStepLengthBasisPoints(2, 3000);
    t.model.setStepLengthBasisPoints(4, 30000);
    t.model.setStepLengthBasisPoints(6, 1290000);
    t.model.setStepLengthBasisPoints(8, 10625);
    t.model.setStepLengthBasisPoints(9, 0);
    t.model.setStepLengthBasisPoints(11, 5000);

    for (const auto& transport : transports)
    {
        t.sampleRate = transport.sampleRate;
        t.bpm = transport.bpm;
        t.startPpq = transport.startPpq;
        const auto samples = static_cast<std::int64_t>(transport.sampleRate * 8);
        const auto reference = t.render(512, samples);
        // Guards against a nearly empty render, for which the comparisons below would prove
        // little.
        ASSERT_GT(reference.size(), 60u);

        // Every note start lies where its slot begins on the sample clock, and starts and ends alternate.
        const double samplesPerStep = t.samplesPerBeat() * t.beatsPerStep;
        // Sample position of slot 0 relative to the start of the render, negative when the
        // transport starts after beat 0. At 48 kHz from beat 16.125 a step has 6000 samples, so
        // slot 0 lies at -387000 and slot 65 at 3000.
        const double firstSlotOffset = -t.startPpq / t.beatsPerStep * samplesPerStep;
        bool sounding = false;
        for (const auto& e : reference)
        {
            if (e.kind == StepEventKind::noteStart)
            {
                // Recovers the slot number from the event, then rounds the slot's exact start to a
                // sample with halves going up: 5512.5 becomes 5513. The 1.0e-6 keeps a half that
                // floating point left slightly low from rounding down.
                const double slot =
                    std::round((static_cast<double>(e.at) - firstSlotOffset) / samplesPerStep);
                EXPECT_EQ(e.at, static_cast<std::int64_t>(
                                    std::floor(firstSlotOffset + slot * samplesPerStep + 0.5 + 1.0e-6)));
                // Holds because the mode is tie; slide starts the new note before it ends the old
                // one.
                EXPECT_FALSE(sounding) << e;
                sounding = true;
            }
            else if (e.kind == StepEventKind::noteEnd)
            {
                EXPECT_TRUE(sounding) << e;
                sounding = false;
            }
        }

        for (int blockSize : blockSizes)
            EXPECT_EQ(t.render(blockSize, samples), reference)
                << "blocks of " << blockSize << " at " << transport.sampleRate << " Hz, " << transport.bpm
                << " BPM";
    }
}

TEST(StepEventGenerator, StepsPlayOnceWhenTheHostPositionDrifts)
{
    // Block one is followed by a block whose position is off by a few samples. A step start at sample
    // 1000 that falls between the two blocks still plays, once, at block two's first sample; a step that
    // block one already played does not play again when the position drifts back.
    const struct
    {
        int firstBlock;
        // In samples, added to the second block's position alone. With 0.6 that block claims to
        // start at 999.6, so the slot at 1000 is 0.4 samples in and rounds to its first sample.
        // With 1.6 the slot lies before the block and still plays there. With -20 the block starts
        // at 990 and meets the slot at 1000 again, but block one has played it.
        double drift;
        std::vector<Placed> expected;
    } cases[] = {
        {999, 0.0, {cut(0), start(0, 60, 0), end(1000, 60), start(1000, 60, 1)}},
        {999, 0.6, {cut(0), start(0, 60, 0), end(999, 60), start(999, 60, 1)}},
        {999, 1.6, {cut(0), start(0, 60, 0), end(999, 60), start(999, 60, 1)}},
        {1010, -20.0, {cut(0), start(0, 60, 0), end(1000, 60), start(1000, 60, 1)}},
    };
    for (const auto& c : cases)
    {
        Track t = withSteps({0, 1});
        StepEventBuffer buffer;
        std::vector<Placed> events;
        t.collect(buffer, t.segment(0, c.firstBlock, true, true), 0, events);
        auto next = t.segment(c.firstBlock, 400, true, false);
        next.ppq += c.drift / t.samplesPerBeat();
        t.collect(buffer, next, c.firstBlock, events);
        t.collect(buffer, t.segment(c.firstBlock + 400, 400, true, false), c.firstBlock + 400, events);
        EXPECT_EQ(events, c.expected) << "first block " << c.firstBlock << ", drift " << c.drift;
    }
}

TEST(StepEventGenerator, StartsAndStopsCutOnceAndEndTheSoundingNote)
{
    Track t = withSteps({0});
    // One step repeated with an unending length, so that a note is still sounding when the
    // transport jumps or stops.
    t.patternLength = 1;
    t.model.setTrackLengthBasisPoints(1290000);
    t.model.setTrackNote(50);
    StepEventBuffer buffer;
    std::vector<Placed> events;

    t.collect(buffer, t.segment(0, 100, true, true), 0, events);
    EXPECT_EQ(events, (std::vector<Placed>{cut(0, 50), start(0, 50, 0)}));

    // A jump while the note sounds ends it before the cut.
    events.clear();
    // Sample 100 lies inside slot 0, so no new note follows the cut.
    t.collect(buffer, t.segment(100, 100, true, true), 100, events);
    EXPECT_EQ(events, (std::vector<Placed>{end(100, 50), cut(100, 50)}));

    events.clear();
    t.collect(buffer, t.segment(1000, 100, true, false), 1000, events);
    EXPECT_EQ(events, (std::vector<Placed>{start(1000, 50, 0)}));

    events.clear();
    t.collect(buffer, t.segment(1100, 100, false, true), 1100, events);
    // Still stopped and not started here, so this block adds nothing.
    t.collect(buffer, t.segment(1200, 100, false, false), 1200, events);
    EXPECT_EQ(events, (std::vector<Placed>{end(1100, 50), cut(1100, 50)}));

    // Unusable transport values give nothing and keep the state.
    events.clear();
    t.collect(buffer, t.segment(0, 100, true, true), 0, events);
    auto broken = t.segment(100, 0, true, false);
    t.collect(buffer, broken, 100, events);
    broken = t.segment(100, 100, true, false);
    broken.sampleRate = std::numeric_limits<double>::infinity();
    t.collect(buffer, broken, 100, events);
    broken.sampleRate = defaultRate;
    broken.bpm = std::numeric_limits<double>::quiet_NaN();
    t.collect(buffer, broken, 100, events);
    broken.bpm = 0.0;
    t.collect(buffer, broken, 100, events);
    EXPECT_TRUE(buffer.noteSounding);
    EXPECT_EQ(events, (std::vector<Placed>{cut(0, 50), start(0, 50, 0)}));

    // A position that maps to no step count ends the note and cuts.
    events.clear();
    broken.bpm = 120.0;
    // Finite, but far beyond a 64-bit step count. The generator ends the note and goes inactive,
    // unlike with the values above, which leave the note sounding.
    broken.ppq = 1.0e300;
    t.collect(buffer, broken, 100, events);
    EXPECT_EQ(events, (std::vector<Placed>{end(100, 50), cut(100, 50)}));
    EXPECT_FALSE(buffer.active);
}

TEST(StepEventGenerator, ChangingTheStepSpeedOrNoteModeBreaksATie)
{
    // Eight equal held notes tie into one. From sample 2500 on, the steps last a thirty-second (500
    // samples) or the mode turns from tie to slide: the tie then ends at the next processed slot.
    enum class Change
    {
        none,
        speed,
        mode
    };
    const struct
    {
        Change change;
        std::vector<Placed> expected;
    } cases[] = {
        {Change::none, {cut(0), start(0, 60, 0)}},
        {Change::speed, {cut(0), start(0, 60, 0), end(2500, 60), start(2500, 60, 5)}},
        {Change::mode, {cut(0), start(0, 60, 0), end(3000, 60), start(3000, 60, 3)}},
    };
    // With the new speed, slot 5 begins exactly at 5 * 500 = 2500. The mode case waits until 3000,
    // the next start of a 1000-sample slot. No case shows a final end, since the run breaks off at
    // 4000 without a stopped block while the tie still holds.
    for (const auto& c : cases)
    {
        Track t = withSteps({0, 1, 2, 3, 4, 5, 6, 7}, NotePlaybackMode::tie);
        t.patternLength = 8;
        StepEventBuffer buffer;
        std::vector<Placed> events;
        for (std::int64_t at = 0; at < 4000; at += 500)
        {
            const bool changed = at >= 2500;
            t.beatsPerStep = changed && c.change == Change::speed ? 0.125 : 0.25;
            t.mode = changed && c.change == Change::mode ? NotePlaybackMode::slide : NotePlaybackMode::tie;
            t.collect(buffer, t.segment(at, 500, true, at == 0), at, events);
        }
        EXPECT_EQ(events, c.expected) << static_cast<int>(c.change);
    }
}

TEST(StepEventGenerator, OverflowKeepsTheFirst1024Events)
{
    Track t = withSteps({0});
    t.patternLength = 1;
    t.beatsPerStep = 1.0 / 4000.0; // one step per sample: every sample ends a note and starts the next
    StepEventBuffer buffer;
    // Called directly because collect expects no overflow. 600 samples need a cut, a start and 599
    // pairs of end and start, 1200 events in all, more than the 1024 that fit.
    generateStepEvents(buffer, t.segment(0, 600, true, true), t.beatsPerStep, t.enabled,
                       t.model.makeSnapshot(), t.timeline(), t.mode, 0, false);
    EXPECT_TRUE(buffer.overflow);
    EXPECT_EQ(buffer.count, 1024u);
    EXPECT_EQ(buffer.events[0].kind, StepEventKind::cut);

    StepEvent extra;
    // A full buffer refuses further events until reset makes room and clears the overflow mark.
    EXPECT_FALSE(buffer.push(extra));
    buffer.reset();
    EXPECT_FALSE(buffer.overflow);
    EXPECT_EQ(buffer.count, 0u);
    EXPECT_TRUE(buffer.push(extra));
}

TEST(StepEventGenerator, SoundingNoteEndFollowsTieChains)
{
    // Steps 0 to 3 share a note, step 4 differs; the note starts at sample 0 and its first step ends at 1000.
    const struct
    {
        NotePlaybackMode mode;
        int rampLength;
        int expected;
    } cases[] = {
        {NotePlaybackMode::tie, 10000, 4000},
        {NotePlaybackMode::tie, 3000, std::numeric_limits<std::int32_t>::max()},
        {NotePlaybackMode::retrig, 600, 1000},
        {NotePlaybackMode::retrig, 0, std::numeric_limits<std::int32_t>::max()},
        {NotePlaybackMode::slide, 10000, 1000},
    };
    // The expected offsets fit a reach of block length plus ramp length: 512 + 600 covers the end
    // at 1000, while 512 + 3000 stops short of 4000 and 512 + 0 short of 1000. An end out of reach
    // reads as the largest 32-bit value. Only the tie rows look past the first step's end.
    for (const auto& c : cases)
    {
        Track t = withSteps({0, 1, 2, 3, 4}, c.mode);
        t.patternLength = 8;
        t.model.setStepNote(4, 72);
        StepEventBuffer buffer;
        const auto segment = t.segment(0, 512, true, true);
        const auto snapshot = t.model.makeSnapshot();
        // Must run first: it leaves the sounding note in the buffer for soundingNoteEndOffset to
        // read.
        generateStepEvents(buffer, segment, t.beatsPerStep, t.enabled, snapshot, t.timeline(), t.mode, 0,
                           false);
        EXPECT_EQ(soundingNoteEndOffset(buffer, segment, t.enabled, snapshot, t.timeline(), c.rampLength),
                  c.expected)
            << static_cast<int>(c.mode) << " ramp " << c.rampLength;
    }

    // Nothing sounds: no end.
    Track t = withSteps({});
    StepEventBuffer buffer;
    const auto segment = t.segment(0, 512, true, true);
    generateStepEvents(buffer, segment, 0.25, t.enabled, t.model.makeSnapshot(), t.timeline(), t.mode, 0,
                       false);
    EXPECT_EQ(soundingNoteEndOffset(buffer, segment, t.enabled, t.model.makeSnapshot(), t.timeline(), 100000),
              std::numeric_limits<std::int32_t>::max());
}

TEST(StepEventGenerator, NoteLengthOfSyncedAndFreeSteps)
{
    // Ladder entry 0 lasts 1/64 beat, 12 is a sixteenth (0.25 beats) and 18 a quarter (1 beat).
    const struct
    {
        const char* name;
        // -1 leaves the length free, so the basis points apply; a ladder entry overrides them.
        std::int32_t trackSync;
        std::int32_t stepSync; // -2: no step override
        std::uint32_t trackLength;
        bool cappedToStep;
        double reference;
        bool sampleTrack;
        double expected;
    } cases[] = {
        {"free length", -1, -2, 2500, false, 0.0, false, 2500.0},
        {"unending length", -1, -2, 1290000, false, 0.0, false, 1290000.0},
        {"sample track", 18, -2, 2500, false, 0.0, true, 10000.0},
        {"synced sixteenth", 12, -2, 10000, false, 0.0, false, 10000.0},
        {"synced 1/64 beat", 0, -2, 10000, false, 0.0, false, 625.0},
        {"track sync longer than a step", 18, -2, 10000, false, 0.0, false, 40000.0},
        {"track sync capped to a step", 18, -2, 10000, true, 0.0, false, 10000.0},
        {"step's own sync is never capped", -1, 18, 10000, true, 0.0, false, 40000.0},
        {"slower reference step", 18, -2, 10000, false, 2.0, false, 10000.0},
        {"entry outside the ladder", 31, -2, 10000, false, 0.0, false, 0.0},
    };
    // A synced length is the entry's beats divided by the step's beats: 1/64 over 0.25 is 0.0625
    // steps or 625 basis points, and one beat over 0.25 is 4 steps or 40000. A sample track gives
    // one step despite its sync, and an entry outside the ladder gives 0.
    for (const auto& c : cases)
    {
        TrackStepModel model;
        model.setTrackLengthBasisPoints(c.trackLength);
        model.setTrackLengthSync(c.trackSync);
        if (c.stepSync != -2)
            model.setStepLengthSync(5, c.stepSync);
        auto snapshot = model.makeSnapshot();
        // The cap and the reference step are set on the snapshot, after it was taken from the
        // model, so they hold for this case alone.
        snapshot.trackSyncCappedToStep = c.cappedToStep ? 1 : 0;
        snapshot.syncReferenceBeatsPerStep = c.reference;
        EXPECT_DOUBLE_EQ(stepNoteLengthBasisPoints(snapshot, c.sampleTrack, 0.25, 5), c.expected) << c.name;
    }
}
