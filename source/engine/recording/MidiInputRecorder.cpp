/*
 * Turns the MIDI of each block segment into records for a reader at the other end of a FIFO, and
 * keeps steps just played by hand from sounding a second time. For each segment the transport is
 * judged first (same pass, loop wrap or new pass), then sample tracks store their timing and step
 * history, and only then are messages placed, since placing depends on both. suppressRecordedSteps
 * reads the window, pass offset and pending steps which recordMidiInput leaves behind, so it must
 * follow it for the same segment. The large buffers come into being when recording is first armed.
 */
#include "engine/recording/MidiInputRecorder.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace velkora
{

namespace
{
constexpr double slotEpsilon = 1e-9;
constexpr double roundingEpsilon = 1e-12;
// Just below the int64 limit of about 9.22e18, so a smaller step count can be cast without
// overflow.
constexpr double maxStepCountMagnitude = 9e18;
constexpr double maxHistoryPositionSteps = 9e15;
// In beats: how far the host position may stray from the one carried on from an entry's start
// before a new entry is needed.
constexpr double carriedPositionTolerance = 1e-7;

bool sameBeatsPerStep(double a, double b)
{
    return std::abs(a - b) <= roundingEpsilon;
}

// The tolerance follows the block length, so blocks of other lengths may still extend one timing entry.
bool samePlacementButTolerance(const MidiInputRecorder::PassTiming& a, MidiInputRecorder::PassTiming b)
{
    b.tolerance = a.tolerance;
    return a == b;
}
} // namespace

// The transport of the current segment as the recorder sees it.
struct MidiInputRecorder::SegmentTiming
{
    RecordMode mode = RecordMode::off;
    bool sampleTrack = false;
    const OrderTimeline* timeline = nullptr;
    double ppq = 0.0;
    double samplesPerBeat = 0.0;
    double beatsPerStep = 0.0;
    int sampleCount = 0;
    int startCount = 0;
    bool timingValid = false;
    // Stays 0 when the sample rate or tempo is unusable.
    double blockBeats = 0.0;
    double tolerance = 0.0;
    bool looping = false;
    double loopStart = 0.0;
    double loopEnd = 0.0;
    bool loopEndInBlock = false;
    bool loopEndAtStart = false;
    // The block carries on the last pass, by plain playback or by a wrap. Without it, a block with
    // valid timing opens a new pass.
    bool continuing = false;
    bool wrap = false;
    // Output delay in samples; 0 for all but sample tracks.
    int delay = 0;
    // Sample clock at the first sample of the block.
    std::int64_t blockStartClock = 0;
};

// Where one event lies: the segment's own timing, or, on a delayed sample track, the timing of the
// rendered samples that were audible when it was played.
struct MidiInputRecorder::EventTiming
{
    bool timed = false;
    double position = 0.0;
    PassTiming placement;
    int entryIndex = -1;
    bool nearSeam = false;
    // What was rendered after the event shows no jump to the loop start, so the event must not
    // move to the next pass.
    bool forwardForbidden = false;
    bool firstSeamRuleForbidden = false;
    // The number the next pass really got; empty while no later block has shown it.
    std::optional<int> nextPass;
};

MidiInputRecorder::~MidiInputRecorder()
{
    // ringsSeen points to the same object and must not be deleted as well.
    delete rings.load(std::memory_order_acquire);
}

// If the rings can't be allocated, the stored mode is off, so a recording mode implies that rings
// exist.
void MidiInputRecorder::setRecordArmed(RecordMode mode)
{
    // The rings are published before the mode, so a segment that reads a recording mode finds them.
    if (mode != RecordMode::off && !makeRings())
        mode = RecordMode::off;
    recordMode.store(mode, std::memory_order_release);
}

bool MidiInputRecorder::makeRings()
{
    if (rings.load(std::memory_order_acquire) != nullptr)
        return true;
    std::unique_ptr<Rings> made(new (std::nothrow) Rings);
    if (made == nullptr)
        return false;
    Rings* expected = nullptr;
    // Two threads arming at once: the first one's rings stay.
    if (rings.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel))
        made.release();
    // The thread that lost the race frees its own rings here and still succeeds, since the other
    // thread's are in place.
    return true;
}

// Runs at the start of each segment. It does its work once, when the rings first appear, and later
// calls return at the comparison.
void MidiInputRecorder::takeUpRings() noexcept
{
    auto* const published = rings.load(std::memory_order_acquire);
    if (published == ringsSeen)
        return;
    ringsSeen = published;
    // The timing gathered before arming moves to slot 0, so an event soon after arming can still
    // be placed on samples rendered earlier.
    if (timingCount > 0)
        ringsSeen->timingRing[0] = newestTiming;
    timingHead = 0;
    // The entry kept covers what was rendered since the transport last changed, and nothing is known
    // from before it.
    timingOverflowed = false;
    historyHead = historyCount = 0;
}

