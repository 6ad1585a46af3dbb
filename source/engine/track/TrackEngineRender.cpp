/*
 * Renders one track for one block segment. The transport position and modulation become a step
 * timeline, a modulated copy of the pinned pattern and a list of step events, which drive either
 * the sample voice or the hosted child. The child's render is bracketed by prepareChildBlock,
 * which decides what lock state to send, and finishChildBlock, which remembers what was sent. Both
 * paths run the cut filters and end in finishBlock. Much of the state carries over from the
 * previous block, so blocks must be rendered one after another and in order.
 */
#include "engine/sequencing/StepCountAtOffset.h"
#include "engine/sequencing/StepEventGenerator.h"
#include "engine/sequencing/StepWindowContext.h"
#include "engine/steps/StepIndex.h"
#include "engine/timing/TimingTables.h"
#include "engine/track/TrackEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velkora
{

// What renderBlock works out once and hands to either path. It holds references and pointers to
// renderBlock's arguments and to a pinned asset, so it must not outlive that call.
struct TrackEngine::RenderBlock
{
    RenderBlock(const BlockSegment& blockSegment, const ModulationAccumulator& blockModulation) noexcept
        : segment(blockSegment), modulation(blockModulation)
    {
    }

    const BlockSegment& segment;
    const ModulationAccumulator& modulation;
    const juce::Optional<juce::AudioPlayHead::PositionInfo>* position = nullptr;
    // The lock ramp the block was given and the eight MOD values.
    int rampMicroseconds = 10000;
    const std::array<float, modulationSourceCount>* modSources = nullptr;
    double samplesPerBeat = 1.0;
    double beatsPerStep = 0.25;
    bool playing = false;
    // Plays on from a playing block without a restart or a step-speed change.
    bool continuing = false;
    // Plays on from a playing block at another step speed.
    bool speedRestart = false;
    // The child (or the sample voice's asset) missed the previous block.
    bool missed = false;
    // The enabled steps less those the recorder suppresses in this block; the pattern copy keeps
    // its own full mask.
    StepMask blockMask;
    const SampleAsset* asset = nullptr;
    std::uint64_t sampleSerial = 0;
};

namespace
{

constexpr std::uint8_t allNotesOffController = 123;
// Limits on the host MIDI passed to the child in one block. They must fit the room reserved for
// childMidi, or adding events would allocate while rendering.
constexpr int maxHostMidiEvents = 4096;
constexpr std::size_t maxHostMidiBytes = 131072;

std::int32_t modulatedInt(std::int32_t value, const ModulationAccumulator& modulation,
                          ModulationDestination destination, std::int32_t min, std::int32_t max) noexcept
{
    return applyBipolarModulationInt(value, modulation.amountFor(destination), min, max,
                                     modulationDestinationFullScale(destination));
}

// A step's values as the sample voice takes them: the step's override where it has one, else the
// track's value, which the block has modulated (or which is modulated here when the voice takes it in
// another unit than the pattern stores).
struct SampleStepValues
{
    // 60 plays the sample untransposed: the voice receives note - 60, so 72 means 12 semitones up.
    int note = 60;
    float startPercent = 0.0f;
    float lengthPercent = 100.0f;
    float fadeInPercent = 0.0f;
    float fadeOutPercent = 0.0f;
    SamplePlaybackMode mode = SamplePlaybackMode::oneShot;
    std::int32_t lengthSync = -1;
    // Negative means that the start is not synced and startPercent applies.
    double startSyncSeconds = -1.0;
    float gain = 1.0f; // the step's velocity as a gain
};

SampleStepValues sampleStepValues(const StepPatternSnapshot& pattern, const ModulationAccumulator& modulation,
                                  int step, double bpm) noexcept
{
    const auto& overrides = pattern.overrides;
    // Clamped so that a step outside the pattern still indexes the arrays within bounds.
    const auto at = static_cast<std::size_t>(std::clamp(step, 0, stepsPerPattern - 1));
    SampleStepValues values;

    values.note =
        std::clamp<int>(overrides.note.contains(step) ? pattern.steps.note[at] : pattern.note, 0, 127);

    const auto start = overrides.start.contains(step)
                           ? static_cast<std::int32_t>(pattern.steps.start[at])
                           : modulatedInt(static_cast<std::int32_t>(pattern.start), modulation,
                                          ModulationDestination::START, 0, 1000000);
    // Stored in ten-thousandths of a percent: 250000 becomes 25 percent.
    values.startPercent = static_cast<float>(start) / 10000.0f;

    // Length and its sub-step join into one fine value: 5000 and 50 give 500050, which is 50.005
    // percent. The track length is not modulated here because renderBlock has already done it.
    const auto fineLength =
        overrides.length.contains(step)
            ? static_cast<double>(pattern.steps.length[at]) * 100.0 + pattern.steps.lengthSub[at]
            : static_cast<double>(pattern.length) * 100.0 + pattern.lengthSub;
    values.lengthPercent = static_cast<float>(fineLength / 10000.0);

    // Fades are stored in hundredths of a percent, so 2500 becomes 25. The track values are
    // modulated here on the way out, which leaves blockPattern itself untouched.
    const auto fadeIn =
        overrides.fadeIn.contains(step)
            ? static_cast<std::int32_t>(pattern.steps.fadeIn[at])
            : modulatedInt(pattern.fadeIn, modulation, ModulationDestination::FADEIN, 0, 10000);
    const auto fadeOut =
        overrides.fadeOut.contains(step)
            ? static_cast<std::int32_t>(pattern.steps.fadeOut[at])
            : modulatedInt(pattern.fadeOut, modulation, ModulationDestination::FADEOUT, 0, 10000);
    values.fadeInPercent = static_cast<float>(fadeIn) / 100.0f;
    values.fadeOutPercent = static_cast<float>(fadeOut) / 100.0f;

    values.mode = static_cast<SamplePlaybackMode>(overrides.mode.contains(step) ? pattern.steps.mode[at]
                                                                                : pattern.mode);

    // renderBlock modulates the synced length for instruments only, so a sample track's is
    // modulated here.
    values.lengthSync = overrides.length.contains(step)
                            ? pattern.steps.lengthSync[at]
                            : modulateLengthPresetIndex(pattern.lengthSync,
                                                        modulation.amountFor(ModulationDestination::LENGTH));

    const auto startSync =
        overrides.start.contains(step)
            ? pattern.steps.startSync[at]
            : modulateStartSyncIndex(pattern.startSync, modulation.amountFor(ModulationDestination::START));
    // Index 0 is a synced start at zero, and higher indices are one above the length presets: 3
    // reads preset 2. A negative index passes -1 on.
    values.startSyncSeconds =
        startSync < 0 ? -1.0 : (startSync == 0 ? 0.0 : lengthPresetSeconds(startSync - 1, bpm));

    const auto velocity = overrides.velocity.contains(step) ? pattern.steps.velocity[at] : pattern.velocity;
    values.gain = static_cast<float>(velocity) / 127.0f;
    return values;
}

bool isLooping(SamplePlaybackMode mode) noexcept
{
    return mode == SamplePlaybackMode::loopForward || mode == SamplePlaybackMode::loopPingPong;
}

// Builds a controller message for a zero-based channel: index 0 gives status 0xb0 (channel 1) and
// index 9 gives 0xb9 (channel 10).
void addAllNotesOff(juce::MidiBuffer& midi, int offset, int channelIndex = 0)
{
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(0xb0 | (channelIndex & 0x0f)),
                                  allNotesOffController, 0};
    midi.addEvent(bytes, 3, offset);
}

} // namespace

