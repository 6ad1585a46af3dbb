// What a track hears of its real child: Fixture Synth and Fixture Mono rendered through the runtime's
// audio-thread path once their preparation is active, a block longer than the prepared size, an offline
// block right after a preparation from another thread, and a child replaced while the track plays.
#include "HeadlessHost.h"
#include "support/AllocationCounter.h"
#include "support/ChildBlockPlayer.h"
#include "support/ChildLoadRecord.h"
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/MessageLoop.h"

#include <hosting/runtime/HostedPluginRuntime.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

using namespace velkora;
using namespace velkora::testhost;

namespace
{

using Access = HostedPluginRuntimeTestAccess;
using Token = HostedPluginRuntime::RenderPreparationToken;

// A saved Fixture Synth state: its program and level.
juce::MemoryBlock synthState(int program, float level)
{
    juce::XmlElement saved("FIXTURE_STATE");
    saved.setAttribute("program", program);
    saved.setAttribute("level", level);
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary(saved, chunk);
    return hostStateFromPluginChunk(chunk);
}

class HostedChildRenderTest : public ::testing::Test
{
protected:
    HostedChildRenderTest()
    {
        notes.ensureSize(1024);
        notes.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(127)), 0);
        runtime.onRenderPreparation = [this](Token token, HostedPluginRuntime::PluginSnapshot)
        { notified.push_back(token); };
    }

    ~HostedChildRenderTest() override { runtime.shutdown(); }

    juce::PluginDescription describe(const char* bundle)
    {
        const auto found = runtime.scanPluginFile(bundle);
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? juce::PluginDescription() : found[0];
    }

    // Loads and, while the load's stages run, keeps rendering as the audio thread would; every block
    // rendered meanwhile must be the given left value (none: nothing is checked).
    bool load(const char* bundle, const juce::MemoryBlock& state = {}, std::optional<float> soundsMeanwhile = {})
    {
        const auto record = startChildLoad(runtime, describe(bundle), state);
        const bool finished = runMessageLoopUntil(
            [&]
            {
                if (soundsMeanwhile.has_value())
                {
                    EXPECT_TRUE(render(64));
                    EXPECT_EQ(buffer.getSample(0, 63), *soundsMeanwhile);
                }
                return record->finished();
            },
            30000);
        EXPECT_TRUE(record->result.success) << record->result.message;
        return finished && record->result.success;
    }

    bool render(int samples, int channels = 2) { return player.render(runtime, buffer, channels, samples, notes); }

    bool isSilent() const { return buffer.getMagnitude(0, buffer.getNumSamples()) == 0.0f; }

    HostedPluginRuntime runtime;
    std::vector<Token> notified;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer notes;
    ChildBlockPlayer player;
};

TEST_F(HostedChildRenderTest, TheChildIsSilentUntilItsPreparationIsAcknowledgedThenPlaysOnEveryTrackChannel)
{
    struct Case
    {
        const char* what;
        const char* bundle;
        float right; // the left channel carries 0.5
    };
    const Case cases[] = {
        {"Fixture Synth: right is minus left", VELKORA_FIXTURE_SYNTH_BUNDLE, -0.5f},
        {"Fixture Mono: both channels carry its one", VELKORA_FIXTURE_MONO_BUNDLE, 0.5f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        notified.clear();
        player.calls = 0;
        ASSERT_TRUE(load(c.bundle));
        EXPECT_FALSE(render(128));
        EXPECT_TRUE(isSilent());

        runtime.prepareToPlay(48000.0, 128, 2);
        ASSERT_EQ(notified.size(), 1u);
        EXPECT_FALSE(render(128));
        EXPECT_TRUE(isSilent());
        EXPECT_EQ(player.calls, 0);

        runtime.completeRenderPreparation(notified[0]);
        ASSERT_TRUE(render(128));
        for (int i = 0; i < 128; ++i)
        {
            ASSERT_FLOAT_EQ(buffer.getSample(0, i), 0.5f) << i;
            ASSERT_FLOAT_EQ(buffer.getSample(1, i), c.right) << i;
        }
        runtime.unloadChild();
        runtime.releaseResources();
    }
}

TEST_F(HostedChildRenderTest, ABlockLongerThanThePreparedSizeRendersWholeWithItsNotesInPlace)
{
    ASSERT_TRUE(load(VELKORA_FIXTURE_SYNTH_BUNDLE));
    runtime.prepareToPlay(44100.0, 64, 2);
    runtime.completeRenderPreparation(notified.at(0));

    notes.clear();
    notes.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(127)), 150);
    player.calls = 0;
    ASSERT_TRUE(render(200));
    EXPECT_EQ(player.calls, 4);
    for (int i = 0; i < 200; ++i)
        ASSERT_FLOAT_EQ(buffer.getSample(0, i), i < 150 ? 0.0f : 0.5f) << i;
}

