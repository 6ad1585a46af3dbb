// An instrument track feeding its child: locked values set at the first sample of their step, the
// gain dips around a change, the fade of a speed change, and what a block re-applies after a change.
// A stand-in for the runtime's graph node hands the block to the engine's callback, as the node does,
// with a child that records every parameter write and slice by frame.
#include "support/AllocationCounter.h"
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/RecordingChildInstrument.h"
#include "support/TrackRenderTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace velkora
{
namespace
{

// At 120 BPM and 48 kHz a beat is 24000 samples and a "1/16" step 6000; 10 ms are 480 samples and
// 1 ms 48.
constexpr double rate = 48000.0;
constexpr std::int64_t stepFrames = 6000;
constexpr int preparedBlockSize = 512;
constexpr int ramp = 480;
constexpr int rise = 48;
const std::vector<std::uint8_t> allNotesOff{0xb0, 123, 0};

using Locked = TrackRenderTestAccess::LockedParameter;
using Write = RecordingChildInstrument::Write;

// The graph node's part: under the child's callback lock it hands the engine the block, in one call or
// in two (the second with the samples already rendered as its offset); or it refuses the block.
RecordingChildInstrument* nodeChild = nullptr;
int nodeSplitAt = -1;
bool nodeRefuses = false;

bool renderThroughNodeStandIn(HostedPluginRuntime&, juce::AudioBuffer<float>& output, juce::MidiBuffer& midi,
                              void* userData, HostedPluginRuntime::RenderChildCallback callback)
{
    if (nodeRefuses || nodeChild == nullptr)
    {
        output.clear();
        return false;
    }
    const juce::ScopedLock lock(nodeChild->getCallbackLock());
    const int n = output.getNumSamples();
    if (nodeSplitAt > 0 && nodeSplitAt < n)
    {
        juce::AudioBuffer<float> first(output.getArrayOfWritePointers(), output.getNumChannels(), 0, nodeSplitAt);
        callback(userData, *nodeChild, first, midi, 0);
        juce::AudioBuffer<float> second(output.getArrayOfWritePointers(), output.getNumChannels(), nodeSplitAt,
                                        n - nodeSplitAt);
        callback(userData, *nodeChild, second, midi, nodeSplitAt);
    }
    else
    {
        callback(userData, *nodeChild, output, midi, 0);
    }
    return true;
}

StepMask firstSteps(int count)
{
    StepMask mask;
    for (int step = 0; step < count; ++step)
        mask.add(step);
    return mask;
}

// The output level the dips leave at frame x around lock changes at the given step starts.
float dipGain(std::int64_t x, const std::vector<std::int64_t>& changes, int window = ramp)
{
    float gain = 1.0f;
    for (const auto start : changes)
    {
        if (x >= start - window && x < start)
            gain = std::min(gain, 1.0f - smoothstepRamp(x - (start - window), window));
        if (x >= start && x < start + rise)
            gain = std::min(gain, smoothstepRamp(x - start, rise));
    }
    return gain;
}

class TrackChildFeedTest : public ::testing::Test
{
protected:
    TrackChildFeedTest() { makeTrack(); }

    ~TrackChildFeedTest() override
    {
        nodeChild = nullptr;
        nodeSplitAt = -1;
        nodeRefuses = false;
    }

    void makeTrack(int latency = 0, int parameters = 2)
    {
        engine = TrackRenderTestAccess::makeEngine();
        access = std::make_unique<TrackRenderTestAccess>(*engine);
        access->setOrder(0, 16);
        access->editPattern([](TrackStepModel& model) { model.setTrackLengthBasisPoints(5000); }, firstSteps(16));
        engine->prepareToPlay(rate, preparedBlockSize, 2);
        engine->reserveChildMidiBuffers();
        access->setChildRenderer(&renderThroughNodeStandIn);
        child = std::make_unique<RecordingChildInstrument>(parameters, latency);
        nodeChild = child.get();
        driver = std::make_unique<TransportDriver>(*engine, preparedBlockSize);
        driver->sampleRate = rate;
    }

    std::uint64_t bind(std::vector<Locked> locked)
    {
        for (std::size_t i = 0; i < locked.size(); ++i)
            if (locked[i].parameter == nullptr)
                locked[i].parameter = child->parameterAt(static_cast<int>(i));
        return access->publishBinding(locked, child.get());
    }

    // Renders up to frame `end` with the block sizes cycling; every block's play head names its frame.
    void runTo(std::int64_t end, const std::vector<int>& sizes = {preparedBlockSize})
    {
        std::size_t next = 0;
        while (driver->frame < end)
        {
            const int size = static_cast<int>(std::min<std::int64_t>(sizes[next], end - driver->frame));
            next = (next + 1) % sizes.size();
            juce::AudioPlayHead::PositionInfo position;
            position.setTimeInSamples(driver->frame);
            driver->position = position;
            driver->renderBlock(size);
        }
    }

    std::vector<Write> writesOf(int parameter, std::int64_t from = 0,
                                std::int64_t to = std::numeric_limits<std::int64_t>::max()) const
    {
        std::vector<Write> found;
        for (const auto& write : child->writesBetween(from, to))
            if (write.parameter == parameter)
                found.push_back(write);
        return found;
    }

    static std::vector<std::pair<std::int64_t, float>> framesAndValues(const std::vector<Write>& writes)
    {
        std::vector<std::pair<std::int64_t, float>> found;
        for (const auto& write : writes)
            found.emplace_back(write.frame, write.value);
        return found;
    }

    // Whether a slice of the child starts exactly at frame.
    bool sliceStartsAt(std::int64_t frame) const
    {
        return std::any_of(child->slices.begin(), child->slices.end(),
                           [frame](const auto& slice) { return slice.start == frame; });
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<TrackEngine> engine;
    std::unique_ptr<TrackRenderTestAccess> access;
    std::unique_ptr<RecordingChildInstrument> child;
    std::unique_ptr<TransportDriver> driver;
};

TEST_F(TrackChildFeedTest, LockedValuesChangeAtTheirStepStartsWithDipsOnlyWhenTheRampIsOn)
{
    for (const int rampMicroseconds : {0, 10000})
    {
        SCOPED_TRACE(rampMicroseconds);
        makeTrack();
        driver->lockRampMicroseconds = rampMicroseconds;
        // "level" locked on steps 2 and 5; the other parameter is bound with its baseline only.
        bind({{nullptr, 0.5f, {{2, 0.8f}, {5, 0.2f}}}, {nullptr, 0.25f, {}}});
        runTo(16 * stepFrames, {512, 300, 1, 77});

        // The block start sets every value; later only a change, at the first sample of its step.
        EXPECT_EQ(framesAndValues(writesOf(0)), (std::vector<std::pair<std::int64_t, float>>{
                                                    {0, 0.5f},
                                                    {2 * stepFrames, 0.8f},
                                                    {3 * stepFrames, 0.5f},
                                                    {5 * stepFrames, 0.2f},
                                                    {6 * stepFrames, 0.5f}}));
        EXPECT_EQ(framesAndValues(writesOf(1)), (std::vector<std::pair<std::int64_t, float>>{{0, 0.25f}}));

        // Every step start begins a slice, which carries its step's note at its first sample and a play
        // head moved to it.
        for (std::int64_t k = 0; k < 16; ++k)
            EXPECT_TRUE(sliceStartsAt(k * stepFrames)) << k;
        for (const auto& slice : child->slices)
        {
            ASSERT_TRUE(slice.timeInSamples.has_value());
            EXPECT_EQ(*slice.timeInSamples, slice.start);
            for (const auto& [position, bytes] : slice.midi)
                if (bytes[0] == 0x90)
                    EXPECT_EQ((slice.start + position) % stepFrames, 0);
        }

        const std::vector<std::int64_t> changes =
            rampMicroseconds > 0 ? std::vector<std::int64_t>{2 * stepFrames, 3 * stepFrames, 5 * stepFrames,
                                                             6 * stepFrames}
                                 : std::vector<std::int64_t>{};
        for (std::size_t x = 0; x < driver->rendered.size(); ++x)
            ASSERT_FLOAT_EQ(driver->rendered[x], dipGain(static_cast<std::int64_t>(x), changes)) << x;
    }
}

TEST_F(TrackChildFeedTest, EqualAdjacentLocksNeitherWriteNorDip)
{
    bind({{nullptr, 0.5f, {{2, 0.8f}, {3, 0.8f}}}});
    runTo(8 * stepFrames);
    EXPECT_EQ(framesAndValues(writesOf(0)),
              (std::vector<std::pair<std::int64_t, float>>{{0, 0.5f}, {2 * stepFrames, 0.8f}, {4 * stepFrames, 0.5f}}));
    for (std::size_t x = 0; x < driver->rendered.size(); ++x)
        ASSERT_FLOAT_EQ(driver->rendered[x], dipGain(static_cast<std::int64_t>(x), {2 * stepFrames, 4 * stepFrames}))
            << x;
}

TEST_F(TrackChildFeedTest, ALockChangeCloserToThePreviousStepThanTheRampGetsTheShorterWindow)
{
    // "1/64" steps are 1500 samples; a 50 ms ramp (2400) does not fit between two of them.
    access->setStepSpeed(24);
    driver->lockRampMicroseconds = 50000;
    bind({{nullptr, 0.5f, {{2, 0.8f}}}});
    runTo(4 * 1500);

    EXPECT_EQ(framesAndValues(writesOf(0)),
              (std::vector<std::pair<std::int64_t, float>>{{0, 0.5f}, {3000, 0.8f}, {4500, 0.5f}}));
    // The window stops one sample after the previous step's start.
    for (std::size_t x = 0; x < driver->rendered.size(); ++x)
        ASSERT_FLOAT_EQ(driver->rendered[x], dipGain(static_cast<std::int64_t>(x), {3000, 4500}, 1499)) << x;
    EXPECT_EQ(driver->rendered[1500], 1.0f);
    EXPECT_LT(driver->rendered[1502], 1.0f);
}

TEST_F(TrackChildFeedTest, AChildWithLatencyDipsAtTheStepStartAndOneLatencyLater)
{
    makeTrack(128);
    bind({{nullptr, 0.5f, {{2, 0.8f}}}});
    runTo(4 * stepFrames);
    for (std::size_t x = 0; x < driver->rendered.size(); ++x)
    {
        const auto at = static_cast<std::int64_t>(x);
        const float expected = std::min(dipGain(at, {2 * stepFrames, 3 * stepFrames}),
                                        dipGain(at - 128, {2 * stepFrames, 3 * stepFrames}));
        ASSERT_FLOAT_EQ(driver->rendered[x], expected) << x;
    }
    EXPECT_EQ(driver->rendered[2 * stepFrames], 0.0f);
    EXPECT_EQ(driver->rendered[2 * stepFrames + 128], 0.0f);
}

TEST_F(TrackChildFeedTest, AStoppedTrackHoldsTheCapturedStepElseTheBaselinesAppliedOnce)
{
    struct Case
    {
        const char* what;
        int captureStep;
        float expected;
    };
    for (const auto& test : {Case{"captured step", 5, 0.2f}, Case{"no capture", -1, 0.5f}})
    {
        SCOPED_TRACE(test.what);
        makeTrack();
        ASSERT_TRUE(engine->getRuntime().setParameterCaptureStep(test.captureStep));
        bind({{nullptr, 0.5f, {{5, 0.2f}}}});
        driver->playing = false;
        runTo(4 * 512);
        EXPECT_EQ(framesAndValues(writesOf(0)), (std::vector<std::pair<std::int64_t, float>>{{0, test.expected}}));
        // Stopped blocks render whole.
        EXPECT_EQ(child->slices.size(), 4u);
    }

    // Stopping while a lock plays goes back to the baseline once.
    makeTrack();
    bind({{nullptr, 0.5f, {{2, 0.8f}}}});
    runTo(2 * stepFrames + 1000);
    driver->playing = false;
    const auto stoppedAt = driver->frame;
    runTo(stoppedAt + 4 * 512);
    EXPECT_EQ(framesAndValues(writesOf(0, stoppedAt)),
              (std::vector<std::pair<std::int64_t, float>>{{stoppedAt, 0.5f}}));
}

TEST_F(TrackChildFeedTest, OnlyAChangeTheLocksDependOnMakesABlockReapplyThem)
{
    // Parameter 1 is moved by MOD 1 only.
    std::array<float, modulationSourceCount> byFirstSource{};
    byFirstSource[0] = 0.5f;
    const std::vector<Locked> locked{{nullptr, 0.5f, {{2, 0.8f}}}, {nullptr, 0.25f, {}, byFirstSource}};
    bind(locked);
    runTo(2048);

    struct Case
    {
        const char* what;
        std::function<void()> change;
        bool reapplies;
    };
    const Case cases[] = {
        {"nothing", [] {}, false},
        {"an unused MOD source", [&] { driver->modSources[3] = 0.7f; }, false},
        {"a new lock ramp while playing", [&] { driver->lockRampMicroseconds = 2000; }, false},
        {"the MOD source a parameter follows", [&] { driver->modSources[0] = 0.4f; }, true},
        {"the same binding published again", [&] { bind(locked); }, true},
        {"a write into the child by the engine", [&] { access->raiseRenderStateEpoch(); }, true},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.what);
        test.change();
        const auto blockStart = driver->frame;
        runTo(blockStart + 512);
        const auto written = child->writesBetween(blockStart, blockStart + 512);
        if (test.reapplies)
        {
            // Every value goes out at the block start, equal ones too.
            ASSERT_EQ(written.size(), 2u);
            EXPECT_EQ(written[0].frame, blockStart);
            EXPECT_EQ(written[1].frame, blockStart);
            EXPECT_FLOAT_EQ(written[0].value, 0.5f);
        }
        else
        {
            EXPECT_TRUE(written.empty());
        }
    }
}

TEST_F(TrackChildFeedTest, AMissedBlockStartsTheNextWithAllNotesOffAndEveryValue)
{
    HostedPluginRuntimeTestAccess::setRenderIdentity(engine->getRuntime(), 1);
    bind({{nullptr, 0.5f, {{2, 0.8f}}}, {nullptr, 0.25f, {}}});
    runTo(2 * stepFrames + 1024);

    nodeRefuses = true;
    runTo(driver->frame + 512);
    EXPECT_TRUE(access->childMissedBlock());
    nodeRefuses = false;

    const auto slicesBefore = child->slices.size();
    const auto resumedAt = child->frame;
    runTo(driver->frame + 512);
    ASSERT_GT(child->slices.size(), slicesBefore);
    const auto& first = child->slices[slicesBefore];
    ASSERT_FALSE(first.midi.empty());
    EXPECT_EQ(first.midi.front().first, 0);
    EXPECT_EQ(first.midi.front().second, allNotesOff);
    // Step 2's value and the baseline of the other parameter, both at the block's first sample.
    const auto written = child->writesBetween(resumedAt, resumedAt + 512);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].frame, resumedAt);
    EXPECT_FLOAT_EQ(written[0].value, 0.8f);
    EXPECT_EQ(written[1].frame, resumedAt);
    EXPECT_FLOAT_EQ(written[1].value, 0.25f);
}

