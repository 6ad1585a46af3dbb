#pragma once

#include "support/TrackRenderTestAccess.h"

#include <processor/frame/PluginProcessor.h>
#include <processor/outputs/PresentationLatency.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace velkora
{

// A host transport that the test moves by hand: 4/4 by default, reporting its bar starts.
class TestPlayHead : public juce::AudioPlayHead
{
public:
    double bpm = 120.0;
    double sampleRate = 44100.0;
    bool playing = true;
    bool givesPosition = true;
    bool givesTempo = true;
    int numerator = 4;
    int denominator = 4;
    std::int64_t frame = 0;

    double ppq() const noexcept { return static_cast<double>(frame) / sampleRate * bpm / 60.0; }

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!givesPosition)
            return {};
        PositionInfo info;
        if (givesTempo)
            info.setBpm(bpm);
        info.setTimeSignature(juce::AudioPlayHead::TimeSignature{numerator, denominator});
        info.setIsPlaying(playing);
        info.setTimeInSamples(frame);
        info.setTimeInSeconds(static_cast<double>(frame) / sampleRate);
        info.setPpqPosition(ppq());
        const double barLength = numerator * 4.0 / denominator;
        info.setPpqPositionOfLastBarStart(std::floor(ppq() / barLength) * barLength);
        return info;
    }
};

// Replaces the processor's tracks with prepared sample tracks, the way a track insert hands them over:
// each plays asset on the steps given, on input channel index + 1, after edit has set it up further.
inline bool installSampleTracks(PluginProcessor& processor, int count,
                                std::shared_ptr<const SampleAsset> asset, const StepMask& steps,
                                const std::function<void(int, TrackRenderTestAccess&)>& edit = {})
{
    const auto configuration = processor.copyRenderConfig();
    PluginProcessor::TrackListReplacement replacement;
    replacement.topologyStamp = processor.getTopologyStamp();
    replacement.stateLoadCounter = processor.stateLoadCounter.load();
    replacement.trackCount = processor.getTrackCount();
    replacement.preparedWith = configuration;
    for (int index = 0; index < count; ++index)
    {
        auto runtime = processor.createTrackRuntime();
        runtime->engine->switchToSampleTrack();
        if (!runtime->engine->setSampleAsset(asset, "click", {}))
            return false;
        TrackRenderTestAccess access(*runtime->engine);
        access.editPattern([](TrackStepModel&) {}, steps);
        if (edit)
            edit(index, access);
        runtime->midiInputChannel = index < 16 ? index + 1 : 0;
        processor.prepareTrackRuntime(*runtime, configuration);
        replacement.tracks.push_back(runtime);
        replacement.newRuntimes.push_back(runtime);
    }
    return processor.replaceTrackList(std::move(replacement));
}

inline void addTrackRoute(PluginProcessor& processor, int source, int track,
                          ModulationDestination destination, float amount)
{
    auto& routes = processor.routeState;
    const std::lock_guard<std::mutex> lock(routes.mutex);
    ModulationRoute route;
    route.id = routes.allocateRouteId();
    route.source = static_cast<std::uint8_t>(source);
    route.track = track;
    route.destination = destination;
    route.amount = amount;
    route.targetKind = ModulationTargetKind::trackDestination;
    routes.routes.push_back(route);
    routes.publishRouteSnapshot();
}

// Makes the track play every one of its first `steps` steps (a pattern of that length, in order) with a
// whole-step note at full velocity.
inline void playEveryStepWithWholeNotes(TrackRenderTestAccess& access, int steps)
{
    access.setOrder(0, steps);
    StepMask mask;
    for (int step = 0; step < steps; ++step)
        mask.add(step);
    access.editPattern(
        [](TrackStepModel& model)
        {
            model.setTrackLengthBasisPoints(10000);
            model.setTrackVelocity(127);
        },
        mask);
}

// Runs the block loop for `frames` more samples of the host transport in blocks of at most blockSize,
// moving the play head on; the left channel of what it rendered.
inline std::vector<float> renderLeftChannel(PluginProcessor& processor, TestPlayHead& playHead,
                                            std::int64_t frames, int blockSize)
{
    std::vector<float> left;
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    for (std::int64_t done = 0; done < frames;)
    {
        const int n = static_cast<int>(std::min<std::int64_t>(blockSize, frames - done));
        buffer.setSize(2, n, false, false, true);
        processor.processBlock(buffer, midi);
        left.insert(left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + n);
        playHead.frame += n;
        done += n;
    }
    return left;
}

} // namespace velkora