TEST_F(HostedChildRenderTest, AnOfflineBlockRightAfterAPreparationFromAnotherThreadIsSilentAtOnce)
{
    runtime.onRenderPreparation = nullptr; // the runtime acknowledges itself
    ASSERT_TRUE(load(VELKORA_FIXTURE_SYNTH_BUNDLE));
    runtime.setNonRealtime(true);
    runtime.applyPendingRenderChanges();

    // The message thread (this one) is blocked in join, so the preparation stays posted and the graph
    // never had a render sequence: a render through it would sleep until one exists.
    double renderMs = 0.0;
    bool rendered = true;
    std::thread host(
        [&]
        {
            runtime.prepareToPlay(48000.0, 256, 2);
            const auto start = std::chrono::steady_clock::now();
            rendered = render(256);
            renderMs =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        });
    host.join();
    EXPECT_FALSE(rendered);
    EXPECT_TRUE(isSilent());
    EXPECT_LT(renderMs, 50.0);

    // Once the posted preparation ran, the child plays.
    ASSERT_TRUE(runMessageLoopUntil([this] { return !runtime.hasPostedPreparation(); }, 5000));
    EXPECT_TRUE(render(256));
    EXPECT_FLOAT_EQ(buffer.getSample(0, 255), 0.5f);
}

TEST_F(HostedChildRenderTest, AChildReplacedWhilePlayingSoundsUntilTheNewOneIsAcknowledged)
{
    // Fixture Synth in program "Dark" (128 samples of latency) at level 0.25.
    ASSERT_TRUE(load(VELKORA_FIXTURE_SYNTH_BUNDLE, synthState(2, 0.25f)));
    runtime.prepareToPlay(48000.0, 64, 2);
    runtime.completeRenderPreparation(notified.at(0));
    ASSERT_TRUE(render(64));
    EXPECT_FLOAT_EQ(buffer.getSample(0, 0), 0.25f);
    EXPECT_EQ(runtime.getRenderLatencySamples(), 128);

    // A fresh Fixture Synth (level 0.5, no latency): every block during its load and after it still
    // comes from the old child, and the latency stays, until the new child is acknowledged.
    ASSERT_TRUE(load(VELKORA_FIXTURE_SYNTH_BUNDLE, {}, 0.25f));
    for (int block = 0; block < 4; ++block)
    {
        ASSERT_TRUE(render(64));
        EXPECT_FLOAT_EQ(buffer.getSample(0, 63), 0.25f);
    }
    EXPECT_EQ(runtime.getRenderLatencySamples(), 128);
    runtime.completeRenderPreparation(runtime.getRenderPreparationToken());
    ASSERT_TRUE(render(64));
    EXPECT_FLOAT_EQ(buffer.getSample(0, 0), 0.5f);
    EXPECT_EQ(runtime.getRenderLatencySamples(), 0);

    // Two installs before an acknowledgement: the child that played before both keeps playing until the
    // second is acknowledged, and the first never sounds.
    ASSERT_TRUE(load(VELKORA_FIXTURE_SYNTH_BUNDLE, synthState(0, 0.75f), 0.5f));
    ASSERT_TRUE(load(VELKORA_FIXTURE_SYNTH_BUNDLE, synthState(0, 0.125f), 0.5f));
    ASSERT_TRUE(render(64));
    EXPECT_FLOAT_EQ(buffer.getSample(0, 0), 0.5f);
    runtime.completeRenderPreparation(runtime.getRenderPreparationToken());
    ASSERT_TRUE(render(64));
    EXPECT_FLOAT_EQ(buffer.getSample(0, 0), 0.125f);
}

