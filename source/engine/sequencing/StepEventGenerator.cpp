/*
 * Turns a track's step pattern into note events placed on the samples of one segment, and predicts
 * where the sounding note will end. generateStepEvents works out which step slots may start in the
 * segment, handles the due ones in order, and leaves the sounding note and its place in the walk
 * in the buffer for the next call. It therefore needs the same buffer from segment to segment.
 * soundingNoteEndOffset reads that carried state without changing it and applies the same trigger
 * test to follow ties.
 */
#include "engine/sequencing/StepEventGenerator.h"

#include "engine/sequencing/SeededRandom.h"
#include "engine/timing/TimingTables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace velkora
{

namespace
{
// Tolerance in beats for comparing positions that were computed along different paths and may
// differ by rounding.
constexpr double beatEpsilon = 1.0e-10;
// An end this far ahead stands for a note that has no end of its own.
constexpr double heldNoteBeats = 1.0e9;
// Note lengths are in basis points of a step: 10000 is one step, 5000 half a step.
constexpr double oneStep = 10000.0;
// Lengths from 129 steps up are treated as unending.
constexpr double unendingLength = 1290000.0;
// Answer of soundingNoteEndOffset when no end falls within its reach.
constexpr int noOffset = std::numeric_limits<std::int32_t>::max();

// Effective step values: the step's override when its bit is set, else the track's value.
int effectiveNote(const StepPatternSnapshot& s, std::uint32_t step)
{
    return s.overrides.note.contains(static_cast<int>(step)) ? s.steps.note[step] : s.note;
}

int effectiveVelocity(const StepPatternSnapshot& s, std::uint32_t step)
{
    return s.overrides.velocity.contains(static_cast<int>(step)) ? s.steps.velocity[step] : s.velocity;
}

int effectiveProbability(const StepPatternSnapshot& s, std::uint32_t step)
{
    return s.overrides.probability.contains(static_cast<int>(step)) ? s.steps.probability[step]
                                                                    : s.probability;
}

int clampNote(int note)
{
    return std::clamp(note, 0, 127);
}

// Steps of no usable length play as sixteenths.
double usableBeatsPerStep(double beatsPerStep)
{
    return std::isfinite(beatsPerStep) && beatsPerStep > 0.0 ? beatsPerStep : 0.25;
}

bool isInt64Range(double value)
{
    // Both bounds are exact powers of two, so the comparison itself cannot round.
    return std::isfinite(value) && value >= -9223372036854775808.0 && value < 9223372036854775808.0;
}

// The seed the walk decides probabilities with: that of the newest scheduled change, else the current one.
std::uint64_t latestSeed(const OrderTimeline& timeline)
{
    const auto used = std::min(timeline.count, OrderTimeline::maxChanges);
    return used > 0 ? timeline.changes[static_cast<std::size_t>(used - 1)].seed : timeline.current.seed;
}

bool passesAt(const StepPatternSnapshot& snapshot, const StepMask& stepMask, const OrderTimeline& timeline,
              std::int64_t stepCount, std::uint32_t index)
{
    return stepMask.contains(static_cast<int>(index)) &&
           passesStepProbability(effectiveProbability(snapshot, index), static_cast<std::uint64_t>(stepCount),
                                 index, latestSeed(timeline));
}

// Sample positions of one segment.
struct SegmentClock
{
    double ppq;
    double samplesPerBeat;
    int sampleCount;

    // The sample of the segment at which a beat position falls (may lie outside the segment).
    double offsetOf(double beat) const { return sampleOffsetOf(beat, ppq, samplesPerBeat); }

    std::int32_t eventOffset(double beat) const
    {
        // A slot that began just before the segment has a negative offset and is moved to sample
        // 0. The upper bound needs a sampleCount of at least 1, which generateStepEvents checks
        // before it uses the clock.
        const double offset = std::clamp(offsetOf(beat), 0.0, static_cast<double>(sampleCount - 1));
        return static_cast<std::int32_t>(offset);
    }
};

// Writes one segment's events and keeps the buffer's sounding-note fields in step with them. It
// holds references to the buffer and the clock, so both must outlive it.
class Walk
{
public:
    Walk(StepEventBuffer& b, const SegmentClock& c, int trackNote) : buffer(b), clock(c), cutNote(trackNote)
    {
    }

    // Ends whatever sounds and cuts the track at the segment's first sample.
    void endAndCut()
    {
        // noteSounding stays set here; callers follow up with stopGenerator, which clears it.
        if (buffer.noteSounding)
            push(StepEventKind::noteEnd, 0, buffer.soundingNote);
        push(StepEventKind::cut, 0, cutNote);
    }

    void endSoundingNote(double x)
    {
        // x is the earliest beat allowed for the end, so a note that ran out before the segment
        // can be ended at the segment's start.
        const double at = std::max(buffer.soundingEndBeat, x);
        push(StepEventKind::noteEnd, clock.eventOffset(at), buffer.soundingNote);
        buffer.noteSounding = false;
        buffer.soundingHeld = false;
    }

    void startSoundingNote(double beat, double noteStartBeat, int note, double lengthBasisPoints,
                           double beatsPerStep)
    {
        // beat is the slot's nominal start and noteStartBeat the point where the note can really
        // begin. Lengths of a step or more count from the slot, so they end on the step grid;
        // shorter ones count from the real start. With steps of 0.25 beats, 20000 ends 0.5 beats
        // after the slot and 5000 ends 0.125 beats after the note's start.
        double end = 0.0;
        if (lengthBasisPoints >= unendingLength)
            end = beat + heldNoteBeats;
        else if (lengthBasisPoints == oneStep)
            end = beat + beatsPerStep;
        else if (lengthBasisPoints > oneStep)
            end = beat + beatsPerStep * lengthBasisPoints / oneStep;
        else
            // A short note lasts at least one sample and never past its own slot.
            end = std::min(beat + beatsPerStep,
                           noteStartBeat + std::max(1.0 / clock.samplesPerBeat,
                                                    beatsPerStep * lengthBasisPoints / oneStep));

        buffer.noteSounding = true;
        buffer.soundingEndBeat = end;
        buffer.soundingNote = note;
        // A note of at least one step reaches the next slot, where it may be tied or slid.
        buffer.soundingHeld = lengthBasisPoints >= oneStep;

        // A short note that ends inside the segment gets its end event at once. A held one stays
        // open, because the next slot may still carry it on.
        if (!buffer.soundingHeld && clock.offsetOf(end) < clock.sampleCount)
        {
            push(StepEventKind::noteEnd, clock.eventOffset(end), note);
            buffer.noteSounding = false;
            buffer.soundingHeld = false;
        }
    }

    void pushStart(std::int32_t offset, int note, int velocity, std::uint32_t step)
    {
        // The result of push is not needed here: a refused event leaves overflow set in the
        // buffer.
        buffer.push({StepEventKind::noteStart, offset, note, static_cast<std::uint8_t>(velocity),
                     static_cast<std::int32_t>(step)});
    }

    void push(StepEventKind kind, std::int32_t offset, int note) { buffer.push({kind, offset, note, 0, -1}); }

private:
    StepEventBuffer& buffer;
    const SegmentClock& clock;
    int cutNote;
};

// Forgets the carried state but, unlike reset, keeps count and overflow, so the end and cut events
// just written stay in the block.
void stopGenerator(StepEventBuffer& buffer)
{
    buffer.active = false;
    buffer.noteSounding = false;
    buffer.soundingHeld = false;
    buffer.lastNoteModeValid = false;
    buffer.lastBeatsPerStepValid = false;
    buffer.walkValid = false;
}
} // namespace

// A position half-way between two samples always goes to the later one: without the beat tolerance,
// the rounding error of each block's start position would decide, and an event could move by a sample
// with the block size.
double sampleOffsetOf(double beat, double ppq, double samplesPerBeat)
{
    // With 24000 samples per beat and ppq 0, beat 0.25 falls on sample 6000. The tolerance adds
    // 0.0000024 of a sample, enough to settle a tie at the half but not to move other positions
    // noticeably.
    return std::floor((beat - ppq) * samplesPerBeat + 0.5 + beatEpsilon * samplesPerBeat);
}

double stepNoteLengthBasisPoints(const StepPatternSnapshot& snapshot, bool isSampleTrack, double beatsPerStep,
                                 int step)
{
    // Steps of a sample track last exactly one step, which makes them held and open to ties.
    if (isSampleTrack)
        return oneStep;

    const bool ownLength = snapshot.overrides.length.contains(step);
    const auto index = static_cast<std::size_t>(std::clamp(step, 0, 255));
    // Length and sync are taken together from the step or from the track, never one from each. A
    // sync of -1 selects the free length.
    const int sync = ownLength ? snapshot.steps.lengthSync[index] : snapshot.lengthSync;
    if (sync == -1)
    {
        const auto length = ownLength ? snapshot.steps.length[index] : snapshot.length;
        // The cap is the very value that startSoundingNote reads as unending.
        return std::min(static_cast<double>(length), unendingLength);
    }

    const double bps = usableBeatsPerStep(beatsPerStep);
    const double syncBeats = instrumentLengthBeats(sync);
    const double reference =
        snapshot.syncReferenceBeatsPerStep > 0.0 ? snapshot.syncReferenceBeatsPerStep : bps;
    // A synced length may run over many steps only where the step asks for it itself or the track's own
    // length sync is longer than a step.
    const bool mayRunLong =
        (ownLength || snapshot.trackSyncCappedToStep == 0) && syncBeats > reference + 1.0e-9;
    // With steps of 0.25 beats, a synced length of 1 beat gives 40000 where it may run long and
    // 10000 where it may not. The cap of 128 steps gives 1280000, below unendingLength, so a
    // synced note keeps a real end.
    const double cap = mayRunLong ? 128.0 : 1.0;
    return std::min(syncBeats, cap * bps) / bps * oneStep;
}

StepEventBuffer& generateStepEvents(StepEventBuffer& buffer, const BlockSegment& segment, double beatsPerStep,
                                    const StepMask& stepMask, const StepPatternSnapshot& snapshot,
                                    const OrderTimeline& timeline, NotePlaybackMode noteMode,
                                    int fixedVelocity, bool isSampleTrack)
{
    // Only the event list is emptied; the sounding note and the walk position carry over from the
    // previous segment.
    buffer.count = 0;
    buffer.overflow = false;

    const double bps = usableBeatsPerStep(beatsPerStep);
    const int sampleCount = segment.numSamples;
    // A non-finite rate or tempo is as unusable as one that is not above 0: it would turn sample offsets
    // into NaN.
    const double samplesPerBeat = segment.sampleRate * 60.0 / segment.bpm;
    // The negated comparisons also reject NaN. The early exit yields no events and leaves the
    // carried state as it was.
    if (sampleCount < 1 || !(segment.sampleRate > 0.0) || !(segment.bpm > 0.0) ||
        !std::isfinite(samplesPerBeat) || !(samplesPerBeat > 0.0))
        return buffer;

    const SegmentClock clock{segment.ppq, samplesPerBeat, sampleCount};
    const double ppq = clock.ppq;
    const double spb = clock.samplesPerBeat;
    Walk walk(buffer, clock, clampNote(static_cast<int>(snapshot.note)));

    if (segment.playing == 0)
    {
        // Only the first stopped segment after playing sends the end and cut; stopGenerator clears
        // active, so later ones stay empty.
        if (buffer.active)
            walk.endAndCut();
        stopGenerator(buffer);
        return buffer;
    }

    // A fresh start clears walkValid, so the slot positions of the earlier run cannot suppress
    // slots after a jump back.
    if (segment.startedHere != 0 || !buffer.active)
    {
        walk.endAndCut();
        stopGenerator(buffer);
    }

    buffer.active = true;
    if (buffer.lastNoteModeValid && buffer.lastNoteMode != noteMode)
        buffer.soundingHeld = false; // a mode change breaks a tie or slide
    buffer.lastNoteMode = noteMode;
    buffer.lastNoteModeValid = true;

    // These bounds are deliberately wide and isDue makes the choice. With ppq 0.3, steps of 0.25
    // beats, 24000 samples per beat and 512 samples, they are 1 and 2: slot 1 began 1200 samples
    // earlier and slot 2 starts at sample 4800, so on a fresh start neither fires.
    const double firstSlot = std::floor(ppq / bps);
    const double lastSlot = std::ceil((sampleCount / spb + ppq) / bps);
    // Slot numbers that do not fit 64 bits cannot be cast, so playback ends as it does on a stop.
    if (!isInt64Range(firstSlot) || !isInt64Range(lastSlot))
    {
        walk.endAndCut();
        stopGenerator(buffer);
        return buffer;
    }
    const auto first = static_cast<std::int64_t>(firstSlot);
    const auto last = static_cast<std::int64_t>(lastSlot);

    const auto isDue = [&](std::int64_t k)
    {
        const double beat = static_cast<double>(k) * bps;
        const double offset = clock.offsetOf(beat);
        if (offset >= sampleCount)
            return false;
        // Refuses slots up to the last one handled, so a slot near a segment boundary does not
        // fire twice.
        if (buffer.walkValid && !(beat > buffer.lastStepBeat + beatEpsilon))
            return false;
        // The last alternative catches a slot that began after the previous block's last sample but before
        // this block's first.
        return offset >= 0.0 || (buffer.walkValid && k == first && beat >= buffer.blockEndBeat - beatEpsilon);
    };

    // The first slot that is due here or lies beyond the segment. A note ending before it can be
    // ended ahead of the walk; one ending on it must wait, since that slot may tie it.
    double nextSlotBeat = static_cast<double>(last) * bps;
    for (std::int64_t k = first; k < last; ++k)
        if (isDue(k) || clock.offsetOf(static_cast<double>(k) * bps) >= sampleCount)
        {
            nextSlotBeat = static_cast<double>(k) * bps;
            break;
        }

    if (buffer.lastBeatsPerStepValid && std::abs(buffer.lastBeatsPerStep - bps) > beatEpsilon)
    {
        // A new step speed ends the sounding note at the next slot instead of tying it.
        if (buffer.noteSounding)
            buffer.soundingEndBeat = std::min(nextSlotBeat, buffer.soundingEndBeat);
        // Without the held mark, the next slot can neither tie nor slide the note.
        buffer.soundingHeld = false;
    }
    buffer.lastBeatsPerStep = bps;
    buffer.lastBeatsPerStepValid = true;

    if (buffer.noteSounding && buffer.soundingEndBeat < nextSlotBeat - beatEpsilon)
    {
        // A note that ran out before the segment ends on its first sample. A held note that runs
        // out inside is left to the walk or to the check after it.
        const double endOffset = clock.offsetOf(buffer.soundingEndBeat);
        if (endOffset < 0.0)
            walk.endSoundingNote(ppq);
        else if (endOffset < sampleCount && !buffer.soundingHeld)
            walk.endSoundingNote(buffer.soundingEndBeat);
    }

    bool processedAny = false;
    double lastProcessedBeat = 0.0;
    for (std::int64_t k = first; k <= last; ++k)
    {
        if (!isDue(k))
            continue;
        const auto idx = timeline.stepIndexAt(k);
        const double beat = static_cast<double>(k) * bps;
        processedAny = true;
        lastProcessedBeat = beat;

        const double offset = clock.offsetOf(beat);
        // A slot that began in the gap between two segments starts its note at the segment's first
        // sample, so a short note is measured from there.
        const double noteStartBeat = offset < 0.0 ? ppq : beat;
        const std::int32_t at = clock.eventOffset(beat);

        // Ends a note that ran out before this slot first, which keeps the events in time order.
        if (buffer.noteSounding && beat - beatEpsilon > buffer.soundingEndBeat)
            walk.endSoundingNote(buffer.soundingEndBeat);

        const bool trigger = passesAt(snapshot, stepMask, timeline, k, idx);
        const int note = clampNote(effectiveNote(snapshot, idx));
        // A fixedVelocity of 0 selects the step's or track's own velocity. The lower limit of 1
        // keeps a note start from carrying velocity 0.
        const int velocity = fixedVelocity != 0 ? std::clamp(fixedVelocity, 1, 127)
                                                : std::clamp(effectiveVelocity(snapshot, idx), 1, 127);
        const auto length = [&]
        { return stepNoteLengthBasisPoints(snapshot, isSampleTrack, bps, static_cast<int>(idx)); };

        // The sounding note either ends on this slot, within the tolerance, or is overlapped by a
        // new trigger. In both cases the note mode decides what happens; otherwise a trigger
        // starts a note without regard to an old one.
        const bool endsHere = buffer.noteSounding && std::abs(buffer.soundingEndBeat - beat) <= beatEpsilon;
        const bool overlaps = trigger && buffer.noteSounding && buffer.soundingEndBeat > beat + beatEpsilon;
        if (!endsHere && !overlaps)
        {
            // Without a trigger a held note simply keeps sounding through this slot.
            if (trigger)
            {
                walk.pushStart(at, note, velocity, idx);
                walk.startSoundingNote(beat, noteStartBeat, note, length(), bps);
            }
            continue;
        }

        const int old = buffer.soundingNote;
        const bool same = trigger && note == old;
        if (buffer.soundingHeld && same &&
            (noteMode == NotePlaybackMode::tie || noteMode == NotePlaybackMode::slide))
        {
            // A held note that meets the same pitch in tie or slide mode gets no new start; its
            // end is set anew from this step's length.
            walk.startSoundingNote(beat, noteStartBeat, note, length(), bps);
        }
        else if (buffer.soundingHeld && trigger && !same && noteMode == NotePlaybackMode::slide)
        {
            // The new note starts before the old one ends so that the child glides between them.
            walk.pushStart(at, note, velocity, idx);
            walk.push(StepEventKind::noteEnd, at, old);
            walk.startSoundingNote(beat, noteStartBeat, note, length(), bps);
        }
        else
        {
            // The old note's end goes in before the new start on the same sample, so a repeated
            // pitch is not ended by the event of its predecessor.
            walk.push(StepEventKind::noteEnd, at, old);
            buffer.noteSounding = false;
            buffer.soundingHeld = false;
            if (trigger)
            {
                walk.pushStart(at, note, velocity, idx);
                walk.startSoundingNote(beat, noteStartBeat, note, length(), bps);
            }
        }
    }

    // Ends a note that runs out inside the segment with no later slot here to end it.
    if (buffer.noteSounding && clock.offsetOf(buffer.soundingEndBeat) < sampleCount)
        walk.endSoundingNote(buffer.soundingEndBeat);

    // When the first segment after a start handles no slot, the slot already under way counts as
    // past, so the walk waits for the next one.
    if (processedAny)
        buffer.lastStepBeat = lastProcessedBeat;
    else if (!buffer.walkValid)
        buffer.lastStepBeat = static_cast<double>(first) * bps;
    buffer.walkValid = true;
    // Offsets round at half a sample, so this is the beat from which slots were left to the next
    // segment; isDue picks them up from here.
    buffer.blockEndBeat = (sampleCount - 0.5) / spb + ppq;
    return buffer;
}

// Meant to be called with the state generateStepEvents left. The offset counts from the segment's
// first sample and may lie beyond its last one, by up to rampLength.
int soundingNoteEndOffset(const StepEventBuffer& buffer, const BlockSegment& segment,
                          const StepMask& stepMask, const StepPatternSnapshot& snapshot,
                          const OrderTimeline& timeline, int rampLength)
{
    const double spb = segment.sampleRate * 60.0 / segment.bpm;
    if (!buffer.noteSounding || segment.playing == 0 || !buffer.lastBeatsPerStepValid ||
        !std::isfinite(segment.sampleRate) || !(segment.sampleRate > 0.0) || !std::isfinite(segment.bpm) ||
        !(segment.bpm > 0.0))
        return noOffset;

    // With 512 samples and a ramp of 64, ends up to offset 576 are reported and later ones give
    // noOffset.
    const double reach = static_cast<double>(segment.numSamples) + std::max(rampLength, 0);
    double end = buffer.soundingEndBeat;
    // Follows the note from tie to tie; the limit bounds the work when ties go on and on.
    for (int link = 0; link < 1024; ++link)
    {
        // The upper limit keeps the cast to int in range and the answer distinct from noOffset.
        const double offset = sampleOffsetOf(end, segment.ppq, spb);
        if (!std::isfinite(offset) || offset > reach || offset >= 2147483647.0)
            return noOffset;

        // An end that already lies before the segment is reported as offset 0.
        const auto stop = [&] { return static_cast<int>(std::max(offset, 0.0)); };
        if (!buffer.soundingHeld || buffer.lastNoteMode != NotePlaybackMode::tie)
            return stop();

        // The note goes on when the step that starts where it ends ties into it.
        const double slot = std::round(end / buffer.lastBeatsPerStep);
        if (!isInt64Range(slot))
            return stop();
        const auto k = static_cast<std::int64_t>(slot);
        const auto idx = timeline.stepIndexAt(k);
        // The note stops here unless the slot triggers with the same pitch, judged with the same
        // mask, probability and note override as in the walk.
        if (!passesAt(snapshot, stepMask, timeline, k, idx) ||
            clampNote(effectiveNote(snapshot, idx)) != buffer.soundingNote)
            return stop();
        // With steps of 0.25 beats, an end at beat 1.0 looks at slot 4 and, if that ties, moves on
        // to 1.25 and slot 5.
        end += buffer.lastBeatsPerStep;
    }
    return noOffset;
}

} // namespace velkora