// Before the rings exist each index leads to newestTiming, which lets appendTiming work the same
// way with or without them.
MidiInputRecorder::BlockTimingEntry& MidiInputRecorder::timingSlot(int physicalIndex) noexcept
{
    return ringsSeen != nullptr ? ringsSeen->timingRing[static_cast<size_t>(physicalIndex)] : newestTiming;
}

const MidiInputRecorder::BlockTimingEntry& MidiInputRecorder::timingSlot(int physicalIndex) const noexcept
{
    return ringsSeen != nullptr ? ringsSeen->timingRing[static_cast<size_t>(physicalIndex)] : newestTiming;
}

RecordMode MidiInputRecorder::getRecordArmed() const noexcept
{
    return recordMode.load(std::memory_order_relaxed);
}

// While active, processMessage drops note-ons; the sustain pedal and the note-offs of held notes
// still go through.
void MidiInputRecorder::setStepGestureActive(bool active) noexcept
{
    stepGestureActive.store(active, std::memory_order_relaxed);
}

void MidiInputRecorder::recordMidiInput(const juce::MidiBuffer& midi, const BlockSegment& segment,
                                        const juce::Optional<juce::AudioPlayHead::PositionInfo>& hostPosition,
                                        double beatsPerStep, const OrderTimeline& timeline,
                                        TrackContext track)
{
    SegmentTiming block;
    // The mode is read before the rings are taken up: the acquire pairs with the release in
    // setRecordArmed, so whoever sees a recording mode here also sees the rings.
    const auto armedMode = recordMode.load(std::memory_order_acquire);
    takeUpRings();
    block.mode = track.nonRealtime ? RecordMode::off : armedMode;
    block.sampleTrack = track.sampleTrack;
    block.timeline = &timeline;
    block.ppq = segment.ppq;
    block.beatsPerStep = beatsPerStep;
    block.sampleCount = std::max(segment.numSamples, 0);
    block.startCount = static_cast<int>(segment.startCount);
    // 48000 Hz at 120 bpm gives 24000 samples per beat; 0 marks an unusable rate or tempo.
    block.samplesPerBeat =
        (segment.sampleRate > 0.0 && segment.bpm > 0.0) ? segment.sampleRate * 60.0 / segment.bpm : 0.0;

    const double spb = block.samplesPerBeat;
    block.timingValid = segment.playing != 0 && segment.ppqValid != 0 && std::isfinite(segment.ppq) &&
                        std::isfinite(spb) && spb > 0.0 && std::isfinite(beatsPerStep) && beatsPerStep > 0.0;
    const double halfSample = block.timingValid ? 0.5 / spb : 0.0;
    block.blockBeats = spb > 0.0 ? block.sampleCount / spb : 0.0;
    // A block of 480 samples at 24000 per beat is 0.02 beats long, which gives 0.0004 + 0.0025 =
    // 0.0029 beats of tolerance.
    block.tolerance = 0.02 * block.blockBeats + 0.0025;
    const double tol = block.tolerance;
    const double ppq = block.ppq;

    if (hostPosition.hasValue() && hostPosition->getIsLooping())
    {
        if (const auto loopPoints = hostPosition->getLoopPoints())
        {
            // The loop points are taken relative to the anchor because they are compared with
            // segment.ppq below.
            block.loopStart = loopPoints->ppqStart - segment.anchor;
            block.loopEnd = loopPoints->ppqEnd - segment.anchor;
            block.looping = std::isfinite(block.loopStart) && std::isfinite(block.loopEnd) &&
                            block.loopEnd > block.loopStart;
        }
    }
    // Unusable loop points are set to 0, so they don't enter the placements that appendTiming
    // compares.
    if (!block.looping)
        block.loopStart = block.loopEnd = 0.0;
    // The wrap test wants the overshoot past the loop end to match the distance into the loop.
    // With a loop from 0 to 4 and a last block ending at 4.01, a restart at 0.01 is a wrap, while
    // a restart at 2 is a jump and opens a new pass.
    const double loopStart = block.loopStart;
    const double loopEnd = block.loopEnd;

    // A host loop jumps from its end straight back to its start: that continues the pass.
    block.wrap = block.timingValid && segment.startedHere != 0 && block.looping && passActive &&
                 lastBlockEndBeat >= loopEnd - tol && loopStart - tol <= ppq && ppq < loopEnd &&
                 std::abs((lastBlockEndBeat - loopEnd) - (ppq - loopStart)) <= tol;
    block.continuing = block.wrap || (block.timingValid && passActive && segment.startedHere == 0);
    // The tolerance lets a block that stops just short of the loop end count as reaching it.
    block.loopEndInBlock =
        block.timingValid && block.looping && loopEnd > ppq && ppq + block.blockBeats > loopEnd - tol;
    block.loopEndAtStart = block.loopEndInBlock && ppq >= loopEnd - tol;

    // In plain playback the window begins where the last block ended, so a small gap or overlap in
    // the host's positions neither loses nor repeats a slot; it reaches back one step at most.
    // This needs the old lastBlockEndBeat, which is overwritten further down.
    windowStart = (block.continuing && !block.wrap)
                      ? std::max(ppq - beatsPerStep, lastBlockEndBeat - halfSample)
                      : ppq - halfSample;

    // The note-offs belong to the old pass, so they are written before pass, passOffset and
    // lastBlockEndBeat change.
    if (lastMode == RecordMode::live && !(block.mode == RecordMode::live && block.continuing))
        endLivePass();

    if (block.mode != lastMode)
    {
        if (lastMode != RecordMode::off)
        {
            RecordedInputRecord ended;
            ended.kind = RecordedInputKind::recordingEnded;
            ended.mode = lastMode;
            ended.restartCount = lastRestartCount;
            push(ended);
        }
        // A key held across a mode change is forgotten, so its release gives no note-off in the
        // new mode.
        heldNotes.fill(false);
        sustainDown = false;
        pendingCount = 0;
        lastMode = block.mode;
    }

    if (block.wrap)
    {
        previousPass = pass;
        // Adding up the loop lengths keeps positions rising over wraps: after two wraps of a
        // 4-beat loop, beat 1 is recorded as 9.
        passOffset += loopEnd - loopStart;
        wrapped = true;
        // A note played just before the wrap may already carry this number, so the pass must not
        // get a lower one.
        pass = std::max(pass + 1, minPass);
    }
    else if (!block.continuing)
    {
        // After a stop or jump the pending slots lie on a timeline that has ended, so they are
        // dropped with the offset.
        passActive = false;
        wrapped = false;
        pendingCount = 0;
        passOffset = 0.0;
        // Counting on from minPass keeps a new pass from sharing a number promised to a wrap that
        // never came.
        if (block.timingValid)
            pass = std::max(pass, minPass) + 1;
    }
    if (block.timingValid)
    {
        lastRestartCount = block.startCount;
        lastBlockEndBeat = ppq + block.blockBeats;
        passActive = true;
    }

    block.delay = track.sampleTrack ? std::max(track.outputDelaySamples, 0) : 0;
    block.blockStartClock = sampleClock;
    // The clock also counts while the transport is stopped, so host jumps don't disturb the lookup
    // of delayed events.
    sampleClock += block.sampleCount;

    // A render reset drops all stored timing and history; later events can only be placed on
    // blocks from here on.
    if (track.renderResetCount != renderResetCountSeen)
    {
        renderResetCountSeen = track.renderResetCount;
        timingHead = timingCount = 0;
        timingOverflowed = false;
        historyHead = historyCount = 0;
        audibleRecording.store(false, std::memory_order_relaxed);
    }

    if (track.sampleTrack)
    {
        // Timing is kept even before the first arming, but step history lives in the rings and has
        // to wait for them.
        appendTiming(block);
        if (ringsSeen != nullptr)
            appendStepHistory(block);
    }

    // The clock of the last sample heard so far: with the clock at 1000 after the block and a
    // delay of 100 it is 899. It never falls behind the last event.
    const std::int64_t audibleClock = std::max(lastEventClock, sampleClock - block.delay - 1);
    if (block.delay > 0 && ringsSeen != nullptr)
    {
        // With a delay, the published state is that of the block being heard, not of the one being
        // rendered.
        const int index = findTimingEntry(audibleClock);
        const bool valid = index >= 0 && timingAt(index).valid;
        audibleRecording.store(valid, std::memory_order_relaxed);
        if (valid)
            audibleRestartCount.store(timingAt(index).placement.restartCount, std::memory_order_relaxed);
    }
    else
    {
        audibleRecording.store(block.timingValid, std::memory_order_relaxed);
        if (block.timingValid)
            audibleRestartCount.store(block.startCount, std::memory_order_relaxed);
    }

    // Leaving only now keeps the timing, the history and the event clock up to date while nothing
    // is recorded.
    if (block.mode == RecordMode::off)
    {
        lastEventClock = audibleClock;
        return;
    }

    for (const auto message : midi)
        processMessage(message, block);

    lastEventClock = std::max(lastEventClock, audibleClock);
}