TEST_F(TrackChildFeedTest, AChildThatIsNotTheBoundOneRendersWholeAndTheNextBlockReappliesEverything)
{
    bind({{nullptr, 0.5f, {{2, 0.8f}}}, {nullptr, 0.25f, {}}});
    runTo(2 * stepFrames - 256);

    // The child was replaced; its binding still names the old one.
    RecordingChildInstrument replacement(2);
    nodeChild = &replacement;
    runTo(driver->frame + 512);
    EXPECT_EQ(replacement.slices.size(), 1u); // across the step start, in one call
    EXPECT_TRUE(replacement.writes.empty());
    EXPECT_EQ(child->writes.size(), 2u); // the first block's
    for (int x = 0; x < 512; ++x)
        ASSERT_EQ(driver->scratch.getSample(0, x), 1.0f);

    nodeChild = child.get();
    const auto resumedAt = child->frame;
    runTo(driver->frame + 512);
    EXPECT_EQ(child->writesBetween(resumedAt, resumedAt + 1).size(), 2u);
}

TEST_F(TrackChildFeedTest, WithoutLocksTheChildRendersInOneCallPerBlock)
{
    bind({});
    runTo(3 * stepFrames);
    EXPECT_EQ(child->slices.size(), static_cast<std::size_t>((3 * stepFrames + 511) / 512));
    EXPECT_TRUE(child->writes.empty());
}