// Glides one cut filter toward its target in log frequency and filters samples [from, to) of every
// channel, except while the filter rests at its bypass frequency. Only a filter that works on the samples
// marks the buffer as written, so a silent track that no filter rings stays marked clear.
void TrackEngine::processCutRun(CutFilterState& cut, std::uint32_t target, std::uint32_t bypassHz,
                                double glide, juce::AudioBuffer<float>& output, int channelCount, int from,
                                int to)
{
    float* const* channels = nullptr;
    // A new target restarts the glide from the present cutoff, even halfway through an earlier
    // glide, so the frequency does not jump.
    if (target != cut.targetCutoff)
    {
        cut.targetCutoff = target;
        cut.settled = 0;
    }
    for (int i = from; i < to; ++i)
    {
        if (cut.settled == 0)
        {
            const auto goal = static_cast<double>(target);
            // Each sample covers the share 1 - glide of the remaining log distance. With a share
            // of one half, a cutoff of 100 on its way to 400 would move to 200.
            cut.smoothedCutoff *= std::exp(std::log(goal / cut.smoothedCutoff) * (1.0 - glide));
            // The glide only approaches its goal, so it snaps once within 0.05 Hz. After that the
            // cutoff is no longer recomputed for each sample.
            if (std::abs(cut.smoothedCutoff - goal) <= 0.05)
            {
                cut.smoothedCutoff = goal;
                cut.settled = 1;
            }
            cut.filter.setCutoff(cut.smoothedCutoff);
        }
        // Both conditions matter: a filter still gliding to its bypass frequency must keep working
        // until it arrives, or it would drop out audibly. The rest of the run has the same target
        // and can be skipped.
        if (cut.settled != 0 && target == bypassHz)
        {
            cut.active = 0;
            return;
        }
        // Fetching write pointers is what removes the buffer's clear mark, so it waits until a
        // sample really gets filtered.
        if (channels == nullptr)
            channels = output.getArrayOfWritePointers();
        if (cut.active == 0)
        {
            // Primed on the sample it starts with, so switching the filter in does not click.
            cut.active = 1;
            // Set again because the glide branch above is skipped for a settled filter, which may
            // still need its cutoff when it is switched in.
            cut.filter.setCutoff(cut.smoothedCutoff);
            for (int c = 0; c < channelCount; ++c)
                cut.filter.resetChannel(c, channels[c][i]);
        }
        for (int c = 0; c < channelCount; ++c)
            channels[c][i] = cut.filter.processSample(c, channels[c][i]);
    }
}

// The block's pattern is the pinned one. A slot holds what the counter that names it was published
// with for as long as it stays current, and the counter never repeats: so when the counter is the one
// the last block copied at and still names the pinned slot, only the track values that the last block
// modulated need putting back, not the whole pattern.
void TrackEngine::copyPinnedPattern() noexcept
{
    const auto patternPin = patternSlots.pin();
    const auto published = patternSlots.publishCounter();
    // A publication between the pin and the counter read makes the counter name another slot. The
    // pinned pattern is then still good for this block but must not be matched to that counter.
    const bool pinnedIsCurrent = decltype(patternSlots)::slotOf(published) == patternPin.slot();
    auto& values = blockPatternTrackValues;
    // Each field that renderBlock modulates inside blockPattern must be restored here and saved
    // below. A field left out would drift: a note of 60 moved by +2 would play as 62, then 64,
    // then 66 in successive blocks.
    if (pinnedIsCurrent && blockPatternCopied != 0 && published == blockPatternCounter)
    {
        blockPattern.note = values.note;
        blockPattern.length = values.length;
        blockPattern.lengthSub = values.lengthSub;
        blockPattern.lengthSync = values.lengthSync;
        blockPattern.syncReferenceBeatsPerStep = values.syncReferenceBeatsPerStep;
        blockPattern.trackSyncCappedToStep = values.trackSyncCappedToStep;
        blockPattern.velocity = values.velocity;
        blockPattern.probability = values.probability;
        blockPattern.lowCut = values.lowCut;
        blockPattern.highCut = values.highCut;
        return;
    }
    blockPattern = *patternPin;
    // Saved straight after the copy, before renderBlock changes any of these values.
    values = {blockPattern.note,
              blockPattern.length,
              blockPattern.lengthSub,
              blockPattern.lengthSync,
              blockPattern.syncReferenceBeatsPerStep,
              blockPattern.trackSyncCappedToStep,
              blockPattern.velocity,
              blockPattern.probability,
              blockPattern.lowCut,
              blockPattern.highCut};
    blockPatternCounter = published;
    // A copy taken from a slot that was no longer current is not reusable, so the next block
    // copies the whole pattern again.
    blockPatternCopied = pinnedIsCurrent ? 1 : 0;
}