// Gives each held note a note-off at the end of the last timed block, on the same running beats as
// the note-ons, and clears its held flag so that the real release is not recorded again.
void MidiInputRecorder::endLivePass()
{
    for (int note = 0; note < static_cast<int>(heldNotes.size()); ++note)
    {
        if (!heldNotes[static_cast<size_t>(note)])
            continue;
        RecordedInputRecord off;
        off.kind = RecordedInputKind::noteOff;
        off.mode = RecordMode::live;
        off.note = static_cast<std::uint8_t>(note);
        off.timed = passActive ? 1 : 0;
        off.position = passOffset + lastBlockEndBeat;
        off.pass = pass;
        off.restartCount = lastRestartCount;
        push(off);
        heldNotes[static_cast<size_t>(note)] = false;
    }
}

// The restart count is a parameter because appendTiming stores that of the last timed block, which
// gives entries without valid timing a count too.
MidiInputRecorder::PassTiming MidiInputRecorder::currentPassTiming(const SegmentTiming& block,
                                                                   int restartCount) const
{
    return {.beatsPerStep = block.beatsPerStep,
            .tolerance = block.tolerance,
            .looping = block.looping,
            .loopStart = block.loopStart,
            .loopEnd = block.loopEnd,
            .pass = pass,
            .previousPass = previousPass,
            .restartCount = restartCount,
            .passOffset = passOffset,
            .wrapped = wrapped};
}

