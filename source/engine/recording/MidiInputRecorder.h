#pragma once

#include "engine/recording/RecordMode.h"
#include "engine/recording/RecordedInputRecord.h"
#include "engine/sequencing/OrderTimeline.h"
#include "engine/steps/StepMask.h"
#include "engine/timing/BlockSegment.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>

namespace velkora
{

// Records the MIDI a track receives into a lock-free queue of RecordedInputRecords, placing every live
// note on its nearest step slot. Only the audio thread records; only the message thread reads the queue.
// The track's engine owns one and calls it once per transport segment.
//
// Two timing problems are solved here because only the audio thread knows the musical position of every
// sample: a note played just before its slot must not be played again by the sequencer in the same pass
// (instrument tracks), and on sample tracks, whose output the host delays, a note belongs to the position
// the player heard, not the one being rendered.
//
// The queue and the sample-track histories (about 60 KB) are made when the track is first armed, on the
// arming thread, and kept until the recorder dies: the audio thread only ever sees them appear. Until
// then a sample track keeps only its newest block timing, which the timing ring starts from, so a note
// heard shortly before the arming is still placed where it was heard while the transport played on.
class MidiInputRecorder
{
public:
    static constexpr int queueCapacity = 512;
    static constexpr int maxPendingSteps = 16;
    static constexpr int timingRingCapacity = 256;
    static constexpr int stepHistoryCapacity = 256;
    static constexpr int maxHistoryStepsPerBlock = 64;

    // The step grid, host loop and pass numbering that place an event on a step slot of a pass.
    struct PassTiming
    {
        double beatsPerStep = 0.0;
        double tolerance = 0.0;
        bool looping = false;
        double loopStart = 0.0;
        double loopEnd = 0.0;
        int pass = 0;
        int previousPass = 0;
        int restartCount = 0;
        double passOffset = 0.0;
        bool wrapped = false;

        bool operator==(const PassTiming&) const = default;
    };

    // The timing of a run of rendered samples (sample tracks), so that a delayed event finds the
    // position that was audible when it was played.
    struct BlockTimingEntry
    {
        std::int64_t startClock = 0;
        std::int64_t endClock = 0;
        bool valid = false;
        double ppq = 0.0;
        double samplesPerBeat = 0.0;
        PassTiming placement;
    };

    // Which step index played in a slot of a pass (sample tracks), for delayed events.
    struct StepHistoryEntry
    {
        int pass = 0;
        int stepIndex = 0;
        std::int64_t stepCount = 0;
        double beatsPerStep = 0.0;
    };

    // A live note recorded before its slot; the slot's step must not trigger again (instrument tracks).
    struct PendingRecordedStep
    {
        std::int64_t stepCount = 0;
        double beatsPerStep = 0.0;
        double slotPosition = 0.0;
    };

    // What the recorder needs to know of its track for one segment; the engine owns these values.
    struct TrackContext
    {
        bool sampleTrack = false;
        // The engine's counter of prepares, resets, releases and restores; a change discards the histories.
        std::uint32_t renderResetCount = 0;
        // The host's delay of this track's output (counted on sample tracks only).
        int outputDelaySamples = 0;
        // Recording is off while the host renders offline.
        bool nonRealtime = false;
    };

    MidiInputRecorder() = default;
    ~MidiInputRecorder();
    MidiInputRecorder(const MidiInputRecorder&) = delete;
    MidiInputRecorder& operator=(const MidiInputRecorder&) = delete;

    // Any thread but the audio thread; read once per segment. Arming in a recording mode makes the
    // recorder's rings first (it allocates); when that fails the recorder stays off.
    void setRecordArmed(RecordMode mode);
    RecordMode getRecordArmed() const noexcept;
    // Audio thread, before rendering: a step button is held, so played notes belong to it.
    void setStepGestureActive(bool active) noexcept;

    // Audio thread, once per segment, after the block's order schedule and before the pattern is read.
    void recordMidiInput(const juce::MidiBuffer& midi, const BlockSegment& segment,
                         const juce::Optional<juce::AudioPlayHead::PositionInfo>& hostPosition,
                         double beatsPerStep, const OrderTimeline& timeline, TrackContext track);

