// An instrument track playing a real child through the processor's block loop: "level" locked on steps
// changes the child's DC level exactly at those step starts, with the dips of the lock ramp around each
// change (and one child latency later), and the block loop allocates nothing of its own while it feeds
// the child. Until the engine loads children itself, the tests load one through the track's runtime,
// acknowledge its preparation and bind the locks to the render child directly.
#include "HeadlessHost.h"
#include "support/AllocationCounter.h"
#include "support/ChildLoadRecord.h"
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/MessageLoop.h"
#include "support/ProcessorBlockTestSupport.h"
#include "HostRenderSettings.h"

#include <engine/sequencing/StepWindowContext.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

using namespace velkora;
using namespace velkora::testhost;

namespace
{

using Access = HostedPluginRuntimeTestAccess;

// At 120 BPM and 48 kHz a beat is 24000 samples and a "1/16" step 6000; 10 ms are 480 samples and
// 1 ms 48.
using velkora::testhost::rate;
using velkora::testhost::blockSize;
using velkora::testhost::stepFrames;
constexpr int ramp = 480;
constexpr int rise = 48;

juce::MemoryBlock synthState(int program, float level)
{
    juce::XmlElement saved("FIXTURE_STATE");
    saved.setAttribute("program", program);
    saved.setAttribute("level", level);
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary(saved, chunk);
    return hostStateFromPluginChunk(chunk);
}

// The gain the dips leave at frame x around lock changes at the given step starts.
float dipGain(std::int64_t x, const std::vector<std::int64_t>& changes)
{
    float gain = 1.0f;
    for (const auto start : changes)
    {
        if (x >= start - ramp && x < start)
            gain = std::min(gain, 1.0f - smoothstepRamp(x - (start - ramp), ramp));
        if (x >= start && x < start + rise)
            gain = std::min(gain, smoothstepRamp(x - start, rise));
    }
    return gain;
}

class InstrumentChildFeedTest : public ::testing::Test
{
protected:
    InstrumentChildFeedTest()
    {
        playHead.sampleRate = rate;
        processor.setPlayHead(&playHead);
        processor.prepareToPlay(rate, blockSize);
    }

    ~InstrumentChildFeedTest() override
    {
        processor.releaseResources();
    }

    // The child on the first track, playing every step of a 16-step pattern with whole-step notes at
    // full velocity, its preparation acknowledged; false when it did not load.
    bool loadChild(const char* bundle, const juce::MemoryBlock& state = {})
    {
        engine = processor.getTrackRuntime(0)->engine.get();
        access = std::make_unique<TrackRenderTestAccess>(*engine);
        playEveryStepWithWholeNotes(*access, 16);

        auto& runtime = engine->getRuntime();
        const auto found = runtime.scanPluginFile(bundle);
        if (found.size() != 1)
            return false;
        engine->reserveChildMidiBuffers();
        const auto record = startChildLoad(runtime, found[0], state);
        if (!runMessageLoopUntil([&] { return record->finished(); }, 30000) || !record->result.success)
        {
            ADD_FAILURE() << "load: " << record->result.message;
            return false;
        }
        // The installed child plays once its preparation is acknowledged.
        runtime.completeRenderPreparation(runtime.getRenderPreparationToken());

        child = Access::renderChild(runtime);
        if (child == nullptr)
            return false;
        // Hosted VST 3 parameters are known by number; the fixture's "level" is named "Level".
        for (auto* parameter : child->getParameters())
            if (parameter->getName(64) == "Level")
                level = parameter;
        if (level == nullptr)
            ADD_FAILURE() << "no level parameter";
        return level != nullptr;
    }

    void lockLevel(float baseline, std::vector<std::pair<int, float>> locks)
    {
        access->publishBinding({{level, baseline, std::move(locks)}}, child);
    }

    // The left channel of `frames` more samples of the running host transport.
    std::vector<float> play(std::int64_t frames)
    {
        return renderLeftChannel(processor, playHead, frames, blockSize);
    }