// JUCE 7.0.5's VST 3 client inside the fixture copies its input bus mapping (a vector) on every process
// call, so a child with an input bus allocates by itself. The runtime's path must add nothing to what the
// child makes: Fixture Mono (no input bus) renders with no allocation at all, and Fixture Synth with
// exactly the allocations it makes when processed directly.
TEST_F(HostedChildRenderTest, RenderingAddsNoAllocationToTheChildsOwnForAnyBlockSizeUpToThePreparedOne)
{
    constexpr int prepared = 256;
    std::vector<int> sizes(prepared);
    std::iota(sizes.begin(), sizes.end(), 1);
    std::shuffle(sizes.begin(), sizes.end(), std::mt19937(11));
    juce::AudioBuffer<float> track(2, prepared);

    struct Case
    {
        const char* bundle;
        bool childAllocatesItself;
    };
    for (const auto& c : {Case{VELKORA_FIXTURE_MONO_BUNDLE, false}, Case{VELKORA_FIXTURE_SYNTH_BUNDLE, true}})
    {
        SCOPED_TRACE(c.bundle);
        notified.clear();
        ASSERT_TRUE(load(c.bundle));
        runtime.prepareToPlay(48000.0, prepared, 2);
        runtime.completeRenderPreparation(notified.at(0));
        auto* child = Access::renderChild(runtime);
        ASSERT_NE(child, nullptr);

        // The child's first blocks may set up what it keeps: one round first, uncounted.
        const auto renderAll = [&]
        {
            std::size_t allocations = 0;
            int rendered = 0;
            for (const int size : sizes)
            {
                juce::AudioBuffer<float> view(track.getArrayOfWritePointers(), 2, size);
                const AllocationCount count;
                rendered += runtime.renderBlock(view, notes, &player, &ChildBlockPlayer::play) ? 1 : 0;
                allocations += count.made();
            }
            EXPECT_EQ(rendered, prepared);
            return allocations;
        };
        renderAll();
        const auto throughRuntime = renderAll();

        std::size_t ownAllocations = 0;
        {
            const juce::ScopedLock lock(child->getCallbackLock());
            for (const int size : sizes)
            {
                juce::AudioBuffer<float> view(track.getArrayOfWritePointers(), child->getTotalNumOutputChannels(), size);
                const AllocationCount count;
                child->processBlock(view, player.slice);
                ownAllocations += count.made();
            }
        }
        EXPECT_EQ(throughRuntime, ownAllocations);
        if (!c.childAllocatesItself)
            EXPECT_EQ(throughRuntime, 0u);
        runtime.unloadChild();
        runtime.releaseResources();
    }
}

// JUCE 7.0.5 hands a VST 3 child its notes in an event list of its own that grows on the audio thread
// whenever one slice carries more events than any slice before, and no public call grows it without
// handing the child events. Up to the most a child has had, a slice allocates nothing.
TEST_F(HostedChildRenderTest, AChildsEventListAllocatesOnlyForASliceWithMoreEventsThanAnyBefore)
{
    constexpr int prepared = 256;
    ASSERT_TRUE(load(VELKORA_FIXTURE_MONO_BUNDLE));
    runtime.prepareToPlay(48000.0, prepared, 2);
    runtime.completeRenderPreparation(notified.at(0));
    player.slice.ensureSize(65536);
    juce::MidiBuffer events;
    events.ensureSize(65536);
    const auto renderWith = [&](int count)
    {
        events.clear();
        for (int i = 0; i < count; ++i)
        {
            const auto note = 48 + i % 24;
            events.addEvent(i % 2 == 0 ? juce::MidiMessage::noteOn(1, note, static_cast<juce::uint8>(100))
                                       : juce::MidiMessage::noteOff(1, note - 1),
                            (i * 3) % prepared);
        }
        juce::AudioBuffer<float> track(2, prepared);
        const AllocationCount allocations;
        EXPECT_TRUE(runtime.renderBlock(track, events, &player, &ChildBlockPlayer::play));
        return allocations.made();
    };

    renderWith(0); // whatever else a child sets up on its first blocks
    EXPECT_GT(renderWith(64), 0u);
    for (const int count : {64, 1, 33, 64, 0})
        EXPECT_EQ(renderWith(count), 0u) << count;
    EXPECT_GT(renderWith(256), 0u);
    for (const int count : {256, 100, 255})
        EXPECT_EQ(renderWith(count), 0u) << count;
}

} // namespace
