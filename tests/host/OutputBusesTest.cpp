// Through the built bundle: a track given an output bus of its own plays on the channels the host's
// buffer gives that bus, the saved project asks for its buses whatever the host enabled, and the host's
// presentation latency reaches the plug-in without moving its sound.
#include "HeadlessHost.h"
#include "processor/frame/PluginProcessor.h"
#include "support/ProcessorBlockTestSupport.h"
#include "support/SampleAssetFixtures.h"

#include <gtest/gtest.h>

namespace velkora
{
namespace
{
constexpr double busSampleRate = 48000.0;
constexpr int busBlockSize = 480;
constexpr int twoBeats = 48000; // at 120 BPM

// A project whose one sample track sounds on every beat and was given a new output twice: "OUT 2".
juce::MemoryBlock projectOnOut2()
{
    PluginProcessor project;
    project.prepareToPlay(busSampleRate, busBlockSize);
    StepMask beats;
    for (const int step : {0, 4, 8, 12})
        beats.add(step);
    EXPECT_TRUE(installSampleTracks(project, 1, fixtures::decodedAsset(1, 2000, busSampleRate, 100), beats,
                                    [](int, TrackRenderTestAccess& access) { access.setOrder(0, 16); }));
    EXPECT_TRUE(project.assignTrackToNewOutput(0));
    EXPECT_TRUE(project.assignTrackToNewOutput(0));
    EXPECT_EQ(project.getTrackAudioOutput(0), 2);
    juce::MemoryBlock chunk;
    project.getStateInformation(chunk);
    project.releaseResources();
    return chunk;
}

std::unique_ptr<juce::AudioPluginInstance> loadBusProject(const juce::MemoryBlock& chunk)
{
    auto loaded = testhost::loadBundle(juce::File(VELKORA_BUNDLE), busSampleRate, busBlockSize);
    EXPECT_NE(loaded.instance, nullptr) << loaded.error;
    if (loaded.instance == nullptr)
        return nullptr;
    const auto hostState = testhost::hostStateFromPluginChunk(chunk);
    loaded.instance->setStateInformation(hostState.getData(), static_cast<int>(hostState.getSize()));
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    return std::move(loaded.instance);
}

juce::AudioBuffer<float> renderTwoBeats(juce::AudioPluginInstance& plugin)
{
    plugin.prepareToPlay(busSampleRate, busBlockSize);
    testhost::HostTransport transport;
    transport.sampleRate = busSampleRate;
    auto audio = testhost::renderBlocks(plugin, transport, twoBeats, busBlockSize);
    plugin.releaseResources();
    return audio;
}

int savedBusCount(juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation(hostState);
    const auto chunk = testhost::pluginChunkFromHostState(hostState);
    const auto document =
        juce::AudioProcessor::getXmlFromBinary(chunk.getData(), static_cast<int>(chunk.getSize()));
    const auto* outputs = document != nullptr ? document->getChildByName("OUTPUTS") : nullptr;
    return outputs != nullptr ? 1 + outputs->getNumChildElements() : -1;
}

TEST(OutputBusesThroughTheBundle, ATrackOnItsOwnBusPlaysWhereTheHostsBufferPutsThatBus)
{
    const auto chunk = projectOnOut2();
    struct Case
    {
        const char* name;
        std::initializer_list<int> enabled; // besides "MAIN"
        bool mainEnabled;
        int channels;
        int trackChannel; // first of the pair the track plays on, -1 silent
    };
    const Case cases[] = {
        {"OUT 2 enabled", {2}, true, 4, 2},
        {"OUT 1 and OUT 2 enabled", {1, 2}, true, 6, 4},
        {"OUT 2 disabled", {}, true, 2, -1},
        {"only OUT 1 enabled", {1}, true, 4, -1},
        // The plug-in refuses a layout without "MAIN" and enables every bus instead; the host still
        // hears "OUT 2" where its own buffer has it.
        {"MAIN disabled beside OUT 2", {2}, false, 2, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto plugin = loadBusProject(chunk);
        ASSERT_NE(plugin, nullptr);
        for (const int bus : c.enabled)
            ASSERT_TRUE(plugin->getBus(false, bus)->enable(true));
        if (!c.mainEnabled)
            ASSERT_TRUE(plugin->getBus(false, 0)->enable(false));

        const auto audio = renderTwoBeats(*plugin);
        ASSERT_EQ(audio.getNumChannels(), c.channels);
        for (int channel = 0; channel < c.channels; ++channel)
        {
            const bool track =
                c.trackChannel >= 0 && (channel == c.trackChannel || channel == c.trackChannel + 1);
            EXPECT_EQ(audio.getMagnitude(channel, 0, twoBeats) > 0.0f, track) << "channel " << channel;
        }
        EXPECT_EQ(savedBusCount(*plugin), 3);
    }
}

TEST(OutputBusesThroughTheBundle, TheHostsPresentationLatencyIsTakenButNeverDelaysTheSound)
{
    const auto chunk = projectOnOut2();
    auto plain = loadBusProject(chunk);
    auto reported = loadBusProject(chunk);
    ASSERT_TRUE(plain != nullptr && reported != nullptr);
    for (auto* plugin : {plain.get(), reported.get()})
        ASSERT_TRUE(plugin->getBus(false, 2)->enable(true));

    struct Visitor : juce::ExtensionsVisitor
    {
        Steinberg::Vst::IComponent* component = nullptr;
        void visitVST3Client(const VST3Client& client) override { component = client.getIComponentPtr(); }
    } visitor;
    reported->getExtensions(visitor);
    ASSERT_NE(visitor.component, nullptr);
    void* object = nullptr;
    ASSERT_EQ(visitor.component->queryInterface(Steinberg::Vst::IAudioPresentationLatency::iid, &object),
              Steinberg::kResultOk);
    auto* latency = static_cast<Steinberg::Vst::IAudioPresentationLatency*>(object);
    ASSERT_NE(latency, nullptr);
    using Steinberg::Vst::kInput;
    using Steinberg::Vst::kOutput;
    for (const auto& [direction, bus, samples] :
         {std::tuple{kOutput, 3, 4000000000u}, std::tuple{kInput, 0, 1000u}, std::tuple{kOutput, 64, 1000u},
          std::tuple{kOutput, 0, 12000u}, std::tuple{kOutput, 2, 24000u}})
        EXPECT_EQ(latency->setAudioPresentationLatencySamples(direction, bus, samples), Steinberg::kResultOk);
    latency->release();

    // The same sound, on the same frames, as without any report.
    const auto expected = renderTwoBeats(*plain);
    const auto audio = renderTwoBeats(*reported);
    ASSERT_EQ(audio.getNumChannels(), 4);
    EXPECT_GT(audio.getMagnitude(2, 0, twoBeats), 0.0f);
    for (int channel = 0; channel < 4; ++channel)
        EXPECT_TRUE(std::equal(audio.getReadPointer(channel), audio.getReadPointer(channel) + twoBeats,
                               expected.getReadPointer(channel)))
            << "channel " << channel;
}

} // namespace
} // namespace velkora
