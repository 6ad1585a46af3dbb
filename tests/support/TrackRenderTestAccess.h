#pragma once

#include <engine/track/TrackEngine.h>

#include <juce_events/juce_events.h>

#include <algorithm>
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
    bool childMidiReserved() const { return engine.childMidiReserved.load() != 0; }
    const StepEventBuffer& events() const { return engine.events; }
    MidiInputRecorder& recorder() { return engine.recorder; }
    bool voiceActive() const { return engine.voice.isActive(); }
    // The cutoff the high cut's filter runs at, and the one the engine steers it to.
    double highCutFilterHz() const { return engine.highCut.filter.getCutoff(); }
    double highCutSmoothedHz() const { return engine.highCut.smoothedCutoff; }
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
        engine.renderBlock(scratch, midi, segment, {}, 10000, modulation, {});
        keepOutput(size);
    }

    // The next block's segment, sized scratch and the start flag; the caller renders and then keeps
    // the output.
    BlockSegment nextSegment(int size)
    {
        BlockSegment segment;
        segment.sampleRate = TrackRenderTestAccess::sampleRate;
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
    std::vector<float> rendered;
    std::int64_t frame = 0;
    bool playing = true;
    bool started = false;
};

} // namespace velkora