MidiInputRecorder::EventTiming MidiInputRecorder::timingForEvent(int samplePosition,
                                                                 const SegmentTiming& block)
{
    EventTiming timing;
    timing.placement = currentPassTiming(block, block.startCount);

    if (block.delay <= 0)
    {
        timing.timed = block.timingValid;
        if (block.timingValid)
        {
            // At ppq 8 and 24000 samples per beat, an event at sample 240 lies at 8.01.
            timing.position = block.ppq + samplePosition / block.samplesPerBeat;
            timing.nearSeam = block.loopEndInBlock &&
                              (block.loopEndAtStart || timing.position >= block.loopStart - block.tolerance);
        }
        return timing;
    }

    // The event is dated back by the delay to the sample that was heard when it was played. The
    // lower limit keeps events in order when the delay grows between blocks.
    const std::int64_t clock = std::max(block.blockStartClock + samplePosition - block.delay, lastEventClock);
    lastEventClock = clock;
    if (ringsSeen == nullptr)
        return timing;
    timing.entryIndex = findTimingEntry(clock);
    if (timing.entryIndex < 0)
        return timing;

    const auto& entry = timingAt(timing.entryIndex);
    // Set before the validity check, so an event heard while the transport stood still has the
    // restart count of its entry.
    timing.placement.restartCount = entry.placement.restartCount;
    if (!entry.valid)
        return timing;

    timing.timed = true;
    // An entry may span many blocks, so the position is carried on from the entry's first sample.
    timing.position = entry.ppq + static_cast<double>(clock - entry.startClock) / entry.samplesPerBeat;
    timing.placement = entry.placement;

    const auto& placement = timing.placement;
    const double pos = timing.position;
    // A position past the loop end is near the seam only if its entry began inside the loop;
    // playback that started beyond the end has no wrap ahead.
    timing.nearSeam = placement.looping &&
                      ((placement.loopStart - placement.tolerance <= pos && pos < placement.loopEnd) ||
                       (pos >= placement.loopEnd && placement.loopStart - placement.tolerance <= entry.ppq &&
                        entry.ppq < placement.loopEnd));
    // With a delay, blocks after the audible moment are already rendered and can tell what the
    // host did next.
    if (timing.nearSeam)
        examineLaterEntries(timing.entryIndex, timing);
    return timing;
}