//==============================================================================
void TrackEngine::renderBlock(juce::AudioBuffer<float>& output, const juce::MidiBuffer& hostMidi,
                              const BlockSegment& segment,
                              const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                              int lockRampMicroseconds, const ModulationAccumulator& modulation,
                              const std::array<float, modulationSourceCount>& modSources)
{
    const juce::ScopedNoDenormals noDenormals;
    output.clear();
    // The exchange reads and clears the request in one go, so a request that arrives afterwards
    // stays set for the next block.
    if (eventsResetPending.exchange(0, std::memory_order_acq_rel) != 0)
        events.reset();

    const bool sampleTrackKind = isSampleTrack();
    RenderBlock block(segment, modulation);
    block.position = &position;
    block.rampMicroseconds = lockRampMicroseconds;
    block.modSources = &modSources;
    block.playing = segment.playing != 0;
    // At 48000 Hz and 120 BPM a beat is 24000 samples, and a step of 0.25 beats is 6000. While
    // stopped, or without a usable rate or tempo, 1.0 keeps later divisions away from zero.
    block.samplesPerBeat = block.playing && segment.sampleRate > 0.0 && segment.bpm > 0.0
                               ? segment.sampleRate * 60.0 / segment.bpm
                               : 1.0;

    const auto storedMode = playbackMode.load(std::memory_order_relaxed);
    // A stored value above 3 falls back to mode 0 instead of being cast to a mode that does not
    // exist.
    const auto mode = static_cast<PlaybackMode>(storedMode <= 3 ? storedMode : 0);
    const auto seed = randomSeed.load(std::memory_order_relaxed);

    const auto storedSpeed = static_cast<StepSpeed>(stepSpeed.load(std::memory_order_relaxed));
    const auto speed = modulateStepSpeed(storedSpeed, modulation.amountFor(ModulationDestination::SPEED));
    block.beatsPerStep = stepSpeedInfo(speed).beats;

    // The modulated length never reaches past the page the pattern length ends on.
    const int storedLength =
        std::clamp<int>(patternLength.load(std::memory_order_relaxed), 1, stepsPerPattern);
    const int length = std::clamp<int>(modulatedInt(storedLength, modulation, ModulationDestination::TRLENGTH,
                                                    1, pageAlignedStepCount(storedLength)),
                                       1, stepsPerPattern);

    const auto speedIndex = static_cast<std::uint8_t>(speed);
    // Compares the modulated speed, so modulation alone can cause a restart. The comparison must
    // come before lastSpeedIndex is overwritten on the next line.
    const bool speedRestart = block.playing && previousBlockPlaying != 0 && speedIndex != lastSpeedIndex;
    lastSpeedIndex = speedIndex;
    block.speedRestart = speedRestart;
    // While this holds, the lock cursor and the filter step carry over from the previous block.
    // Otherwise both are worked out afresh from the position.
    block.continuing =
        block.playing && segment.startedHere == 0 && previousBlockPlaying != 0 && !speedRestart;

    const auto firstStepCount = stepCountAtOffset(segment.ppq, block.samplesPerBeat, block.beatsPerStep, 0);
    const OrderTimeline& stepsTimeline = order.beginBlock(
        block.continuing, OrderSetting{mode, static_cast<std::uint16_t>(length), seed}, firstStepCount,
        segment.ppq, block.samplesPerBeat, block.beatsPerStep, segment.numSamples);

    if (block.playing)
    {
        playingSeen.store(1, std::memory_order_relaxed);
        displayStep.store(stepIndexAtBeat(segment.ppq, block.beatsPerStep, stepsTimeline),
                          std::memory_order_relaxed);
    }
    else
    {
        displayStep.store(-1, std::memory_order_relaxed);
    }

    recorder.recordMidiInput(hostMidi, segment, position, block.beatsPerStep, stepsTimeline,
                             {sampleTrackKind, renderResetCount.load(std::memory_order_relaxed),
                              outputDelaySamples.load(std::memory_order_relaxed),
                              nonRealtime.load(std::memory_order_relaxed) != 0});

    const auto installs = childInstallCount.load(std::memory_order_relaxed);
    // Events and remembered lock state belong to the previous child. Clearing locksApplied makes
    // prepareChildBlock treat the locks as dirty, so the new child receives them in full.
    if (installs != childInstallCountSeen)
    {
        events.reset();
        childInstallCountSeen = installs;
        locksApplied = 0;
        modSourcesRemembered = 0;
    }

    copyPinnedPattern();
    // A separate copy, because copyPinnedPattern's short path does not restore enabledSteps;
    // suppressing steps in the pattern itself would last into later blocks.
    block.blockMask = blockPattern.enabledSteps;
    recorder.suppressRecordedSteps(block.blockMask, segment, block.beatsPerStep, stepsTimeline);

    // The track values move by the block's modulation; step overrides play as they are.
    blockPattern.note = modulatedInt(blockPattern.note, modulation, ModulationDestination::NOTE, 0, 127);
    // A length above 10000 is left unmodulated. Otherwise the value is joined for the calculation
    // and split again: 5000 and 25 become 500025, and the result divides back into hundreds and
    // remainder.
    if (blockPattern.length <= 10000)
    {
        const auto fine = applyLengthModulation(
            static_cast<std::int32_t>(blockPattern.length * 100 + blockPattern.lengthSub),
            modulation.amountFor(ModulationDestination::LENGTH));
        blockPattern.length = static_cast<std::uint32_t>(fine / 100);
        blockPattern.lengthSub = static_cast<std::uint8_t>(fine % 100);
    }
    // Sample tracks modulate their synced length in sampleStepValues instead. The reference here
    // is the stored speed, so modulating SPEED does not change which syncs count as longer than a
    // step.
    if (!sampleTrackKind)
    {
        blockPattern.syncReferenceBeatsPerStep = stepSpeedInfo(storedSpeed).beats;
        // Only a sync no longer than one step follows the LENGTH modulation (and is capped to the step).
        if (blockPattern.lengthSync == -1 ||
            instrumentLengthBeats(blockPattern.lengthSync) <= blockPattern.syncReferenceBeatsPerStep + 1e-9)
        {
            blockPattern.lengthSync = modulateInstrumentLengthIndex(
                blockPattern.lengthSync, modulation.amountFor(ModulationDestination::LENGTH));
            blockPattern.trackSyncCappedToStep = 1;
        }
    }
    // The minimum is 1 because a MIDI note-on with velocity 0 means note-off.
    blockPattern.velocity = static_cast<std::uint8_t>(
        modulatedInt(blockPattern.velocity, modulation, ModulationDestination::VELOCITY, 1, 127));
    blockPattern.probability = static_cast<std::uint8_t>(
        modulatedInt(blockPattern.probability, modulation, ModulationDestination::PROBABILITY, 0, 100));
    for (auto [cut, destination] : {std::pair{&blockPattern.lowCut, ModulationDestination::LOWCUT},
                                    std::pair{&blockPattern.highCut, ModulationDestination::HIGHCUT}})
        *cut = static_cast<std::uint16_t>(applyLogBipolarModulationInt(
            *cut, modulation.amountFor(destination), 20, 20000, modulationDestinationFullScale(destination)));

    // Mode 2 is accepted for instruments only; on a sample track it plays as retrig, like an
    // unknown value.
    const auto storedNoteMode = notePlaybackMode.load(std::memory_order_relaxed);
    const auto noteMode = (storedNoteMode <= 1 || (storedNoteMode == 2 && !sampleTrackKind))
                              ? static_cast<NotePlaybackMode>(storedNoteMode)
                              : NotePlaybackMode::retrig;

    // Taking the flag clears it. An empty segment leaves it set, so the news of a missed block
    // waits for a block that has samples.
    const auto takeMissed = [&] { return segment.numSamples > 0 && childMissedBlock.exchange(0) != 0; };

    if (sampleTrackKind)
    {
        // Pinned until the block ends: the voice reads the asset's audio while it renders.
        const auto samplePin = sampleAssetSlots.pin();
        block.asset = samplePin->asset.get();
        block.sampleSerial = samplePin->serial;
        block.missed = takeMissed();

        // The voice's position belongs to the old audio, or has fallen behind the transport after
        // a miss. It fades out, and clearing voiceStep keeps renderSamplePath from retargeting it
        // to the new asset.
        if (block.sampleSerial != voiceSampleSerial.load(std::memory_order_relaxed) || block.missed)
        {
            voice.release();
            voiceStep = -1;
            voiceNoteHeld = 0;
            events.reset();
            voiceSampleSerial.store(block.sampleSerial, std::memory_order_relaxed);
        }
        if (voice.isActive() && voiceStep >= 0 && block.playing && segment.startedHere == 0)
        {
            const auto sounding = sampleStepValues(blockPattern, modulation, voiceStep, segment.bpm);
            // A looping step keeps sounding; later ties compare against the note it plays now.
            if (isLooping(sounding.mode))
                events.retuneSoundingNote(sounding.note);
        }

        generateStepEvents(events, segment, block.beatsPerStep, block.blockMask, blockPattern, stepsTimeline,
                           noteMode, 0, true);
        renderSamplePath(output, block);
        return;
    }

    generateStepEvents(events, segment, block.beatsPerStep, block.blockMask, blockPattern, stepsTimeline,
                       noteMode, 0, false);
    block.missed = takeMissed();
    renderInstrumentPath(output, hostMidi, block);
}

