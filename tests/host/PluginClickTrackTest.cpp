// Through the built bundle: a project with one sample track (a click on every beat of a four-step
// pattern) plays in time with the host transport at 120 BPM and stops at the next bar line once
// "play" is switched off; a MOD knob the host moves turns the click down through a route.
#include "HeadlessHost.h"
#include "processor/samples/SampleImport.h"
#include "support/ProcessorBlockTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace velkora;
using namespace velkora::testhost;

namespace
{
constexpr double clickSampleRate = 44100.0;
constexpr int clickBlockSize = 441; // blocks that do not line up with the beats
constexpr juce::int64 framesPerBeat = 22050;
constexpr juce::int64 framesPerBar = 4 * framesPerBeat;

// A click that can be saved with the project: 1000 frames of a constant level, encoded as a WAV file.
std::shared_ptr<const SampleAsset> clickSample()
{
    juce::AudioBuffer<float> audio(1, 1000);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample(0, i, 0.5f);
    juce::MemoryBlock bytes;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::MemoryOutputStream(bytes, false), clickSampleRate, 1, 16, {}, 0));
        writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
    }
    return decodeSample(std::move(bytes), "click", {}).asset;
}

// The state chunk of a project whose only track clicks on steps 0, 4, 8 and 12 of a 16-step "1/16"
// pattern: one click a beat. edit may change the project before it is saved.
juce::MemoryBlock clickProjectChunk(const std::function<void(PluginProcessor&)>& edit = {})
{
    PluginProcessor project;
    project.prepareToPlay(clickSampleRate, 512);
    StepMask beats;
    for (const int step : {0, 4, 8, 12})
        beats.add(step);
    EXPECT_TRUE(installSampleTracks(project, 1, clickSample(), beats,
                                    [](int, TrackRenderTestAccess& access) { access.setOrder(0, 16); }));
    if (edit)
        edit(project);
    juce::MemoryBlock chunk;
    project.getStateInformation(chunk);
    project.releaseResources();
    return chunk;
}

// The built bundle, loaded as a host loads it and given the project's state.
LoadedPlugin loadProject(const juce::MemoryBlock& chunk)
{
    auto loaded = loadBundle(juce::File(VELKORA_BUNDLE), clickSampleRate, clickBlockSize);
    if (loaded.instance == nullptr)
        return loaded;
    const auto hostState = hostStateFromPluginChunk(chunk);
    loaded.instance->setStateInformation(hostState.getData(), static_cast<int>(hostState.getSize()));
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    return loaded;
}

std::vector<juce::int64> onsets(const juce::AudioBuffer<float>& audio)
{
    std::vector<juce::int64> found;
    const auto* left = audio.getReadPointer(0);
    for (int i = 0; i + 1 < audio.getNumSamples(); ++i)
        if (left[i] == 0.0f && left[i + 1] != 0.0f)
            found.push_back(i);
    return found;
}

// A parameter of the hosted instance by the id the plug-in gives it; a VST 3 host knows it by the hash
// of that id.
juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin, const juce::String& id)
{
    const auto hostId = juce::String(static_cast<juce::uint32>(id.hashCode()) & 0x7fffffffu);
    for (auto* parameter : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter))
            if (hosted->getParameterID() == hostId)
                return parameter;
    return nullptr;
}

std::vector<juce::int64> beatFrames(int firstBeat, int endBeat)
{
    std::vector<juce::int64> frames;
    for (int beat = firstBeat; beat < endBeat; ++beat)
        frames.push_back(beat * framesPerBeat);
    return frames;
}
} // namespace

TEST(PluginClickTrack, PlaysInTimeWithTheHostAndStopsAtTheNextBarLine)
{
    const auto chunk = clickProjectChunk();
    ASSERT_GT(chunk.getSize(), 9u);

    auto loaded = loadProject(chunk);
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;

    plugin.prepareToPlay(clickSampleRate, clickBlockSize);
    testhost::HostTransport transport;
    transport.sampleRate = clickSampleRate;
    transport.bpm = 120.0;

    // Four bars: one click on every beat, on the beat's own sample.
    const auto fourBars = renderBlocks(plugin, transport, static_cast<int>(4 * framesPerBar), clickBlockSize);
    EXPECT_EQ(onsets(fourBars), beatFrames(0, 16));

    // "play" off in the middle of bar 5 (beat 18): bar 5 plays out, bar 6 is silent.
    const auto& parameters = plugin.getParameters();
    ASSERT_GE(parameters.size(), 11);
    auto* play = parameters[10];
    ASSERT_EQ(play->getName(64), "Play");
    const auto bar5 = renderBlocks(plugin, transport, static_cast<int>(2 * framesPerBeat), clickBlockSize);
    play->setValueNotifyingHost(0.0f);
    const auto rest =
        renderBlocks(plugin, transport, static_cast<int>(2 * framesPerBeat + framesPerBar), clickBlockSize);
    plugin.releaseResources();

    EXPECT_EQ(onsets(bar5), beatFrames(0, 2));
    EXPECT_EQ(onsets(rest), beatFrames(0, 2)); // beats 18 and 19, then nothing
    EXPECT_EQ(rest.getMagnitude(0, static_cast<int>(2 * framesPerBeat + framesPerBeat / 2),
                                static_cast<int>(framesPerBar - framesPerBeat / 2)),
              0.0f);
}

TEST(PluginClickTrack, AModKnobTheHostRaisesTurnsTheClickDownThroughAVolumeRoute)
{
    const auto chunk = clickProjectChunk(
        [](PluginProcessor& project)
        { EXPECT_TRUE(project.addRoute(0, 0, ModulationDestination::VOLUME, -1.0f).has_value()); });

    auto loaded = loadProject(chunk);
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;
    auto* source = findParameter(plugin, "modulationSource1");
    auto* revision = findParameter(plugin, "stateRevision");
    ASSERT_NE(source, nullptr);
    ASSERT_NE(revision, nullptr);
    const auto revisionBefore = revision->getValue();

    plugin.prepareToPlay(clickSampleRate, clickBlockSize);
    testhost::HostTransport transport;
    transport.sampleRate = clickSampleRate;
    transport.bpm = 120.0;
    const auto clickPeak = [](const juce::AudioBuffer<float>& audio, juce::int64 beat)
    { return audio.getMagnitude(0, static_cast<int>(beat * framesPerBeat), 1000); };

    const auto knobDown = renderBlocks(plugin, transport, static_cast<int>(2 * framesPerBeat), clickBlockSize);
    source->setValueNotifyingHost(1.0f);
    // The first click after the change may still glide; the second plays at the new gain throughout.
    const auto knobUp = renderBlocks(plugin, transport, static_cast<int>(2 * framesPerBeat), clickBlockSize);
    plugin.releaseResources();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);

    ASSERT_GT(clickPeak(knobDown, 1), 0.0f);
    EXPECT_FLOAT_EQ(clickPeak(knobDown, 0), clickPeak(knobDown, 1));
    EXPECT_NEAR(juce::Decibels::gainToDecibels(clickPeak(knobUp, 1) / clickPeak(knobDown, 1)), -24.0f, 0.01f);
    EXPECT_EQ(revision->getValue(), revisionBefore);
}