// What the host did after the audible moment tells whether it really wrapped to the loop start, and
// under which pass number.
void MidiInputRecorder::examineLaterEntries(int entryIndex, EventTiming& timing) const
{
    for (int index = entryIndex + 1; index < timingCount; ++index)
    {
        const auto& later = timingAt(index);
        if (!later.valid)
        {
            // The transport stopped before any wrap, so there is no next pass to move to.
            timing.forwardForbidden = true;
            return;
        }
        if (later.placement.pass == timing.placement.pass)
        {
            if (later.ppq >= timing.placement.loopEnd)
            {
                // The same pass ran on beyond the loop end, so the host did not loop here. The
                // note may then also round to a slot past the end.
                timing.forwardForbidden = true;
                timing.firstSeamRuleForbidden = true;
                return;
            }
            continue;
        }
        const bool wrappedFromThisPass =
            later.placement.wrapped && later.placement.previousPass == timing.placement.pass;
        // A pass that begins at the loop start counts as the next one even if recordMidiInput did
        // not take it for a wrap.
        const bool startsAtLoopStart =
            timing.placement.looping && later.placement.looping &&
            std::abs(later.ppq - later.placement.loopStart) <= later.placement.tolerance;
        if (wrappedFromThisPass || startsAtLoopStart)
            timing.nextPass = later.placement.pass;
        else
            timing.forwardForbidden = true;
        // The first entry of another pass settles the question; later ones belong to later seams.
        return;
    }
}