//==============================================================================
void TrackEngine::renderSamplePath(juce::AudioBuffer<float>& output, const RenderBlock& block)
{
    const auto& segment = block.segment;
    const int numSamples = std::max(segment.numSamples, 0);
    const bool overflowed = events.overflow;
    // An overflowed list may lack note ends, so none of its events are played; the voice is
    // released and just its tail is rendered.
    if (overflowed)
    {
        voice.release();
        voiceStep = -1;
        voiceNoteHeld = 0;
    }

    const int gateEnd = block.playing ? soundingNoteEndOffset(events, segment, block.blockMask, blockPattern,
                                                              order.working, voice.rampLength())
                                      : SampleVoice::noGateEnd;
    // A one-shot ignores the note's end; the other modes stop with the gate. Evaluated anew at
    // each use because an event can change the voice's mode during the block.
    const auto gated = [&] { return block.playing && voice.getMode() != SamplePlaybackMode::oneShot; };

    if (block.asset == nullptr || overflowed)
    {
        voice.renderRelease(output, 0, numSamples);
    }
    else
    {
        const auto* asset = block.asset;
        const double bpm = segment.bpm;

        // A note still sounding from earlier blocks follows its step's current values.
        if (voice.isActive() && voiceStep >= 0)
        {
            const auto values = sampleStepValues(blockPattern, block.modulation, voiceStep, bpm);
            // Elapsed time is derived from the song position: two beats at 120 BPM are 1.0 second.
            // It stops at 0 if the position has moved back before the start, and is -1 when no
            // valid time is known.
            const bool timed = voiceStartPpqValid != 0 && segment.ppqValid != 0 &&
                               std::isfinite(segment.ppq) && std::isfinite(bpm) && bpm > 0.0;
            const double elapsed = timed ? std::max(segment.ppq - voiceStartPpq, 0.0) * 60.0 / bpm : -1.0;
            voice.retarget(asset, values.startPercent, values.lengthPercent, values.mode,
                           lengthPresetSeconds(values.lengthSync, bpm), elapsed,
                           lengthPresetBeats(values.lengthSync), {values.note - 60, true},
                           values.startSyncSeconds);
            voice.setGain(values.gain);
            voice.setFades(values.fadeInPercent, values.fadeOutPercent);
            // The note may have ended while the voice played as a one-shot. If its step has since
            // changed to a gated mode, no further note end will come, so it is released here.
            if (gated() && voiceNoteHeld == 0)
                voice.release();
        }

        int from = 0;
        for (std::size_t e = 0; e < events.count; ++e)
        {
            const auto& event = events.events[e];
            // Clamping to the end of the previous stretch keeps the render moving forward; events
            // at the same offset simply get an empty stretch between them.
            const int to = std::clamp(event.sampleOffset, from, numSamples);
            // The voice learns where the gate ends before it renders up to that point, while it
            // can still shape the samples leading there.
            const bool endsGate = gated() && event.kind == StepEventKind::noteEnd;
            voice.render(asset, output, from, to - from, endsGate ? to : SampleVoice::noGateEnd);
            from = to;

            switch (event.kind)
            {
            case StepEventKind::cut:
                // Forgetting the step, unlike a note end, stops later blocks from retargeting the
                // fading voice.
                voice.release();
                voiceStep = -1;
                voiceNoteHeld = 0;
                break;
            case StepEventKind::noteEnd:
                voiceNoteHeld = 0;
                // An end at the very first sample of a restarted segment does not reset the voice;
                // it just marks the note as no longer held.
                if (gated() && !(segment.startedHere != 0 && event.sampleOffset == 0))
                    voice.resetPlayback();
                break;
            case StepEventKind::noteStart:
            {
                voiceStep = event.step;
                voiceNoteHeld = 1;
                const bool timed = segment.ppqValid != 0 && std::isfinite(segment.ppq) &&
                                   std::isfinite(block.samplesPerBeat) && block.samplesPerBeat > 0.0;
                // The start is kept as a song position, so later blocks can find the elapsed time.
                // At position 4.0 with 24000 samples per beat, an offset of 12000 gives 4.5.
                voiceStartPpq = timed ? segment.ppq + event.sampleOffset / block.samplesPerBeat : 0.0;
                voiceStartPpqValid = timed ? 1 : 0;
                const auto values = sampleStepValues(blockPattern, block.modulation, event.step, bpm);
                voice.start(asset, values.startPercent, values.lengthPercent, values.note - 60,
                            static_cast<float>(event.velocity) / 127.0f, values.mode,
                            lengthPresetSeconds(values.lengthSync, bpm), lengthPresetBeats(values.lengthSync),
                            values.startSyncSeconds, values.fadeInPercent, values.fadeOutPercent);
                break;
            }
            }
        }
        // Renders the stretch after the last event. Its gate end was worked out from the events
        // and the timeline, since the note's end need not be an event in this block.
        voice.render(asset, output, from, numSamples - from, gated() ? gateEnd : SampleVoice::noGateEnd);
    }

    applyCutFilters(output, block, !block.continuing);

    // Reported as a fraction of the asset: frame 12000 of 48000 gives 0.25. -1 means that nothing
    // is playing.
    double playPosition = -1.0;
    if (block.asset != nullptr && voice.isActive() && block.asset->getNumFrames() > 0)
        playPosition = std::clamp(voice.getPosition() / block.asset->getNumFrames(), 0.0, 1.0);
    advancePlayPosition({block.sampleSerial, playPosition}, numSamples);

    // Reset last, because the gate end above was still read from this list.
    if (overflowed)
        events.reset();
    finishBlock(block);
}