    // Audio thread, right after the pattern was pinned: removes from stepMask the steps whose recorded
    // note already sounded in this pass and returns the result.
    StepMask suppressRecordedSteps(StepMask& stepMask, const BlockSegment& segment, double beatsPerStep,
                                   const OrderTimeline& timeline);

    // Message thread: moves up to maxCount queued records, oldest first, into destination.
    int readRecordedEvents(RecordedInputRecord* destination, int maxCount);

    // Whether the rings were made (any thread).
    bool hasRings() const noexcept { return rings.load(std::memory_order_acquire) != nullptr; }

    // Whether the position the player hears is a playing one, and its restart counter (any thread).
    // Without the rings a delayed track cannot know it, and these follow the rendered position.
    bool isAudibleRecording() const noexcept { return audibleRecording.load(std::memory_order_relaxed); }
    int getAudibleRestartCount() const noexcept
    {
        return audibleRestartCount.load(std::memory_order_relaxed);
    }

private:
    struct SegmentTiming;
    struct EventTiming;

    // What only an armed recorder needs: the queue it hands the message thread, and the histories that
    // place a delayed note on a sample track.
    struct Rings
    {
        std::array<BlockTimingEntry, timingRingCapacity> timingRing{};
        std::array<StepHistoryEntry, stepHistoryCapacity> stepHistory{};
        juce::AbstractFifo fifo{queueCapacity};
        std::array<RecordedInputRecord, queueCapacity> queue{};
    };

    bool makeRings();
    // Audio thread: takes up rings made since the last segment; the timing ring starts with the newest
    // timing kept without it.
    void takeUpRings() noexcept;
    // The timing ring, or the one entry kept in its place until there are rings.
    BlockTimingEntry& timingSlot(int physicalIndex) noexcept;
    const BlockTimingEntry& timingSlot(int physicalIndex) const noexcept;
    int timingCapacity() const noexcept { return ringsSeen != nullptr ? timingRingCapacity : 1; }

    void processMessage(const juce::MidiMessageMetadata& message, const SegmentTiming& block);
    PassTiming currentPassTiming(const SegmentTiming& block, int restartCount) const;
    EventTiming timingForEvent(int samplePosition, const SegmentTiming& block);
    void examineLaterEntries(int entryIndex, EventTiming& timing) const;
    void endLivePass();
    void appendTiming(const SegmentTiming& block);
    void appendStepHistory(const SegmentTiming& block);
    int findTimingEntry(std::int64_t clock) const;
    const BlockTimingEntry& timingAt(int logicalIndex) const;
    const StepHistoryEntry* findStepHistory(int pass, std::int64_t stepCount, double beatsPerStep) const;
    void push(const RecordedInputRecord& record);

    std::atomic<RecordMode> recordMode{RecordMode::off};
    std::atomic<bool> stepGestureActive{false};

    RecordMode lastMode = RecordMode::off;
    std::array<bool, 128> heldNotes{};
    bool sustainDown = false;

    bool passActive = false;
    int pass = 0;
    int minPass = 0;
    int previousPass = 0;
    bool wrapped = false;
    double passOffset = 0.0;
    int lastRestartCount = 0;
    double lastBlockEndBeat = 0.0;
    double windowStart = 0.0;

    std::array<PendingRecordedStep, maxPendingSteps> pendingSteps{};
    int pendingCount = 0;

    std::int64_t sampleClock = 0;
    // Before the first event every clock is later.
    std::int64_t lastEventClock = std::numeric_limits<std::int64_t>::min();

    // Owned here and deleted only with the recorder; published by the arming thread.
    std::atomic<Rings*> rings{nullptr};
    // The rings the audio thread works with: null until it has taken them up.
    Rings* ringsSeen = nullptr;
    BlockTimingEntry newestTiming{};

    int timingHead = 0;
    int timingCount = 0;
    bool timingOverflowed = false;

    int historyHead = 0;
    int historyCount = 0;

    std::atomic<bool> audibleRecording{false};
    std::atomic<int> audibleRestartCount{0};
    std::uint32_t renderResetCountSeen = 0;
};

} // namespace velkora