void MidiInputRecorder::processMessage(const juce::MidiMessageMetadata& message, const SegmentTiming& block)
{
    // Shorter messages, such as program changes, have no third byte to read below.
    if (message.numBytes < 3)
        return;

    // The channel is masked off, so all channels share one held flag per note number.
    const int type = message.data[0] & 0xF0;
    const int note = message.data[1] & 0x7F;
    const int value = message.data[2] & 0x7F;
    const auto noteSlot = static_cast<size_t>(note);
    const int samplePosition = std::clamp(message.samplePosition, 0, block.sampleCount);

    auto timing = timingForEvent(samplePosition, block);
    const auto& placement = timing.placement;

    RecordedInputRecord record;
    record.kind = RecordedInputKind::noteOn;
    record.mode = block.mode;
    record.note = static_cast<std::uint8_t>(note);
    record.velocity = static_cast<std::uint8_t>(value);
    record.restartCount = placement.restartCount;

    const bool live = block.mode == RecordMode::live;
    if (live && timing.timed)
    {
        // The position is stored before the seam shifts below, so it remains the time the note was
        // played; the pass, step count and step index of a note-on follow its slot.
        record.timed = 1;
        record.position = timing.position + placement.passOffset;
        record.beatsPerStep = placement.beatsPerStep;
        record.pass = placement.pass;
    }

    // Events just past the loop end belong to the start of the next pass; events just before the loop
    // start after a wrap belong to the end of the previous one.
    double pos = timing.position;
    const double loopLength = placement.loopEnd - placement.loopStart;
    int passShift = 0;
    if (timing.nearSeam)
    {
        if (pos >= placement.loopEnd)
        {
            if (!timing.forwardForbidden)
            {
                // With a loop from 0 to 4, a note at 4.01 becomes 0.01 of the next pass.
                pos -= loopLength;
                passShift = 1;
            }
            else
            {
                // Without a wrap the note stays where it is, and the seam rules for its slot are
                // skipped.
                timing.nearSeam = false;
            }
        }
        else if (pos < placement.loopStart && placement.wrapped)
        {
            pos += loopLength;
            passShift = -1;
        }
    }

    if (type == 0x90 && value > 0)
    {
        if (stepGestureActive.load(std::memory_order_relaxed))
            return;
        // Step mode needs no transport, so the note goes out before the timing check that live
        // notes must pass.
        if (!live)
        {
            heldNotes[noteSlot] = true;
            push(record);
            return;
        }
        if (!timing.timed)
            return;

        const double bps = placement.beatsPerStep;
        const double x = pos / bps;
        // The nearest slot wins: at 0.25 beats per step, position 1.1 is 4.4 steps and goes to
        // slot 4, while 1.15 is 4.6 steps and goes to slot 5.
        double k = std::round(x);
        // Passes the seam rules below move the note by without moving pos.
        int slotPassShift = 0;
        if (timing.nearSeam)
        {
            // The first slot at or after the loop start: a loop from 0.1 with steps of 0.25 begins
            // with slot 1.
            const double first = std::ceil(placement.loopStart / bps - slotEpsilon);
            if (passShift != 1 && !timing.firstSeamRuleForbidden &&
                std::ceil(x - roundingEpsilon) * bps >= placement.loopEnd - slotEpsilon)
            {
                // No slot is left before the loop end: the last slot, or the loop's first one if nearer.
                k = std::floor(x + roundingEpsilon);
                // In a loop from 0 to 4 with steps of 0.25, a note at 3.9 is 0.15 past slot 15 but
                // only 0.1 before slot 0 across the seam, so it goes to slot 0 of the next pass.
                const double acrossSeam = first * bps - placement.loopStart + placement.loopEnd - pos;
                if (!timing.forwardForbidden && pos - k * bps > acrossSeam)
                {
                    k = first;
                    ++passShift;
                    ++slotPassShift;
                }
            }
            else if (passShift != -1 && k * bps < placement.loopStart - slotEpsilon)
            {
                // The reverse case, when the loop does not begin on a slot. In a loop from 0.1 to
                // 4.1 with steps of 0.25, a note at 0.11 after a wrap is 0.14 before slot 1 but
                // 0.11 past slot 16 across the seam, so it goes back to slot 16.
                const double last = std::ceil(placement.loopEnd / bps - slotEpsilon) - 1.0;
                if ((passShift == 1 || placement.wrapped) &&
                    first * bps - pos > placement.loopEnd - last * bps + pos - placement.loopStart)
                {
                    k = last;
                    --passShift;
                    --slotPassShift;
                }
            }
        }
        if (!std::isfinite(k) || std::abs(k) >= maxStepCountMagnitude)
            return;

        if (passShift > 0)
        {
            if (timing.nextPass.has_value())
            {
                record.pass = *timing.nextPass;
            }
            else
            {
                // The wrap is still to come, so the number is fixed ahead and kept in minPass for
                // the new pass to honour.
                record.pass = std::max(placement.pass + 1, minPass);
                minPass = record.pass;
            }
        }
        else if (passShift < 0)
        {
            record.pass = placement.previousPass;
        }
        const auto stepCount = static_cast<std::int64_t>(k);
        record.stepCount = stepCount;

        // A delayed note is heard against steps rendered earlier, so the index stored then comes
        // first; the current timeline is used when the history has no match.
        const StepHistoryEntry* played =
            block.sampleTrack ? findStepHistory(record.pass, stepCount, bps) : nullptr;
        record.stepIndex = played != nullptr
                               ? played->stepIndex
                               : static_cast<std::int32_t>(block.timeline->stepIndexAt(stepCount));

        if (!block.sampleTrack)
        {
            // The slot on the unrolled timeline; a slot across the seam lies one loop further on.
            const double slotPosition = record.position + (k * bps - pos) + slotPassShift * loopLength;
            // Only a slot still ahead could sound again: a note at 0.9 moved to a slot at 1.0 is
            // pending, one at 1.1 moved back to it is not. When the list is full, the step simply
            // plays.
            if (slotPosition > record.position && pendingCount < maxPendingSteps)
            {
                const double oneSample = 1.0 / block.samplesPerBeat;
                const auto end = pendingSteps.begin() + pendingCount;
                // The notes of a chord share one slot, which needs only one entry.
                const bool known =
                    std::any_of(pendingSteps.begin(), end,
                                [&](const PendingRecordedStep& p)
                                {
                                    return p.stepCount == stepCount &&
                                           sameBeatsPerStep(p.beatsPerStep, bps) &&
                                           std::abs(p.slotPosition - slotPosition) <= oneSample;
                                });
                if (!known)
                    pendingSteps[static_cast<size_t>(pendingCount++)] = {stepCount, bps, slotPosition};
            }
        }

        heldNotes[noteSlot] = true;
        push(record);
        return;
    }

    // A note-on with velocity 0 also arrives here, since MIDI treats it as a note-off.
    if (type == 0x80 || type == 0x90)
    {
        // A release whose note-on was not recorded, for example one dropped during a step gesture,
        // leaves no record.
        if (!heldNotes[noteSlot])
            return;
        heldNotes[noteSlot] = false;
        record.kind = RecordedInputKind::noteOff;
        push(record);
        return;
    }

    if (type == 0xB0 && note == 64)
    {
        // Controller 64 is the sustain pedal, down from 64 up. Only the change from up to down in
        // step mode makes a record, but the pedal is followed in live mode too.
        const bool down = value >= 64;
        if (down && !sustainDown && block.mode == RecordMode::step)
        {
            record.kind = RecordedInputKind::sustainPress;
            push(record);
        }
        sustainDown = down;
    }
}