//==============================================================================
void TrackEngine::renderInstrumentPath(juce::AudioBuffer<float>& output, const juce::MidiBuffer& hostMidi,
                                       const RenderBlock& block)
{
    const int numSamples = block.segment.numSamples;
    const int lastSample = std::max(numSamples - 1, 0);

    // Without a child no room was made for its MIDI, and nothing would hear it. The buffers are not
    // touched then, not even emptied: whatever installs a child may be making their room meanwhile.
    const bool feedsChild = childMidiRoom.load(std::memory_order_acquire) == ChildMidiRoom::ready;
    auto& blockChildMidi = feedsChild ? childMidi : noChildMidi;
    blockChildMidi.clear();
    // A note-off left over from earlier goes out at sample 0, ahead of this block's notes. Without
    // a child it is dropped, since the pending note is cleared either way.
    if (feedsChild && childNoteOffPending >= 0)
    {
        const auto note = static_cast<std::uint8_t>(std::clamp(childNoteOffPending, 0, 127));
        const std::uint8_t bytes[] = {0x80, note, 0};
        childMidi.addEvent(bytes, 3, 0);
    }
    childNoteOffPending = -1;
    if (!feedsChild)
    {
        if (events.overflow)
            events.reset();
    }
    // The sequencer's notes go to the child on channel 1.
    else if (events.overflow)
    {
        // An incomplete list could leave notes hanging, so all notes are ended instead of playing
        // part of it.
        addAllNotesOff(childMidi, 0);
        events.reset();
    }
    else
    {
        const auto first = events.events.begin();
        const auto last = first + static_cast<std::ptrdiff_t>(events.count);
        const bool cutAtStart =
            std::any_of(first, last,
                        [](const StepEvent& event)
                        { return event.kind == StepEventKind::cut && event.sampleOffset == 0; });
        // Note-offs in a missed block never reached the child. All notes off goes in before the
        // block's own events, so a note starting at sample 0 follows it and still sounds; a cut at
        // sample 0 already does the same job.
        if (block.missed && !cutAtStart)
            addAllNotesOff(childMidi, 0);

        for (auto it = first; it != last; ++it)
        {
            // Clamped to 0..127 because a MIDI data byte must keep its top bit clear.
            const auto note = static_cast<std::uint8_t>(std::clamp(it->note, 0, 127));
            switch (it->kind)
            {
            case StepEventKind::noteStart:
            {
                const std::uint8_t bytes[] = {0x90, note, it->velocity};
                childMidi.addEvent(bytes, 3, it->sampleOffset);
                break;
            }
            case StepEventKind::noteEnd:
            {
                const std::uint8_t bytes[] = {0x80, note, 0};
                childMidi.addEvent(bytes, 3, it->sampleOffset);
                break;
            }
            case StepEventKind::cut:
                addAllNotesOff(childMidi, it->sampleOffset);
                break;
            }
        }
    }

    // The host's MIDI follows, bounded so that the reserved buffer never has to grow.
    int hostEvents = 0;
    std::size_t hostBytes = 0;
    for (const auto metadata : hostMidi)
    {
        if (!feedsChild)
            break;
        const auto size = static_cast<std::size_t>(std::max(metadata.numBytes, 0));
        // Tested before adding: 4096 events pass, and the next one ends the loop with its
        // remainder dropped.
        if (hostEvents + 1 > maxHostMidiEvents || hostBytes + size > maxHostMidiBytes)
        {
            // Host MIDI keeps its channel, so a note-off dropped here may belong to any of them.
            for (int channelIndex = 0; channelIndex < 16; ++channelIndex)
                addAllNotesOff(childMidi, lastSample, channelIndex);
            break;
        }
        // Positions outside the block are moved to its nearest end. For an empty block lastSample
        // is 0, so the bounds stay in order.
        childMidi.addEvent(metadata.data, metadata.numBytes,
                           std::clamp(metadata.samplePosition, 0, lastSample));
        ++hostEvents;
        hostBytes += size;
    }

    ChildRenderContext context(*this, block.segment, *block.position, childFade);
    StepMask lockMask;
    // Acquires the binding slot that finishChildBlock gives back, so no return may be placed
    // between the two calls.
    prepareChildBlock(context, block, lockMask);

    runtime.publishHostPosition(*block.position);
    const bool rendered = childBlockRenderer(runtime, output, blockChildMidi, &context, &renderChildCallback);
    // Without a rendered block there is nothing to filter, and filterStep keeps its old value;
    // finishChildBlock still runs to record the miss.
    if (rendered)
        applyCutFilters(output, block, !block.continuing);
    finishChildBlock(context, block, lockMask, rendered);
}