    const juce::ScopedJuceInitialiser_GUI juceInit;
    PluginProcessor processor;
    TestPlayHead playHead;
    TrackEngine* engine = nullptr;
    std::unique_ptr<TrackRenderTestAccess> access;
    juce::AudioPluginInstance* child = nullptr;
    juce::AudioProcessorParameter* level = nullptr;
};

TEST_F(InstrumentChildFeedTest, LockedLevelsChangeExactlyAtTheirStepStartsWithDipsOnlyWhenTheRampIsOn)
{
    // Steps 3 and 4 carry equal locks: nothing changes between them. Steps 5 and 7 play the baseline.
    const auto levelAt = [](std::int64_t frame)
    {
        switch (frame / stepFrames)
        {
        case 3:
        case 4:
            return 0.8f;
        case 6:
            return 0.2f;
        default:
            return 0.5f;
        }
    };
    const std::vector<std::int64_t> changes{3 * stepFrames, 5 * stepFrames, 6 * stepFrames, 7 * stepFrames};

    ASSERT_TRUE(loadChild(VELKORA_FIXTURE_SYNTH_BUNDLE));
    lockLevel(0.5f, {{3, 0.8f}, {4, 0.8f}, {6, 0.2f}});
    for (const int rampMicroseconds : {0, 10000})
    {
        SCOPED_TRACE(rampMicroseconds);
        // A new ramp time counts from a stop on.
        processor.clickGuardMicroseconds = rampMicroseconds;
        playHead.playing = false;
        play(blockSize);
        playHead.playing = true;
        playHead.frame = 0;
        const auto left = play(8 * stepFrames);

        // The track's mix scales the child's DC; a frame in step 0 away from every dip gives the scale.
        const float scale = left[1000] / 0.5f;
        ASSERT_GT(std::abs(scale), 0.1f);
        for (std::size_t x = 1; x < left.size(); ++x)
        {
            const auto frame = static_cast<std::int64_t>(x);
            const float gain = rampMicroseconds > 0 ? dipGain(frame, changes) : 1.0f;
            ASSERT_NEAR(left[x], scale * levelAt(frame) * gain, 1.0e-5f) << x;
        }
    }
}

TEST_F(InstrumentChildFeedTest, AChildWithLatencyDipsAtTheStepStartAndOneLatencyLater)
{
    // "Dark": latency 128.
    ASSERT_TRUE(loadChild(VELKORA_FIXTURE_SYNTH_BUNDLE, synthState(2, 0.25f)));
    ASSERT_EQ(child->getLatencySamples(), 128);
    lockLevel(0.25f, {{2, 0.75f}});
    const auto left = play(4 * stepFrames);

    const float scale = left[1000] / 0.25f;
    ASSERT_GT(std::abs(scale), 0.1f);
    const std::vector<std::int64_t> changes{2 * stepFrames, 3 * stepFrames};
    for (std::size_t x = 1; x < left.size(); ++x)
    {
        const auto frame = static_cast<std::int64_t>(x);
        const float locked = frame / stepFrames == 2 ? 0.75f : 0.25f;
        const float gain = std::min(dipGain(frame, changes), dipGain(frame - 128, changes));
        ASSERT_NEAR(left[x], scale * locked * gain, 1.0e-5f) << x;
    }
    EXPECT_EQ(left[2 * stepFrames], 0.0f);
    EXPECT_EQ(left[2 * stepFrames + 128], 0.0f);
}

// Fixture Mono: JUCE 7.0.5's VST 3 client allocates in every process call of a child with an input bus
// (Fixture Synth), which is the child's own doing; Fixture Mono has none and allocates nothing.
TEST_F(InstrumentChildFeedTest, TheBlockLoopAllocatesNothingWhileItFeedsAChildWithLocksAndRoutes)
{
    ASSERT_TRUE(loadChild(VELKORA_FIXTURE_MONO_BUNDLE));
    std::array<float, modulationSourceCount> byFirstSource{};
    byFirstSource[0] = 0.4f;
    TrackRenderTestAccess::LockedParameter ladder{level, 0.5f, {}, byFirstSource};
    for (int step = 0; step < 16; step += 3)
        ladder.locks.emplace_back(step, static_cast<float>(step) / 16.0f);
    access->publishBinding({ladder}, child);
    addTrackRoute(processor, 1, 0, ModulationDestination::VOLUME, -0.3f);
    addTrackRoute(processor, 2, 0, ModulationDestination::SPEED, 0.2f);
    const auto& parameters = processor.getHostParameters();

    std::vector<int> sizes(blockSize);
    std::iota(sizes.begin(), sizes.end(), 1);
    std::shuffle(sizes.begin(), sizes.end(), std::mt19937(29));
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    // The child's first blocks may set up what it keeps: one round first, uncounted.
    for (const bool counted : {false, true})
    {
        std::size_t allocations = 0;
        for (std::size_t i = 0; i < sizes.size(); ++i)
        {
            for (int source = 0; source < 3; ++source)
                *parameters.modulationSources[static_cast<std::size_t>(source)] =
                    static_cast<float>((i + static_cast<std::size_t>(source)) % 5) / 5.0f;
            playHead.playing = i % 100 < 90;
            buffer.setSize(2, sizes[i], false, false, true);
            const AllocationCount count;
            processor.processBlock(buffer, midi);
            allocations += count.made();
            playHead.frame += sizes[i];
        }
        if (counted)
            EXPECT_EQ(allocations, 0u);
    }
}

} // namespace