// Removes the steps whose slots fall in this block and were already played by hand. The caller's
// mask is changed in place and also returned. Pending positions count beats over all wraps, so
// passOffset is added wherever they meet this segment's beats.
StepMask MidiInputRecorder::suppressRecordedSteps(StepMask& stepMask, const BlockSegment& segment,
                                                  double beatsPerStep, const OrderTimeline& timeline)
{
    const double spb =
        (segment.sampleRate > 0.0 && segment.bpm > 0.0) ? segment.sampleRate * 60.0 / segment.bpm : 0.0;
    if (pendingCount == 0 || !std::isfinite(spb) || spb <= 0.0 || !(beatsPerStep > 0.0))
        return stepMask;

    const double ppq = segment.ppq;
    const double oneSample = 1.0 / spb;
    const double blockBeats = std::max(segment.numSamples, 0) / spb;
    const double lower = std::min(ppq - oneSample, windowStart - slotEpsilon);
    // Half a sample is taken off so that a slot right on the block's end is left to the next
    // block, whose window starts half a sample early.
    const double upper = ppq + blockBeats - 0.5 * oneSample;
    const double firstSlot = std::floor(lower / beatsPerStep);
    const double lastSlot = std::ceil(upper / beatsPerStep);
    if (!std::isfinite(firstSlot) || !std::isfinite(lastSlot) ||
        std::abs(firstSlot) >= maxStepCountMagnitude || std::abs(lastSlot) >= maxStepCountMagnitude)
        return stepMask;

    // The list is packed in place: kept never overtakes i, so no unread entry is overwritten.
    int kept = 0;
    for (int i = 0; i < pendingCount; ++i)
    {
        const auto entry = pendingSteps[static_cast<size_t>(i)];
        // Entries with another step length, or more than one step behind the block, are forgotten.
        // All others stay, even when they silence a step now, because the next block may touch the
        // same slot.
        if (!sameBeatsPerStep(entry.beatsPerStep, beatsPerStep) ||
            entry.slotPosition < ppq + passOffset - beatsPerStep)
            continue;
        pendingSteps[static_cast<size_t>(kept++)] = entry;

        if (entry.slotPosition < lower + passOffset || entry.slotPosition >= ppq + blockBeats + passOffset)
            continue;

        // The slot the recorded note already played stays silent; another visit of the same step in
        // this block still plays.
        const auto index = timeline.stepIndexAt(entry.stepCount);
        bool playsElsewhere = false;
        for (auto j = static_cast<std::int64_t>(firstSlot); j <= static_cast<std::int64_t>(lastSlot); ++j)
        {
            const double slotStart = static_cast<double>(j) * beatsPerStep;
            if (std::abs(slotStart + passOffset - entry.slotPosition) > oneSample &&
                windowStart - slotEpsilon <= slotStart && slotStart < upper &&
                timeline.stepIndexAt(j) == index)
            {
                playsElsewhere = true;
                break;
            }
        }
        if (!playsElsewhere)
            stepMask.remove(static_cast<int>(index));
    }
    pendingCount = kept;
    return stepMask;
}

// Copies the oldest records first and returns how many there were; 0 before the first arming. The
// scope marks them as read when it ends, which is after the copy.
int MidiInputRecorder::readRecordedEvents(RecordedInputRecord* destination, int maxCount)
{
    auto* const made = rings.load(std::memory_order_acquire);
    if (destination == nullptr || maxCount <= 0 || made == nullptr)
        return 0;
    const auto scope = made->fifo.read(std::min(maxCount, made->fifo.getNumReady()));
    scope.forEach([&](int source) { *destination++ = made->queue[static_cast<size_t>(source)]; });
    return scope.blockSize1 + scope.blockSize2;
}

// A full queue drops the new record; it neither waits nor overwrites what the reader has not
// fetched.
void MidiInputRecorder::push(const RecordedInputRecord& record)
{
    // Only a recorder that was armed records, and arming made the rings.
    if (ringsSeen == nullptr || ringsSeen->fifo.getFreeSpace() < 1)
        return;
    const auto scope = ringsSeen->fifo.write(1);
    scope.forEach([&](int target) { ringsSeen->queue[static_cast<size_t>(target)] = record; });
}