// Takes the arguments childBlockRenderer is called with and passes them to the runtime unchanged.
bool TrackEngine::renderThroughRuntime(HostedPluginRuntime& runtime, juce::AudioBuffer<float>& output,
                                       juce::MidiBuffer& childMidi, void* userData,
                                       HostedPluginRuntime::RenderChildCallback callback)
{
    return runtime.renderBlock(output, childMidi, userData, callback);
}

// Decides, before the child renders, how much of the lock state the block must send: everything after a
// change (a new binding, a write into the child, moved MOD sources, a restart), else only what changes
// at the block's step starts. Pins the binding slot until finishChildBlock.
void TrackEngine::prepareChildBlock(ChildRenderContext& context, const RenderBlock& block, StepMask& lockMask)
{
    const auto& segment = block.segment;
    const bool playing = block.playing;
    const bool startedHere = segment.startedHere != 0;
    const double ppq = segment.ppq;

    context.bindingSlot = hostedParameterBindings.slots().acquire();
    const auto& slot = hostedParameterBindings.slots().read(context.bindingSlot);
    // Read before the child renders. A write into the child during the block then leaves an older
    // epoch remembered, and the next block sends the locks again.
    const auto epoch = renderStateEpoch.load();

    // A new ramp time counts only from a stop or a restart on: a dip must not change length halfway.
    std::int32_t rampUs = block.rampMicroseconds;
    if (playing && !startedHere && childRenderedWhilePlaying != 0)
        rampUs = lastRampMicroseconds;

    // Steps that hold locks count even when they are not enabled. finishChildBlock must move the
    // cursor with this same mask.
    lockMask = block.blockMask | slot.lockedSteps;
    std::int32_t captureStep = -1;
    // No capture is honoured while a lock edit runs. The step sits in the low 32 bits of the
    // capture state, where all ones read as -1.
    if (lockEditInProgress.load() == 0)
        captureStep = static_cast<std::int32_t>(static_cast<std::uint32_t>(runtime.getParameterCaptureState()));
    if (captureStep < 0 || captureStep >= stepsPerPattern)
        captureStep = -1;

    // The cursor names the last masked step that started. It carries over in a continuing block,
    // is searched back from the position after a restart, and stays at its default while stopped.
    LockCursor cursor;
    if (block.continuing)
        cursor = lockCursor;
    else if (playing)
        cursor.lastLockStep = previousMaskedStepIndex(
            stepCountAtOffset(ppq, block.samplesPerBeat, block.beatsPerStep, 0), lockMask, order.working, -1);

    const auto& modSources = *block.modSources;
    context.windows = makeStepWindowContext(order.working, lockMask, slot.lockEntries, slot.binding.entries,
                                            captureStep, cursor, modSources);
    std::int32_t rampSamples = 0;
    if (playing)
    {
        // A ramp of 10000 microseconds at 48000 Hz is 480 samples. The clamp keeps the result
        // within 32 bits.
        const double samples = std::round(static_cast<double>(rampUs) * sampleRate / 1000000.0);
        rampSamples = std::isfinite(samples) ? static_cast<std::int32_t>(std::clamp(samples, -1.0e9, 1.0e9)) : 0;
    }
    const auto blockStart =
        playing ? activeStepAtOffset(ppq, block.samplesPerBeat, block.beatsPerStep, 0, context.windows)
                : ActiveStep{};
    const std::int32_t lookAheadStep = playing ? blockStart.index : -1;

    // Looks just at the sources the binding uses: a mask of binary 101 compares sources 0 and 2.
    // With nothing remembered, using any source counts as a change.
    bool sourcesChanged = false;
    if (modSourcesRemembered == 0)
        sourcesChanged = slot.modulationSourceMask != 0;
    else
        for (std::size_t source = 0; source < modSources.size(); ++source)
            if ((slot.modulationSourceMask & (1u << source)) != 0 &&
                modSources[source] != rememberedModSources[source])
                sourcesChanged = true;
    const bool bindingChanged = slot.serial != lastBindingSerial;
    const bool epochChanged = epoch != lastRenderStateEpoch;
    const bool anyChange = bindingChanged || epochChanged || sourcesChanged;
    const bool locksDirty = locksApplied == 0 || anyChange;

    if (playing)
    {
        // The full set is skipped only if the child rendered the previous playing block and
        // nothing that decides its values has moved, including the ramp time and the step at the
        // block's start.
        const bool unchanged = childRenderedWhilePlaying != 0 && !startedHere && !block.speedRestart &&
                               !anyChange && rampUs == lastRampMicroseconds &&
                               lookAheadStep == lastLookAheadStep && locksApplied != 0;
        context.applyAllLocks = unchanged ? 0 : 1;
        context.stopped = 0;
    }
    else
    {
        context.applyAllLocks = 0;
        // The first block after a stop sets context.stopped. Once such a block has rendered, later
        // ones are settled until a binding, epoch or source changes.
        const bool settled = childRenderedWhilePlaying == 0 && !anyChange && locksApplied != 0;
        context.stopped = settled ? 0 : 1;
    }

    // The fade that carries a change of step speed: the output goes down before the values jump and
    // comes back up over 1 ms.
    auto& fade = childFade;
    if (playing && !startedHere && !slot.lockEntries.empty())
    {
        if (block.speedRestart)
        {
            // One millisecond, or 48 samples at 48000 Hz, but at least one sample so the rise
            // never has zero length.
            const auto rise =
                static_cast<std::int32_t>(std::max<long long>(std::llround(sampleRate * 0.001), 1));
            const bool running = fade.active != 0 && fade.closing == 0;
            const bool restartWanted = fade.restart != 0;
            const bool hasNext = blockStart.nextStart != std::numeric_limits<std::int64_t>::max();
            const bool countsAgree = slot.lockEntries.size() == slot.binding.entries.size();
            // The sizes are checked before the comparison because lock entries and binding entries
            // are handed over as matching lists. A fade still under way counts as a change without
            // comparing.
            const bool change = rampSamples > 0 &&
                                (running || (countsAgree && lockEntriesDifferBetweenSteps(
                                                                context.windows, lastLookAheadStep, lookAheadStep)));
            // The next step start comes within one ramp, so there is no room for a full ramp
            // before it.
            const bool near = rampSamples > 0 && hasNext && blockStart.nextStart < rampSamples;
            // Cleared only after the old fade's state has been read into the locals above.
            fade = ChildFade{};
            if (change || near)
            {
                // The way down shortens with the present level: a gain of 0.5 and a ramp of 480
                // samples give 240. It also ends no later than the next step start.
                std::int64_t down = std::llround(static_cast<double>(lastOutputGain) * rampSamples);
                if (hasNext)
                    down = std::min(down, blockStart.nextStart);
                down = std::max<std::int64_t>(down, 0);
                fade.active = 1;
                fade.restart = locksDirty || restartWanted ? 1 : 0;
                fade.downLength = down;
                fade.downRamp = static_cast<std::int32_t>(down);
                fade.upLength = rise;
                fade.startGain = lastOutputGain;
            }
            else if (lastOutputGain < 1.0f)
            {
                // No values change: only a dip still under way rises back to full level.
                fade.active = 1;
                fade.closing = 1;
                fade.upLength = rise;
                fade.startGain = lastOutputGain;
                fade.floorGain = lastOutputGain;
            }
        }
        else if (fade.active != 0 && fade.closing == 0)
        {
            // A change that arrives while the fade is open is remembered in it, even if the
            // following blocks bring no further change.
            fade.restart = fade.restart != 0 || locksDirty ? 1 : 0;
        }
    }
    else
    {
        // A stop, a restart of the segment or a binding without locks leaves nothing for the fade
        // to cover.
        fade = ChildFade{};
    }

    context.samplesPerBeat = block.samplesPerBeat;
    context.beatsPerStep = block.beatsPerStep;
    context.locksDirty = locksDirty ? 1 : 0;
    context.captureStep = captureStep;
    context.lastLookAheadStep = lastLookAheadStep;
    // While stopped, the last step is passed through unchanged, so finishChildBlock does not
    // overwrite it with -1.
    context.lookAheadStep = playing ? lookAheadStep : lastLookAheadStep;
    context.rampSamples = rampSamples;
    // finishChildBlock remembers this block's values only if this is still 1 after the render.
    context.fedOk = 1;
    context.epoch = epoch;
    context.rampMicroseconds = rampUs;
    context.modSources = modSources;
    context.childLatency = 0;
}

