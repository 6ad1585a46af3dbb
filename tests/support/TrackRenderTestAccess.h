#pragma once

#include <engine/track/TrackEngine.h>

#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace velkora
{

// Sets a track up and drives its render the way the processor's block loop does.
struct TrackRenderTestAccess
{
    static constexpr double sampleRate = 44100.0;
    static constexpr double bpm = 120.0;

    static std::unique_ptr<TrackEngine> makeEngine(std::uint64_t seed = 0x5eed)
    {
        return std::make_unique<TrackEngine>([] {}, seed, [](bool, std::uint64_t) {}, [](bool, bool) {});
    }

    // A mono sample at the output rate holding full scale for its whole length. The voice ramps every
    // note in and out over 10 ms, so a note shows as silence, then a rise that starts right after the
    // note's first frame, a plateau at the note's gain, and silence again.
    static std::shared_ptr<const SampleAsset> makePlateauAsset(int frames = plateauFrames)
    {
        auto asset = std::make_shared<SampleAsset>();
        asset->name = "plateau";
        asset->sampleRate = sampleRate;
        asset->audio.setSize(1, frames);
        for (int i = 0; i < frames; ++i)
            asset->audio.setSample(0, i, 1.0f);
        asset->waveform = std::make_shared<SampleWaveform>();
        return asset;
    }

    static constexpr int plateauFrames = 1000;
    // Past the 441-sample start ramp and before the end ramp of a plateau note.
    static constexpr int plateauProbe = 500;

    explicit TrackRenderTestAccess(TrackEngine& e) : engine(e) {}
    TrackEngine& engine;

    // Edits the model and the enabled steps and publishes them, as the authoring operations do.
    void editPattern(const std::function<void(TrackStepModel&)>& edit, const StepMask& enabled)
    {
        const juce::ScopedLock settings(engine.settingsLock);
        const juce::ScopedLock modelScope(engine.modelLock);
        edit(engine.model);
        engine.enabledSteps = enabled;
        engine.publishStepModel();
    }

    void setOrder(std::uint8_t mode, std::uint16_t length)
    {
        engine.playbackMode = mode;
        engine.patternLength = length;
    }
    void setStepSpeed(std::uint8_t speed) { engine.stepSpeed = speed; }
    void setNoteMode(std::uint8_t mode) { engine.notePlaybackMode = mode; }
    std::uint64_t seed() const { return engine.randomSeed.load(); }
    std::int32_t displayStep() const { return engine.displayStep.load(); }
    bool childMissedBlock() const { return engine.childMissedBlock.load() != 0; }
    void markChildMissedBlock() { engine.childMissedBlock = 1; }
    const juce::MidiBuffer& childMidi() const { return engine.childMidi; }
    bool childMidiReserved() const { return engine.childMidiRoom.load() == TrackEngine::ChildMidiRoom::ready; }
    const StepEventBuffer& events() const { return engine.events; }
    MidiInputRecorder& recorder() { return engine.recorder; }
    bool voiceActive() const { return engine.voice.isActive(); }
    // The cutoff the high cut's filter runs at, and the one the engine steers it to.
    double highCutFilterHz() const { return engine.highCut.filter.getCutoff(); }
    double highCutSmoothedHz() const { return engine.highCut.smoothedCutoff; }
    // ---- The child feed ----
    using ChildBlockRenderer = TrackEngine::ChildBlockRenderer;
    // Puts a stand-in for the runtime's graph node in place of the runtime's render call.
    void setChildRenderer(ChildBlockRenderer renderer) { engine.childBlockRenderer = renderer; }

    // One locked or modulated parameter of a binding: its baseline, the locks by step and the amount of
    // each MOD source.
    struct LockedParameter
    {
        juce::AudioProcessorParameter* parameter = nullptr;
        float baseline = 0.0f;
        std::vector<std::pair<int, float>> locks;
        std::array<float, modulationSourceCount> routeAmounts{};
    };

    // Publishes a render-binding slot that binds the parameters to renderChild, as a rebuild does;
    // returns its serial. extraEntries adds lock entries without a binding entry (counts that disagree).
    std::uint64_t publishBinding(const std::vector<LockedParameter>& locked, juce::AudioPluginInstance* renderChild,
                                 int extraEntries = 0)
    {
        auto& bindings = engine.hostedParameterBindings;
        auto& slots = bindings.bindingSlots;
        const int index = slots.findWritableSlot();
        if (index < 0)
            return 0;
        auto& slot = slots.writable(index);
        slot = RenderBindingSlot{};
        for (std::size_t i = 0; i < locked.size() + static_cast<std::size_t>(extraEntries); ++i)
        {
            const auto& source = i < locked.size() ? locked[i] : LockedParameter{};
            RenderLockEntry entry;
            entry.parameterIndex = static_cast<std::int32_t>(i);
            entry.baseline = source.baseline;
            entry.stepValues.fill(source.baseline);
            for (const auto& [step, value] : source.locks)
            {
                entry.lockedSteps.add(step);
                entry.stepValues[static_cast<std::size_t>(step)] = value;
            }
            entry.routeAmounts = source.routeAmounts;
            slot.lockedSteps |= entry.lockedSteps;
            for (int m = 0; m < modulationSourceCount; ++m)
                if (std::abs(entry.routeAmounts[static_cast<std::size_t>(m)]) > 1.0e-9f)
                    slot.modulationSourceMask = static_cast<std::uint8_t>(slot.modulationSourceMask | (1u << m));
            slot.lockEntries.push_back(entry);
            if (i < locked.size())
                slot.binding.entries.push_back({source.parameter, nullptr});
        }
        slot.binding.renderChild = renderChild;
        slot.serial = ++bindings.renderBindingSerial;
        slots.commit(index);
        return slot.serial;
    }

    // A write into the child that the engine made itself (a state copy, a restore).
    void raiseRenderStateEpoch() { engine.renderStateEpoch.fetch_add(1); }
    void setLockEditInProgress(bool inProgress) { engine.lockEditInProgress = inProgress ? 1 : 0; }
    const ChildFade& childFade() const { return engine.childFade; }
    float lastOutputGain() const { return engine.lastOutputGain; }
    const LockCursor& lockCursor() const { return engine.lockCursor; }

    // The high cut as the render leaves it part of the way through a glide from `from` to `to` Hz.
    void stopHighCutInGlide(double from, std::uint32_t to)
    {
        engine.highCut.smoothedCutoff = from;
        engine.highCut.filter.setCutoff(from);
        engine.highCut.targetCutoff = to;
        engine.highCut.settled = 0;
        engine.highCut.active = 1;
    }
};

// Feeds a track consecutive segments of a running transport that starts at frame 0, with a chosen
// sequence of block sizes, and keeps channel 0 of what it renders.
class TransportDriver
{
public:
    TransportDriver(TrackEngine& trackEngine, int preparedBlockSize)
        : engine(trackEngine), scratch(2, preparedBlockSize)
    {
    }

    // Renders frames more samples, cycling through blockSizes.
    void run(std::int64_t frames, const std::vector<int>& blockSizes,
             const ModulationAccumulator& modulation = {})
    {
        std::size_t next = 0;
        const auto end = frame + frames;
        while (frame < end)
        {
            const int size = static_cast<int>(std::min<std::int64_t>(blockSizes[next], end - frame));
            next = (next + 1) % blockSizes.size();
            renderBlock(size, modulation);
        }
    }

    void renderBlock(int size, const ModulationAccumulator& modulation = {})
    {
        const auto segment = nextSegment(size);
        engine.renderBlock(scratch, midi, segment, position, lockRampMicroseconds, modulation, modSources);
        keepOutput(size);
    }

    // The next block's segment, sized scratch and the start flag; the caller renders and then keeps
    // the output.
    BlockSegment nextSegment(int size)
    {
        BlockSegment segment;
        segment.sampleRate = sampleRate;
        segment.bpm = TrackRenderTestAccess::bpm;
        segment.ppq = static_cast<double>(frame) * segment.bpm / (60.0 * segment.sampleRate);
        segment.numSamples = size;
        segment.ppqValid = 1;
        segment.playing = playing ? 1 : 0;
        segment.startedHere = playing && !started ? 1 : 0;
        started = playing;

        scratch.setSize(2, size, false, false, true);
        return segment;
    }

    void keepOutput(int size)
    {
        const auto* samples = scratch.getReadPointer(0);
        rendered.insert(rendered.end(), samples, samples + size);
        frame += size;
    }

    // The first frame of every plateau note (a silent frame followed by sound) with the note's level.
    std::vector<std::pair<std::int64_t, float>> onsets() const
    {
        std::vector<std::pair<std::int64_t, float>> found;
        for (std::size_t i = 0; i + 1 < rendered.size(); ++i)
            if (rendered[i] == 0.0f && rendered[i + 1] != 0.0f)
            {
                const auto probe = std::min(i + TrackRenderTestAccess::plateauProbe, rendered.size() - 1);
                found.emplace_back(static_cast<std::int64_t>(i), rendered[probe]);
            }
        return found;
    }

    TrackEngine& engine;
    juce::AudioBuffer<float> scratch;
    juce::MidiBuffer midi;
    double sampleRate = TrackRenderTestAccess::sampleRate;
    juce::Optional<juce::AudioPlayHead::PositionInfo> position;
    int lockRampMicroseconds = 10000;
    std::array<float, modulationSourceCount> modSources{};
    std::vector<float> rendered;
    std::int64_t frame = 0;
    bool playing = true;
    bool started = false;
};

} // namespace velkora
