// The host's own undo through "stateRevision": the bundle brings back the project that stood under a
// revision it adopted, and leaves everything as it is for a revision it never knew.
#include "HeadlessHost.h"
#include "engine/track/TrackEngine.h"
#include "processor/frame/PluginProcessor.h"
#include "processor/history/HistoryImage.h"
#include "processor/state/StateContainer.h"
#include "support/MessageLoop.h"
#include "support/SampleAssetFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace velkora
{
namespace
{
constexpr double undoSampleRate = 48000.0;
constexpr int undoBlockSize = 256;
constexpr int oneBarAt120 = 4 * 24000;
constexpr int waitMs = 5000;

// One sample track with its own sample and steps, saved under the revision.
juce::MemoryBlock projectChunk(int seed, std::initializer_list<int> steps, int revision)
{
    PluginProcessor processor;
    auto& engine = *processor.getTrackRuntime(0)->engine;
    engine.switchToSampleTrack();
    EXPECT_TRUE(engine.setSampleAsset(fixtures::decodedAsset(1, 2400, undoSampleRate, seed),
                                      "sample " + juce::String(seed),
                                      "/samples/" + juce::String(seed) + ".wav"));
    for (const int step : steps)
        processor.setStepEnabled(0, step, true);
    processor.currentHostUndoRevision = revision;
    juce::MemoryBlock chunk;
    processor.getStateInformation(chunk);
    return chunk;
}

// The document's "hostUndoRevision"; -1 when the chunk does not parse or names none.
int savedRevision(const juce::MemoryBlock& chunk)
{
    const auto parsed = StateContainer::read(chunk.getData(), chunk.getSize());
    if (!parsed || !parsed->root->hasAttribute("hostUndoRevision"))
        return -1;
    return parsed->root->getIntAttribute("hostUndoRevision");
}

// The same document (revision aside) and the same sample bytes after it.
void expectSameProject(const juce::MemoryBlock& actual, const juce::MemoryBlock& expected)
{
    EXPECT_TRUE(historyImagesEqual(expected, actual.getData(), actual.getSize()));
    const auto a = StateContainer::read(actual.getData(), actual.getSize());
    const auto e = StateContainer::read(expected.getData(), expected.getSize());
    ASSERT_TRUE(a.has_value() && e.has_value());
    ASSERT_EQ(actual.getSize() - a->sampleRegionOffset, expected.getSize() - e->sampleRegionOffset);
    EXPECT_EQ(std::memcmp(static_cast<const char*>(actual.getData()) + a->sampleRegionOffset,
                          static_cast<const char*>(expected.getData()) + e->sampleRegionOffset,
                          expected.getSize() - e->sampleRegionOffset),
              0);
}

juce::AudioBuffer<float> renderBar(juce::AudioPluginInstance& plugin)
{
    testhost::HostTransport transport;
    transport.sampleRate = undoSampleRate;
    return testhost::renderBlocks(plugin, transport, oneBarAt120, undoBlockSize);
}

// One block with the host's transport stopped. While the last block said "playing", JUCE's VST 3 client
// leaves parameter writes of the edit controller to the blocks.
void stopTransport(juce::AudioPluginInstance& plugin)
{
    testhost::HostTransport transport;
    transport.sampleRate = undoSampleRate;
    transport.playing = false;
    testhost::renderBlocks(plugin, transport, undoBlockSize, undoBlockSize);
}

// What the plug-in tells the host about "stateRevision". The plug-in calls in on its own message thread.
struct RevisionListener : juce::AudioProcessorParameter::Listener
{
    std::atomic<int> values{0};
    std::atomic<int> gestures{0};
    void parameterValueChanged(int, float) override { ++values; }
    void parameterGestureChanged(int, bool) override { ++gestures; }
};

struct HostUndo : ::testing::Test
{
    testhost::LoadedPlugin loaded = testhost::loadBundle(juce::File(VELKORA_BUNDLE), undoSampleRate, undoBlockSize);
    juce::AudioProcessorParameter* revision = nullptr;

    void SetUp() override
    {
        ASSERT_NE(loaded.instance, nullptr) << loaded.error;
        const auto& parameters = loaded.instance->getParameters();
        ASSERT_GE(parameters.size(), 11);
        revision = parameters[9];
        ASSERT_EQ(revision->getName(64), "State Revision");
    }

    juce::AudioPluginInstance& plugin() { return *loaded.instance; }
    juce::MemoryBlock saved() { return testhost::savedPluginChunk(plugin()); }
    static float normalised(int value) { return static_cast<float>(value) / 65535.0f; }
    int hostRevision() const { return juce::roundToInt(revision->getValue() * 65535.0f); }

    // Renders bars until one sounds as expected, or the wait is over. A host save would take the model
    // while the plug-in's own thread may be about to restore it, and a restore that finds the model busy
    // is dropped; the audio is watched instead.
    bool rendersAs(const juce::AudioBuffer<float>& expected)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (std::chrono::steady_clock::now() < until)
            if (testhost::sameAudio(renderBar(plugin()), expected))
                return true;
        return false;
    }
    // Lets the plug-in's own thread run whatever the host's write posted.
    static void settle()
    {
        runMessageLoopUntil([] { return false; }, 300);
    }
};

TEST_F(HostUndo, SettingTheRevisionBackRestoresItsProjectThroughTheControllerAndThroughProcess)
{
    const auto chunkA = projectChunk(5, {0, 4, 8, 12}, 5);
    const auto chunkB = projectChunk(11, {2, 6, 10, 14, 15}, 9);
    plugin().prepareToPlay(undoSampleRate, undoBlockSize);

    testhost::loadPluginChunk(plugin(), chunkA);
    const auto soundA = renderBar(plugin());
    testhost::loadPluginChunk(plugin(), chunkB);
    const auto soundB = renderBar(plugin());
    ASSERT_GT(soundA.getMagnitude(0, oneBarAt120), 0.01f);
    ASSERT_FALSE(testhost::sameAudio(soundA, soundB));
    EXPECT_EQ(hostRevision(), 9);
    EXPECT_EQ(savedRevision(saved()), 9);

    // The host's undo while stopped reaches the processor through the edit controller (while the last
    // block said "playing", JUCE's VST 3 client would leave it to the blocks).
    stopTransport(plugin());
    revision->setValueNotifyingHost(normalised(5));
    ASSERT_TRUE(rendersAs(soundA));
    EXPECT_EQ(savedRevision(saved()), 5);
    expectSameProject(saved(), chunkA);
    EXPECT_EQ(hostRevision(), 5);

    // The host's redo, written on another thread and carried by the blocks alone: the host hands such a
    // write to the edit controller only from its message loop, which does not run here.
    std::thread writer([this] { revision->setValue(normalised(9)); });
    writer.join();
    ASSERT_TRUE(rendersAs(soundB));
    EXPECT_EQ(savedRevision(saved()), 9);
    expectSameProject(saved(), chunkB);
    plugin().releaseResources();
}

TEST_F(HostUndo, UnknownAndCurrentRevisionsAndKnobMovesChangeNothing)
{
    const auto chunkA = projectChunk(5, {0, 4, 8, 12}, 5);
    const auto chunkB = projectChunk(11, {2, 6, 10, 14, 15}, 9);
    testhost::loadPluginChunk(plugin(), chunkA);
    testhost::loadPluginChunk(plugin(), chunkB);
    const auto before = saved();
    RevisionListener listener;
    revision->addListener(&listener);

    // A revision the plug-in never announced: nothing is restored. The plug-in sets its value back
    // without telling the host, so the host's copy keeps 777 until its next state load.
    revision->setValueNotifyingHost(normalised(777));
    settle();
    EXPECT_EQ(saved(), before);
    EXPECT_EQ(hostRevision(), 777);

    // The current revision is no request.
    revision->setValueNotifyingHost(normalised(9));
    settle();
    EXPECT_EQ(saved(), before);

    // Host moves of the output and a MOD source take no revision.
    const auto told = listener.values.load();
    const auto& parameters = plugin().getParameters();
    parameters[0]->setValueNotifyingHost(0.5f); // "outputGain"
    parameters[1]->setValueNotifyingHost(0.3f); // "modulationSource1"
    settle();
    EXPECT_EQ(savedRevision(saved()), 9);
    EXPECT_EQ(listener.values.load(), told);
    EXPECT_EQ(listener.gestures.load(), 0);
    revision->removeListener(&listener);

    // A document without "hostUndoRevision" is revision 0.
    juce::MemoryBlock plain;
    {
        PluginProcessor processor;
        processor.getStateInformation(plain);
        auto parsed = StateContainer::read(plain.getData(), plain.getSize());
        ASSERT_TRUE(parsed.has_value());
        parsed->root->removeAttribute("hostUndoRevision");
        StateContainer::write(*parsed->root, plain);
    }
    testhost::loadPluginChunk(plugin(), plain);
    EXPECT_EQ(savedRevision(saved()), 0);
    EXPECT_EQ(hostRevision(), 0);
}

} // namespace
} // namespace velkora