// Remembers what the child now holds, moves the lock cursor over the block's step starts, and lets the
// pinned binding slot go.
void TrackEngine::finishChildBlock(ChildRenderContext& context, const RenderBlock& block,
                                   const StepMask& lockMask, bool rendered)
{
    const auto& segment = block.segment;
    const bool playing = block.playing;
    const int numSamples = std::max(segment.numSamples, 0);
    const auto& slot = hostedParameterBindings.slots().read(context.bindingSlot);

    // The remembered values describe what the child holds, so they advance only after a block that
    // rendered and was fed. Storing them otherwise would make the next block skip locks that never
    // arrived.
    if (rendered && context.fedOk != 0)
    {
        childRenderedWhilePlaying = playing ? 1 : 0;
        lastBindingSerial = slot.serial;
        lastRenderStateEpoch = context.epoch;
        lastLookAheadStep = context.lookAheadStep;
        lastRampMicroseconds = context.rampMicroseconds;
        rememberedModSources = context.modSources;
        locksApplied = 1;
        modSourcesRemembered = 1;
    }
    else
    {
        // Flags the miss for the next block, which then ends hanging notes. No miss is counted for
        // an empty block or a runtime without a render identity.
        if (!rendered && numSamples > 0 && runtime.getRenderIdentity() != 0)
            childMissedBlock.store(1);
        if (playing)
            childRenderedWhilePlaying = 0;
        // Forgetting both makes the next block send its locks again instead of relying on a child
        // in an unknown state.
        locksApplied = 0;
        modSourcesRemembered = 0;
        if (!rendered)
            childFade = ChildFade{};
    }

    // The lock cursor follows the starts of masked steps inside the block.
    auto cursor = context.windows.lastStep;
    const double ppq = segment.ppq;
    const double samplesPerBeat = block.samplesPerBeat;
    const double beatsPerStep = block.beatsPerStep;
    if (playing && !lockMask.isEmpty() && numSamples > 0)
    {
        // The range is rounded outward and trimmed in the loop. From 0.3 to 0.8 beats with steps
        // of 0.25 it covers counts 1 to 4, of which 2 and 3, at 0.5 and 0.75, really start inside.
        const double end = ppq + numSamples / samplesPerBeat;
        const double first = std::floor(ppq / beatsPerStep);
        const double last = std::ceil(end / beatsPerStep);
        // This is 2 to the power of 62, which leaves room for the conversion to 64 bits and for
        // the additions that follow.
        constexpr double limit = 4611686018427387904.0;
        if (std::isfinite(first) && std::isfinite(last) && std::abs(first) < limit && std::abs(last) < limit)
        {
            // A block never holds more step starts than samples.
            const auto firstCount = static_cast<std::int64_t>(first);
            const auto lastCount = std::min(static_cast<std::int64_t>(last),
                                            firstCount + static_cast<std::int64_t>(numSamples) + 2);
            for (auto k = firstCount; k <= lastCount; ++k)
            {
                const double start = static_cast<double>(k) * beatsPerStep;
                // The same tolerance at both ends gives a start on the border between two blocks
                // to the later one, so it is counted once.
                if (start < ppq - 1e-10 || start >= end - 1e-10)
                    continue;
                const auto step = static_cast<int>(order.working.stepIndexAt(k));
                if (!lockMask.contains(step))
                    continue;
                cursor.previousLockStep = cursor.lastLockStep;
                cursor.lastLockStep = step;
                cursor.lastLockStepCount = k;
                cursor.valid = 1;
            }
        }
        lockCursor = cursor;
    }
    else
    {
        // After a stop, an empty mask or an empty block, no step is known to have started last.
        lockCursor.lastLockStep = -1;
        lockCursor.previousLockStep = -1;
        lockCursor.valid = 0;
    }

    // The gain at the block's last sample is where a fade in the next block must begin, or the
    // level would jump. Without a ramp or a fade the output is at full level.
    if (playing && rendered && numSamples > 0 && (context.rampSamples > 0 || childFade.active != 0))
        lastOutputGain = childOutputGainAt(ppq, samplesPerBeat, beatsPerStep, numSamples - 1, context.childLatency,
                                           context.windows, context.rampSamples, sampleRate, childFade);
    else
        lastOutputGain = 1.0f;

    if (childFade.active != 0)
    {
        // A closing fade ends once its way down, its rise and the child's latency have passed: 240
        // + 48 + 0 is 288 samples. A fade that is not closing stays active however far its clock
        // has run.
        childFade.clock += numSamples;
        if (childFade.closing != 0 &&
            childFade.clock >= childFade.downLength + childFade.upLength + context.childLatency)
            childFade = ChildFade{};
    }

    finishBlock(block);
    // Released last, because slot refers into it until here.
    hostedParameterBindings.slots().release(context.bindingSlot);
}