// Steady playback is stored as one growing entry, not one per block, so the ring reaches further
// back in time.
void MidiInputRecorder::appendTiming(const SegmentTiming& block)
{
    BlockTimingEntry entry;
    entry.startClock = block.blockStartClock;
    entry.endClock = sampleClock;
    entry.valid = block.timingValid;
    entry.ppq = block.ppq;
    entry.samplesPerBeat = block.samplesPerBeat;
    entry.placement = currentPassTiming(block, lastRestartCount);

    if (timingCount > 0)
    {
        auto& newest = timingSlot((timingHead + timingCount - 1) % timingCapacity());
        bool extend = false;
        if (newest.endClock == entry.startClock)
        {
            if (!newest.valid && !entry.valid)
            {
                extend = true;
            }
            else if (newest.valid && entry.valid && block.continuing && !block.wrap &&
                     newest.samplesPerBeat == entry.samplesPerBeat &&
                     samePlacementButTolerance(newest.placement, entry.placement))
            {
                // An entry must not grow over the loop end: examineLaterEntries can only learn
                // what happened there from a separate, later entry.
                const bool crossesLoopEnd =
                    entry.placement.looping && newest.ppq < entry.placement.loopEnd &&
                    block.ppq + block.blockBeats > entry.placement.loopEnd - block.tolerance;
                // Where the stored entry expects this block: from ppq 4, 480 samples later at
                // 24000 per beat, that is 4.02.
                const double carried =
                    newest.ppq +
                    static_cast<double>(entry.startClock - newest.startClock) / newest.samplesPerBeat;
                extend = !crossesLoopEnd && std::abs(carried - entry.ppq) <= carriedPositionTolerance;
            }
        }
        if (extend)
        {
            newest.endClock = entry.endClock;
            newest.placement.tolerance = entry.placement.tolerance;
            return;
        }
    }

    // The oldest entry makes room, and the flag tells findTimingEntry that older samples did have
    // timing once.
    if (timingCount == timingCapacity())
    {
        timingHead = (timingHead + 1) % timingCapacity();
        --timingCount;
        timingOverflowed = true;
    }
    timingSlot((timingHead + timingCount) % timingCapacity()) = entry;
    ++timingCount;
}

void MidiInputRecorder::appendStepHistory(const SegmentTiming& block)
{
    const double bps = block.beatsPerStep;
    if (!block.timingValid || !(std::abs(block.ppq / bps) < maxHistoryPositionSteps))
        return;

    // The steps the block touches: from 0.9 to 1.1 with steps of 0.25 these are 3 and 4. Of a
    // longer run only the newest maxHistoryStepsPerBlock are kept.
    const auto last = static_cast<std::int64_t>(std::ceil((block.ppq + block.blockBeats) / bps)) - 1;
    const auto first = std::max(static_cast<std::int64_t>(std::floor(block.ppq / bps)),
                                last - (maxHistoryStepsPerBlock - 1));
    for (auto count = first; count <= last; ++count)
    {
        if (historyCount > 0)
        {
            // A step that spans several blocks is stored once, with the index it had when it was
            // first rendered.
            const auto& newest = ringsSeen->stepHistory[static_cast<size_t>((historyHead + historyCount - 1) %
                                                                            stepHistoryCapacity)];
            if (newest.pass == pass && newest.stepCount == count &&
                sameBeatsPerStep(newest.beatsPerStep, bps))
                continue;
        }
        if (historyCount == stepHistoryCapacity)
        {
            historyHead = (historyHead + 1) % stepHistoryCapacity;
            --historyCount;
        }
        ringsSeen->stepHistory[static_cast<size_t>((historyHead + historyCount) % stepHistoryCapacity)] = {
            pass, static_cast<int>(block.timeline->stepIndexAt(count)), count, bps};
        ++historyCount;
    }
}

const MidiInputRecorder::BlockTimingEntry& MidiInputRecorder::timingAt(int logicalIndex) const
{
    // Logical index 0 is the oldest entry, wherever it lies in the ring.
    return timingSlot((timingHead + logicalIndex) % timingCapacity());
}

int MidiInputRecorder::findTimingEntry(std::int64_t clock) const
{
    // Entries follow each other in clock order, so the newest one that started by the clock is found
    // by bisection.
    int low = 0;
    int high = timingCount;
    while (low < high)
    {
        const int middle = (low + high) / 2;
        if (timingAt(middle).startClock <= clock)
            low = middle + 1;
        else
            high = middle;
    }
    // low is now the number of entries started by the clock, so low - 1 is the newest of them; a
    // clock at or past its end has no timing.
    if (low > 0)
        return clock < timingAt(low - 1).endClock ? low - 1 : -1;

    // The clock is older than all kept entries. If some were pushed out, the oldest valid one
    // stands in for them.
    if (timingOverflowed)
        for (int index = 0; index < timingCount; ++index)
            if (timingAt(index).valid)
                return index;
    return -1;
}

const MidiInputRecorder::StepHistoryEntry*
MidiInputRecorder::findStepHistory(int wantedPass, std::int64_t stepCount, double beatsPerStep) const
{
    if (ringsSeen == nullptr)
        return nullptr;
    // Searching from the newest entry back makes the latest rendering win if a step was stored
    // twice in a pass.
    for (int index = historyCount - 1; index >= 0; --index)
    {
        const auto& entry =
            ringsSeen->stepHistory[static_cast<size_t>((historyHead + index) % stepHistoryCapacity)];
        if (entry.pass == wantedPass && entry.stepCount == stepCount &&
            sameBeatsPerStep(entry.beatsPerStep, beatsPerStep))
            return &entry;
    }
    return nullptr;
}

} // namespace velkora