TEST_F(TrackChildFeedTest, ASpeedChangeFadesDownBeforeTheNextMaskedStepAndRisesOverAMillisecond)
{
    struct Case
    {
        const char* what;
        std::int64_t switchAt;
        int blockSize;
        int down;
        bool writes; // step 0's value goes out when the fade is down
    };
    // From "1/16" to "1/8" inside step 1: at the new speed the frame lies in step 0, and the next step
    // (1) starts at 12000.
    const Case cases[] = {
        {"the ramp fits before the next step", 9000, 500, ramp, true},
        {"the next step starts within the ramp", 11700, 300, 300, false},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.what);
        makeTrack();
        // Every step carries its own value.
        Locked ladder{nullptr, 0.0f, {}};
        for (int step = 0; step < 16; ++step)
            ladder.locks.emplace_back(step, static_cast<float>(step + 1) / 16.0f);
        bind({ladder});
        runTo(test.switchAt, {test.blockSize});

        access->setStepSpeed(15);
        runTo(test.switchAt + 2 * test.blockSize, {test.blockSize});

        const auto written = writesOf(0, test.switchAt, 12000);
        ASSERT_EQ(written.size(), test.writes ? 1u : 0u);
        if (test.writes)
        {
            EXPECT_EQ(written[0].frame, test.switchAt + test.down);
            EXPECT_FLOAT_EQ(written[0].value, 1.0f / 16.0f);
        }
        // The fade starts from the level the block before ended on (inside the dip before the old speed's
        // step 2 in the second case).
        const float startLevel = driver->rendered[static_cast<std::size_t>(test.switchAt - 1)];
        for (int x = 0; x < test.down + rise; ++x)
        {
            const float expected = x < test.down ? (1.0f - smoothstepRamp(x, test.down)) * startLevel
                                                 : smoothstepRamp(x - test.down, rise);
            ASSERT_FLOAT_EQ(driver->rendered[static_cast<std::size_t>(test.switchAt + x)], expected) << x;
        }
    }
}