// A static function that recovers the engine from userData. The context lives on
// renderInstrumentPath's stack, so the callback must not run after that render returns.
void TrackEngine::renderChildCallback(void* userData, juce::AudioPluginInstance& child,
                                      juce::AudioBuffer<float>& buffer, juce::MidiBuffer& blockMidi,
                                      int sampleOffset)
{
    auto& context = *static_cast<ChildRenderContext*>(userData);
    context.engine.feedChildBlock(context, child, buffer, blockMidi, sampleOffset);
}

//==============================================================================
void TrackEngine::applyCutFilters(juce::AudioBuffer<float>& output, const RenderBlock& block,
                                  bool resetFilterStep)
{
    const int numSamples = output.getNumSamples();
    const int channelCount = std::min(output.getNumChannels(), CutFilter::maxChannels);
    if (numSamples <= 0 || channelCount <= 0)
        return;

    const auto& segment = block.segment;
    const auto& pattern = blockPattern;
    const auto& stepsTimeline = order.working;
    const double ppq = segment.ppq;
    const double samplesPerBeat = block.samplesPerBeat;
    const double beatsPerStep = block.beatsPerStep;
    // A step with its own cut value takes over the filters even when it is not enabled to play.
    const StepMask cutMask = block.blockMask | pattern.overrides.lowCut | pattern.overrides.highCut;

    // -1 selects the track's values. After a restart the filters take the last masked step before
    // the position instead of waiting for the next one to start.
    if (!block.playing)
        filterStep = -1;
    else if (resetFilterStep)
        filterStep = previousMaskedStepIndex(stepCountAtOffset(ppq, samplesPerBeat, beatsPerStep, 0), cutMask,
                                             stepsTimeline, -1);

    // Step starts inside the buffer hand the filters to the step that starts there.
    bool tracking = false;
    std::int64_t stepCount = 0;
    long long boundary = std::numeric_limits<long long>::max();
    // Bounds the walk over step starts when steps are shorter than a sample: 512 samples allow
    // 1028. Once used up, the current step keeps the filters for the rest of the buffer.
    int boundariesLeft = 2 * numSamples + 4;
    // Placed as the step's note is: rounding half-way starts away from zero would lose a step that
    // starts half a sample before a block.
    const auto boundaryOf = [&](std::int64_t count)
    {
        const double at = sampleOffsetOf(static_cast<double>(count) * beatsPerStep, ppq, samplesPerBeat);
        constexpr double limit = 4611686018427387904.0;
        // A position that is not finite becomes a boundary no run can reach, so the filters stay
        // on their step.
        return std::isfinite(at) ? static_cast<long long>(std::clamp(at, -limit, limit))
                                 : std::numeric_limits<long long>::max();
    };
    if (block.playing && samplesPerBeat > 0.0)
    {
        const double first = std::floor(ppq / beatsPerStep);
        if (std::isfinite(first) && std::abs(first) < 4611686018427387904.0)
        {
            tracking = true;
            stepCount = static_cast<std::int64_t>(first);
            boundary = boundaryOf(stepCount);
        }
    }

    // At 48000 Hz this is about 0.9979, so each sample covers roughly 0.2 percent of the remaining
    // distance.
    const double glide = std::exp(-1.0 / (sampleRate * 0.01)); // a 10 ms glide
    const auto cutTarget = [&](const StepMask& overrides, const auto& values, std::uint16_t trackValue)
    {
        const auto hz = filterStep >= 0 && overrides.contains(filterStep)
                            ? values[static_cast<std::size_t>(filterStep)]
                            : trackValue;
        return static_cast<std::uint32_t>(std::clamp<int>(hz, 20, 20000));
    };

    // Runs between step starts share their targets.
    for (int i = 0; i < numSamples;)
    {
        // Several starts may fall at or before the same sample; all are passed here, and the last
        // masked one wins.
        while (tracking && boundary <= i)
        {
            if (boundariesLeft-- <= 0)
            {
                tracking = false;
                break;
            }
            // The first count is the step already under way, which usually began before the
            // buffer. Its start is negative and is skipped, since filterStep already accounts for
            // it.
            if (boundary >= 0)
            {
                const auto step = static_cast<int>(stepsTimeline.stepIndexAt(stepCount));
                if (cutMask.contains(step))
                    filterStep = step;
            }
            ++stepCount;
            boundary = boundaryOf(stepCount);
        }
        // The loop above leaves the boundary beyond i, so each run holds at least one sample and
        // the outer loop always advances.
        const int runEnd =
            tracking ? static_cast<int>(std::min<long long>(boundary, numSamples)) : numSamples;

        // The low cut rests at 20 Hz and the high cut at 20000 Hz, the two ends of the range
        // cutTarget clamps to.
        processCutRun(lowCut, cutTarget(pattern.overrides.lowCut, pattern.steps.lowCut, pattern.lowCut), 20,
                      glide, output, channelCount, i, runEnd);
        processCutRun(highCut, cutTarget(pattern.overrides.highCut, pattern.steps.highCut, pattern.highCut),
                      20000, glide, output, channelCount, i, runEnd);
        i = runEnd;
    }
}

//==============================================================================
void TrackEngine::advancePlayPosition(PlayPosition position, int blockLength) noexcept
{
    // Skipped while a reset on the message thread holds the writer; that reset empties the ring anyway.
    if (!playPositionWriter.tryEnter())
        return;
    // Delayed by the track's output delay, so the published position matches the audio leaving the
    // delay rather than the audio just rendered.
    const auto delayed =
        playPositionDelay.advance(position, blockLength, outputDelaySamples.load(std::memory_order_relaxed));
    playPositionSlots.publish([delayed](PlayPosition& slot) { slot = delayed; });
    playPositionWriter.exit();
}

void TrackEngine::finishBlock(const RenderBlock& block) noexcept
{
    // Runs at the end of both paths. The next renderBlock reads previousBlockPlaying to tell
    // whether it continues, so a path that skipped this would leave it with an outdated answer.
    order.endBlock(block.playing);
    previousBlockPlaying = block.playing ? 1 : 0;
    if (!block.playing)
        playingSeen.store(0, std::memory_order_relaxed);
}

} // namespace velkora