TEST_F(TrackChildFeedTest, ANodeThatRendersTheBlockInTwoCallsFeedsTheSameValuesAndLevels)
{
    const auto renderWithSplit = [&](int split)
    {
        makeTrack(64);
        nodeSplitAt = split;
        Locked ladder{nullptr, 0.5f, {{1, 0.1f}, {2, 0.1f}, {4, 0.9f}, {9, 0.3f}}};
        bind({ladder, {nullptr, 0.2f, {{4, 0.6f}}}});
        runTo(12 * stepFrames, {512, 333});
        return std::pair{child->writes, driver->rendered};
    };
    const auto whole = renderWithSplit(-1);
    const auto split = renderWithSplit(200);
    ASSERT_EQ(whole.first.size(), split.first.size());
    for (std::size_t i = 0; i < whole.first.size(); ++i)
    {
        EXPECT_EQ(whole.first[i].frame, split.first[i].frame);
        EXPECT_EQ(whole.first[i].parameter, split.first[i].parameter);
        EXPECT_EQ(whole.first[i].value, split.first[i].value);
    }
    EXPECT_EQ(whole.second, split.second);
}

TEST_F(TrackChildFeedTest, FeedingAllocatesNothingForAnyBlockSizeUpToThePreparedSize)
{
    makeTrack(32);
    child->recording = false;
    std::array<float, modulationSourceCount> byFirstSource{};
    byFirstSource[0] = 0.5f;
    Locked ladder{nullptr, 0.5f, {}};
    for (int step = 0; step < 16; step += 3)
        ladder.locks.emplace_back(step, static_cast<float>(step) / 16.0f);
    bind({ladder, {nullptr, 0.25f, {{7, 0.9f}}, byFirstSource}});
    juce::AudioPlayHead::PositionInfo position;
    position.setTimeInSamples(0);
    position.setPpqPosition(0.0);
    position.setBpm(120.0);
    driver->position = position;

    for (int size = 1; size <= preparedBlockSize; ++size)
    {
        driver->modSources[0] = static_cast<float>(size % 7) / 7.0f;
        if (size % 50 == 0)
            access->setStepSpeed(static_cast<std::uint8_t>(size % 100 == 0 ? 18 : 15));
        const auto segment = driver->nextSegment(size);
        const AllocationCount count;
        engine->renderBlock(driver->scratch, driver->midi, segment, driver->position, driver->lockRampMicroseconds,
                            {}, driver->modSources);
        ASSERT_EQ(count.made(), 0u) << size;
        driver->keepOutput(size);
    }
}

} // namespace
} // namespace velkora
