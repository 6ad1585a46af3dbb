// The audio thread's render of a runtime's child with test doubles: when a block may enter the child
// (the preparation tokens), how the child's channels reach the track's, how a long block is split, the
// wait for the child's lock, the swap of a playing child, and the published host position.
#include "support/AllocationCounter.h"
#include "support/ChildBlockPlayer.h"
#include "support/FakeHostedInstance.h"
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <numeric>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace velkora
{
namespace
{

using Access = HostedPluginRuntimeTestAccess;
using Options = FakeHostedInstance::Options;
using Buses = FakeHostedInstance::Buses;
using Token = HostedPluginRuntime::RenderPreparationToken;

Options withLevel(Options options, float level)
{
    options.parameters = {{"level", "Level", level}, {"tone", "Tone", 0.5f}};
    return options;
}

class HostedPluginRuntimeRenderTest : public ::testing::Test
{
public:
    HostedPluginRuntimeRenderTest()
    {
        noteOn.ensureSize(1024);
        // The note sits at sample 0, so a block sounds from its first sample. The buffer is passed
        // unchanged with each block, which is why a single block is enough to tell sound from
        // silence.
        noteOn.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(127)), 0);
    }

    // Shutting down here happens before any member is destroyed, so notified and snapshots, which
    // the callback of listen() writes through this, still exist if the runtime calls it.
    ~HostedPluginRuntimeRenderTest() override { runtime.shutdown(); }

    // What a test keeps of an installed pair. The counters are shared, so they can still be read
    // after the runtime has destroyed the instances, as the tests that wait for destroyed == 1 do.
    struct Child
    {
        std::shared_ptr<FakeHostedInstance::Counters> render;
        std::shared_ptr<FakeHostedInstance::Counters> authoring;
        // Not owned: the runtime takes the instance over in install(), so this pointer must not be
        // used once that child has been unloaded or replaced.
        FakeHostedInstance* renderInstance = nullptr;
        std::uint64_t identity = 0;
    };

    // Installs a pair of doubles as a finished load does; both carry the options (the authoring one is
    // the canonical one whose state the render one receives).
    Child install(const Options& options = {})
    {
        auto render = std::make_unique<FakeHostedInstance>(options);
        auto authoring = std::make_unique<FakeHostedInstance>(options);
        // Counters and the raw pointer are taken before the two moves below leave the unique
        // pointers null. The identity stays 0 until the runtime has assigned one.
        Child child{render->counters(), authoring->counters(), render.get(), 0};
        const auto result =
            Access::installLoaded(runtime, std::move(render), std::move(authoring), FakeHostedInstance::describe(options));
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_TRUE(result.success) << result.message;
        child.identity = result.renderIdentity;
        lastInstalled = child;
        return child;
    }

    // The engine's part: note each finalised preparation, acknowledge none of them by itself.
    void listen()
    {
        // Called synchronously from within a finalisation, so tests may look at notified right
        // after prepareToPlay() without running the message loop.
        runtime.onRenderPreparation = [this](Token token, HostedPluginRuntime::PluginSnapshot snapshot)
        {
            notified.push_back(token);
            snapshots.push_back(std::move(snapshot));
            // Acknowledges from inside the callback, so the runtime is re-entered while its
            // finalisation is still on the stack. With the flag off, a test has to pass the token
            // back itself.
            if (acknowledgeAtOnce)
                runtime.completeRenderPreparation(token);
        };
    }

    // One block of the given size on a buffer that held something else; the child's notes are held.
    bool render(int samples, int channels = 2) { return played.render(runtime, buffer, channels, samples, noteOn); }

    // Compares with exact zero over all channels of the last rendered block. As render() starts
    // from a buffer that held something else, this also proves that the runtime wrote the silence.
    bool isSilent() const { return buffer.getMagnitude(0, buffer.getNumSamples()) == 0.0f; }

    // Every sample of the channel equals the value.
    bool channelIs(int channel, float value) const
    {
        // Exact comparison is sound here because the expected levels (0.5, 0.25, 0.125 and their
        // negatives) have exact float representations. An empty buffer would pass, so check the
        // render result as well.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (buffer.getSample(channel, i) != value)
                return false;
        return true;
    }

    // Declared first and therefore destroyed last: JUCE's message manager has to exist for as long
    // as the runtime and the instances it holds.
    juce::ScopedJuceInitialiser_GUI juce;
    HostedPluginRuntime runtime;
    std::vector<Token> notified;
    std::vector<HostedPluginRuntime::PluginSnapshot> snapshots;
    bool acknowledgeAtOnce = false;
    // Lets the table test reach the counters of whatever child a case installed inside its own
    // steps.
    Child lastInstalled;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer noteOn;
    ChildBlockPlayer played;
};

// Each case brings the runtime into one state, then a single block is tried. The block gets
// through only when one and the same token, child identity and serial together, has been both
// finalised and acknowledged; every other case must give silence and leave the child uncalled.
TEST_F(HostedPluginRuntimeRenderTest, ABlockEntersTheChildOnlyWhileItsPreparationIsActive)
{
    struct Case
    {
        const char* what;
        std::function<void(HostedPluginRuntimeRenderTest&)> steps;
        bool renders;
    };
    const auto prepare = [](HostedPluginRuntimeRenderTest& t) { t.runtime.prepareToPlay(48000.0, 64, 2); };
    const Case cases[] = {
        {"no child", [&](auto& t) { prepare(t); }, false},
        {"installed, never prepared",
         [&](auto& t)
         {
             t.listen();
             t.install();
             // An install into a runtime that was never prepared finalises nothing, so there is no
             // token to acknowledge.
             EXPECT_TRUE(t.notified.empty());
         },
         false},
        {"finalised, not acknowledged",
         [&](auto& t)
         {
             t.listen();
             t.install();
             prepare(t);
             // A failed ASSERT leaves only this lambda; the loop below still renders the block and
             // checks it.
             ASSERT_EQ(t.notified.size(), 1u);
             EXPECT_EQ(Access::finalisedToken(t.runtime), t.notified[0]);
         },
         false},
        {"finalised and acknowledged",
         [&](auto& t)
         {
             t.listen();
             t.install();
             prepare(t);
             t.runtime.completeRenderPreparation(t.notified.at(0));
         },
         true},
        {"no engine listening: the runtime acknowledges itself",
         [&](auto& t)
         {
             t.install();
             prepare(t);
         },
         true},
        {"acknowledged before the finalisation, which asks again",
         [&](auto& t)
         {
             t.listen();
             t.install();
             // Splits the preparation in two, so that the acknowledgement can arrive before the
             // finalisation.
             const auto token = Access::prepareWithoutFinalising(t.runtime, 48000.0, 64, 2);
             t.runtime.completeRenderPreparation(token);
             EXPECT_EQ(Access::acknowledgedToken(t.runtime), token);
             // The early acknowledgement is recorded but activates nothing: the active token is
             // still the empty one.
             EXPECT_EQ(Access::activeToken(t.runtime), Token{});
             // Switched on only now, so that the callback answers the notification which the
             // finalisation on the next line sends for the same token.
             t.acknowledgeAtOnce = true;
             Access::finalise(t.runtime, token, false);
             EXPECT_EQ(t.notified, std::vector<Token>{token});
         },
         true},
        {"the first preparation's token after a second preparation",
         [&](auto& t)
         {
             t.listen();
             t.install();
             prepare(t);
             prepare(t);
             ASSERT_EQ(t.notified.size(), 2u);
             // Equal arguments still give a new serial, so the first token cannot stand for the
             // second preparation.
             EXPECT_NE(t.notified[0].serial, t.notified[1].serial);
             t.runtime.completeRenderPreparation(t.notified[0]);
         },
         false},
        {"a token naming another child",
         [&](auto& t)
         {
             t.listen();
             const auto child = t.install();
             prepare(t);
             // The serial is right in both calls and only the identity is wrong, once the next
             // number and once 0. A matching serial alone must not activate the child.
             t.runtime.completeRenderPreparation({child.identity + 1, t.notified.at(0).serial});
             t.runtime.completeRenderPreparation({0, t.notified.at(0).serial});
         },
         false},
        {"a finalisation of an older serial after the acknowledgement of the current one",
         [&](auto& t)
         {
             t.listen();
             t.install();
             prepare(t);
             const auto first = t.notified.at(0);
             // Now the second serial is current and acknowledged but not finalised. Finalising the
             // first one must neither notify again, so the count stays 1, nor activate anything.
             const auto second = Access::prepareWithoutFinalising(t.runtime, 48000.0, 64, 2);
             t.runtime.completeRenderPreparation(second);
             Access::finalise(t.runtime, first, true);
             EXPECT_EQ(t.notified.size(), 1u);
         },
         false},
        {"released",
         [&](auto& t)
         {
             // Without listen() the runtime acknowledges itself, so the child could play before
             // the release. The child stays installed; only its preparation is gone.
             t.install();
             prepare(t);
             t.runtime.releaseResources();
         },
         false},
        {"unloaded",
         [&](auto& t)
         {
             t.install();
             prepare(t);
             t.runtime.unloadChild();
         },
         false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        HostedPluginRuntimeRenderTest& self = *this;
        // Puts the shared fixture back to a bare runtime, since all cases run in one test. The
        // callback goes too, because a case that does not call listen() relies on the runtime
        // acknowledging itself.
        runtime.unloadChild();
        runtime.releaseResources();
        runtime.onRenderPreparation = nullptr;
        notified.clear();
        acknowledgeAtOnce = false;
        // Gives the reaper the message loop until its queue is empty, so that children of the
        // previous case are out of the way before the next one is installed.
        runMessageLoopUntil([this] { return Access::reaper(runtime).queued == 0; }, 3000);

        // The case without a child installs nothing and would otherwise look at the counters of
        // the case before.
        lastInstalled = {};
        c.steps(self);
        const auto renderCounts = lastInstalled.render;
        // Read after the steps, so that only a call made by the render below can change the count.
        const int processedBefore = renderCounts != nullptr ? renderCounts->processBlock.load() : 0;

        EXPECT_EQ(render(64), c.renders);
        if (c.renders)
        {
            EXPECT_TRUE(channelIs(0, 0.5f));
            EXPECT_TRUE(channelIs(1, -0.5f));
            // 64 samples at a prepared size of 64 make exactly one piece.
            EXPECT_EQ(played.calls, 1);
        }
        else
        {
            EXPECT_TRUE(isSilent());
            EXPECT_EQ(played.calls, 0);
            if (renderCounts != nullptr)
                EXPECT_EQ(renderCounts->processBlock.load(), processedBefore);
        }
    }
}

// Track channel n takes child channel n, or the child's last one when it has fewer: with a stereo
// child and three track channels, channel 2 takes child channel 1 and gets -0.5. Nothing is mixed
// down: the mono track gets 0.5, whereas the mean of 0.5 and -0.5 would be 0.
TEST_F(HostedPluginRuntimeRenderTest, EachTrackChannelTakesTheChildChannelOfItsNumberOrTheLastOne)
{
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto mono = juce::AudioChannelSet::mono();
    struct Case
    {
        const char* what;
        juce::AudioChannelSet layout;
        int trackChannels;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"stereo child, stereo track", stereo, 2, {0.5f, -0.5f}},
        {"mono child, stereo track", mono, 2, {0.5f, 0.5f}},
        {"stereo child, mono track", stereo, 1, {0.5f}},
        {"mono child, mono track", mono, 1, {0.5f}},
        {"stereo child, three track channels", stereo, 3, {0.5f, -0.5f, -0.5f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Removes the child of the case before, so that each layout is a first install and not a
        // swap behind a child that still plays.
        runtime.unloadChild();
        Options options;
        options.buses = Buses().withOutput("Output", c.layout, true);
        install(options);
        runtime.prepareToPlay(44100.0, 32, c.trackChannels);
        ASSERT_TRUE(render(32, c.trackChannels));
        for (int channel = 0; channel < c.trackChannels; ++channel)
            EXPECT_TRUE(channelIs(channel, c.expected[static_cast<std::size_t>(channel)])) << channel;
    }
}

// With a prepared size of 64, a block of 150 becomes 64 + 64 + 22 samples at offsets 0, 64 and
// 128. The note at 140 falls 12 samples into the last piece, so the output must be silent up to
// sample 139 and sound from 140 on.
TEST_F(HostedPluginRuntimeRenderTest, ABlockLongerThanThePreparedSizeRendersWholeInPiecesAtTheirOffsets)
{
    install();
    runtime.prepareToPlay(44100.0, 64, 2);
    // The note starts inside the third piece: each piece must be fed from its own place in the block.
    noteOn.clear();
    noteOn.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(127)), 140);

    ASSERT_TRUE(render(150));
    ASSERT_EQ(played.calls, 3);
    EXPECT_EQ((std::vector<int>{played.offsets[0], played.offsets[1], played.offsets[2]}),
              (std::vector<int>{0, 64, 128}));
    EXPECT_EQ((std::vector<int>{played.sizes[0], played.sizes[1], played.sizes[2]}),
              (std::vector<int>{64, 64, 22}));
    for (int i = 0; i < 150; ++i)
    {
        const float left = i < 140 ? 0.0f : 0.5f;
        ASSERT_EQ(buffer.getSample(0, i), left) << i;
        // Before the note this compares with -0.0f, which equals 0.0f, so the one expression
        // serves both halves.
        ASSERT_EQ(buffer.getSample(1, i), -left) << i;
    }
}

// Counts allocations around publishing the position and rendering, for each size from 1 to 256 and
// one longer block. The buffers, the sizes and the position are set up outside the counted part.
TEST_F(HostedPluginRuntimeRenderTest, RenderingAllocatesNothingForAnyBlockSizeUpToThePreparedOne)
{
    constexpr int prepared = 256;
    install();
    runtime.prepareToPlay(48000.0, prepared, 2);
    std::vector<int> sizes(prepared);
    std::iota(sizes.begin(), sizes.end(), 1);
    // A mixed order makes small blocks follow large ones and the other way round, so storage
    // resized on a change of size would show. The fixed seed repeats the order from run to run.
    std::shuffle(sizes.begin(), sizes.end(), std::mt19937(7));
    // 3 * 256 + 5 = 773 samples, which is three full pieces and one of 5, and fits the 1024
    // samples of the track.
    sizes.push_back(3 * prepared + 5); // and one longer block, in pieces

    juce::AudioBuffer<float> track(2, 4 * prepared);
    juce::Optional<juce::AudioPlayHead::PositionInfo> position = juce::AudioPlayHead::PositionInfo();
    position->setBpm(120.0);
    std::size_t allocations = 0;
    int rendered = 0;
    for (const int size : sizes)
    {
        // Refers to the track's memory instead of copying it, and is made before the count starts.
        juce::AudioBuffer<float> view(track.getArrayOfWritePointers(), 2, size);
        const AllocationCount count;
        runtime.publishHostPosition(position);
        // Calls the runtime directly with the player as callback and context, so that work done by
        // the fixture's render() helper is not counted.
        rendered += runtime.renderBlock(view, noteOn, &played, &ChildBlockPlayer::play) ? 1 : 0;
        allocations += count.made();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(rendered, static_cast<int>(sizes.size()));
}

// The test thread holds the child's callback lock while a second thread renders. With a valid
// preparation the block waits and then sounds; if the preparation is cleared during the wait, the
// block must notice it after getting the lock and give silence without entering the child.
TEST_F(HostedPluginRuntimeRenderTest, ABlockWaitsForTheChildsLockOnlyWhileItsPreparationStaysActive)
{
    const auto child = install();
    runtime.prepareToPlay(48000.0, 64, 2);
    auto& lock = child.renderInstance->getCallbackLock();

    // The order matters: the second round releases the runtime for good, and the check after the
    // loop relies on that.
    for (const bool invalidateWhileWaiting : {false, true})
    {
        SCOPED_TRACE(invalidateWhileWaiting ? "invalidated while waiting" : "tokens stay valid");
        const int processedBefore = child.render->processBlock.load();

        std::atomic<bool> finished{false};
        std::atomic<bool> result{false};
        lock.enter();
        // Needs a thread of its own: the lock is recursive, so a render on the thread that holds
        // it would pass straight through.
        std::thread audio(
            [&]
            {
                result = render(64);
                finished = true;
            });
        // Time for the audio thread to reach the lock, so that the check below finds it waiting
        // there.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_FALSE(finished.load()); // waiting for the lock
        if (invalidateWhileWaiting)
            runtime.releaseResources(); // clears the active token; the lock is recursive on this thread
        lock.exit();
        // The buffer and the player belong to the fixture and are read only after the join, when
        // the audio thread no longer writes them.
        audio.join();

        if (invalidateWhileWaiting)
        {
            EXPECT_FALSE(result.load());
            EXPECT_TRUE(isSilent());
            EXPECT_EQ(played.calls, 0);
            EXPECT_EQ(child.render->processBlock.load(), processedBefore);
        }
        else
        {
            EXPECT_TRUE(result.load());
            EXPECT_TRUE(channelIs(0, 0.5f));
        }
    }

    // Once the tokens are gone a busy lock is not waited for at all.
    lock.enter();
    // The lock is held until after the join, so a render that waited for it would never return and
    // the test would hang here.
    std::thread audio([&] { EXPECT_FALSE(render(64)); });
    audio.join();
    lock.exit();
}

// A host's reset reaches the child on the message thread; a VST 3 child deactivates and activates
// again, which can take long, under its callback lock. The blocks meanwhile are silent rather than late.
TEST_F(HostedPluginRuntimeRenderTest, AChildsSlowResetNeverHoldsTheAudioThreadAndTheTrackPlaysOnAfterIt)
{
    constexpr int resets = 5;
    constexpr auto resetTime = std::chrono::milliseconds(150);
    Options slowReset;
    // Sleeps inside the child's own reset call. Other lifecycle calls pass at once, so preparing
    // the child stays quick.
    slowReset.onLifecycleCall = [resetTime](const char* call)
    {
        if (juce::String(call) == "reset")
            std::this_thread::sleep_for(resetTime);
    };
    const auto child = install(slowReset);
    runtime.prepareToPlay(48000.0, 64, 2);
    ASSERT_TRUE(render(64));

    // The audio thread: a block of 64 samples every 1.33 ms, timed.
    std::atomic<bool> stop{false};
    std::atomic<double> longestBlockMs{0.0};
    std::atomic<int> silentBlocks{0};
    std::atomic<int> soundingBlocks{0};
    std::thread audio(
        [&]
        {
            // The thread has a buffer and a player of its own, so it shares neither with the
            // fixture while the main thread runs the message loop.
            juce::AudioBuffer<float> block;
            ChildBlockPlayer player;
            const auto period = std::chrono::microseconds(1333);
            auto next = std::chrono::steady_clock::now();
            while (!stop.load())
            {
                const auto start = std::chrono::steady_clock::now();
                const bool rendered = player.render(runtime, block, 2, 64, noteOn);
                const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
                // Only this thread writes the maximum, so a separate load and store lose nothing.
                longestBlockMs = std::max(longestBlockMs.load(), took.count());
                // A block counts as sounding or as silent only if the return value and the samples
                // agree; a mismatch is counted in neither and so cannot help the checks below.
                if (rendered && block.getSample(0, 63) == 0.5f)
                    ++soundingBlocks;
                else if (!rendered && block.getMagnitude(0, 64) == 0.0f)
                    ++silentBlocks;
                // The deadline advances by whole periods from the start, so a late block is made
                // up for and the rate holds on average.
                next += period;
                std::this_thread::sleep_until(next);
            }
        });

    for (int round = 0; round < resets; ++round)
    {
        SCOPED_TRACE(round);
        const int soundingBefore = soundingBlocks.load();
        // Before each reset the child must be heard playing for more than five blocks, which shows
        // that it recovered from the reset before.
        ASSERT_TRUE(runMessageLoopUntil([&] { return soundingBlocks.load() > soundingBefore + 5; }, 3000));
        runtime.reset();
        runtime.applyPendingRenderChanges();
        // Taken after the reset calls have returned, so the blocks awaited next were rendered
        // after them.
        const int soundingAfterReset = soundingBlocks.load();
        // The preparation in force plays again at once: no new acknowledgement is needed.
        EXPECT_TRUE(runMessageLoopUntil([&] { return soundingBlocks.load() > soundingAfterReset + 5; }, 3000));
    }
    stop = true;
    audio.join();

    EXPECT_EQ(child.render->reset.load(), resets);
    // Where waiting for the reset would take its 150 ms; the bound leaves room for a loaded machine's
    // scheduling, a block itself takes well under a millisecond.
    EXPECT_LT(longestBlockMs.load(), 50.0);
    // A reset of 150 ms spans about 112 periods of 1.333 ms. Asking for more than 20 silent blocks
    // per reset, 100 in all, leaves a wide margin for a busy machine.
    EXPECT_GT(silentBlocks.load(), resets * 20);
    // The same child is still active, so the sound came back without a new install.
    EXPECT_EQ(Access::activeIdentity(runtime), child.identity);
}

// Install, acknowledge and play one child, then install a second over it. Level and latency tell
// which of them is in force: 0.5 and 128 samples until the pending token is acknowledged, 0.25 and
// 0 afterwards.
TEST_F(HostedPluginRuntimeRenderTest, ASwapKeepsTheOldChildSoundingAndItsLatencyUntilTheNewOneIsActive)
{
    listen();
    Options dark;
    dark.latencySamples = 128;
    auto& observer = runtime.getRenderLatencyObserver();

    const auto old = install(dark);
    runtime.prepareToPlay(48000.0, 64, 2);
    runtime.completeRenderPreparation(notified.at(0));
    ASSERT_TRUE(render(64));
    EXPECT_TRUE(channelIs(0, 0.5f));
    EXPECT_EQ(runtime.getRenderLatencySamples(), 128);

    // A fresh child at another level and without latency: nothing changes for the listener until it
    // is acknowledged, and it is not told of the install.
    const auto fresh = install(withLevel({}, 0.25f));
    EXPECT_EQ(notified.size(), 1u);
    // As the listener was not called, the token has to be fetched from the runtime. It is already
    // finalised and lacks only the acknowledgement.
    const auto pending = runtime.getRenderPreparationToken();
    EXPECT_EQ(Access::pendingToken(runtime), pending);
    EXPECT_EQ(Access::finalisedToken(runtime), pending);
    for (int block = 0; block < 3; ++block)
    {
        ASSERT_TRUE(render(64)) << block;
        EXPECT_TRUE(channelIs(0, 0.5f)) << block;
    }
    EXPECT_EQ(fresh.render->processBlock.load(), 0);
    EXPECT_EQ(runtime.getRenderLatencySamples(), 128);

    // Only the child that will play counts latency reports now.
    const auto reports = observer.getLatencyChangeCount();
    // The count is compared with a value read just before, because earlier steps may have raised
    // it.
    const auto latencyReport = juce::AudioProcessorListener::ChangeDetails().withLatencyChanged(true);
    old.renderInstance->reportChange(latencyReport);
    EXPECT_EQ(observer.getLatencyChangeCount(), reports);
    fresh.renderInstance->reportChange(latencyReport);
    EXPECT_EQ(observer.getLatencyChangeCount(), reports + 1);

    runtime.completeRenderPreparation(pending);
    ASSERT_TRUE(render(64));
    EXPECT_TRUE(channelIs(0, 0.25f));
    EXPECT_EQ(runtime.getRenderLatencySamples(), 0);
    // The old pair is no longer held as outgoing after this block, while its destruction is left
    // to the message loop below, where both halves must go.
    EXPECT_FALSE(Access::hasOutgoingChildren(runtime));
    EXPECT_TRUE(runMessageLoopUntil([&] { return old.render->destroyed == 1 && old.authoring->destroyed == 1; },
                                    3000));
}

// Three children with levels 0.5, 0.75 and 0.125: the first plays, the second is replaced while
// still pending and is never expected in the output, and the third takes over on its
// acknowledgement.
TEST_F(HostedPluginRuntimeRenderTest, TwoInstallsBeforeTheAcknowledgementDropTheFirstNewChildAtOnce)
{
    listen();
    Options playing;
    playing.latencySamples = 32;
    const auto before = install(playing);
    runtime.prepareToPlay(48000.0, 64, 2);
    runtime.completeRenderPreparation(notified.at(0));

    const auto first = install(withLevel({}, 0.75f));
    ASSERT_TRUE(render(64));
    const auto second = install(withLevel({}, 0.125f));
    // Dropped without waiting for an acknowledgement; destroyed in a message of their own.
    EXPECT_TRUE(runMessageLoopUntil(
        [&] { return first.render->destroyed.load() == 1 && first.authoring->destroyed.load() == 1; }, 3000));
    // The playing child must survive the second install, since it still has to fill the blocks
    // until the swap.
    EXPECT_EQ(before.render->destroyed.load(), 0);

    ASSERT_TRUE(render(64));
    EXPECT_TRUE(channelIs(0, 0.5f));
    EXPECT_EQ(runtime.getRenderLatencySamples(), 32);

    // The first new child's token is no longer current.
    runtime.completeRenderPreparation({first.identity, Access::pendingToken(runtime).serial});
    ASSERT_TRUE(render(64));
    EXPECT_TRUE(channelIs(0, 0.5f));

    runtime.completeRenderPreparation(runtime.getRenderPreparationToken());
    ASSERT_TRUE(render(64));
    EXPECT_TRUE(channelIs(0, 0.125f));
    EXPECT_EQ(second.identity, runtime.getRenderIdentity());
}

// Unlike an install, a preparation does not keep the old child sounding. The swap is settled at
// once in favour of the new child, and blocks are silent until the new token is acknowledged.
TEST_F(HostedPluginRuntimeRenderTest, APreparationOfTheRuntimeEndsAPendingSwapWithTheNewChild)
{
    listen();
    install();
    runtime.prepareToPlay(48000.0, 64, 2);
    runtime.completeRenderPreparation(notified.at(0));
    const auto fresh = install(withLevel({}, 0.25f));

    runtime.prepareToPlay(48000.0, 128, 2);
    EXPECT_FALSE(Access::hasOutgoingChildren(runtime));
    EXPECT_EQ(Access::pendingToken(runtime), Token{});
    EXPECT_FALSE(render(64));
    // The install during playback sent no notification, so the last entry comes from the second
    // prepareToPlay().
    runtime.completeRenderPreparation(notified.back());
    ASSERT_TRUE(render(64));
    EXPECT_TRUE(channelIs(0, 0.25f));
    EXPECT_EQ(notified.back().renderIdentity, fresh.identity);
}

// Follows the number of states set on the render child: 1 after the preparation, still 1 after
// finalising the same token again, 2 after the authoring state changed, and 3 after a new
// preparation although the state stayed the same.
TEST_F(HostedPluginRuntimeRenderTest, AStateAlreadyAppliedToTheSameRenderChildIsNotAppliedAgain)
{
    const auto child = install();
    runtime.prepareToPlay(48000.0, 64, 2);
    EXPECT_EQ(child.render->setStateInformation.load(), 1);

    const auto token = runtime.getRenderPreparationToken();
    Access::finalise(runtime, token, false);
    EXPECT_EQ(child.render->setStateInformation.load(), 1);

    // A changed authoring state is applied; a new preparation forgets what was applied.
    auto* authoring = dynamic_cast<FakeHostedInstance*>(Access::authoringInstance(runtime).get());
    ASSERT_NE(authoring, nullptr);
    // Changes the authoring instance alone; the render child learns of it through the finalisation
    // that follows.
    authoring->parameter("level")->setValue(0.3f);
    Access::finalise(runtime, token, false);
    EXPECT_EQ(child.render->setStateInformation.load(), 2);
    runtime.prepareToPlay(48000.0, 64, 2);
    EXPECT_EQ(child.render->setStateInformation.load(), 3);
    EXPECT_TRUE(render(64));
}

TEST_F(HostedPluginRuntimeRenderTest, TheFinalisationReportsTheAuthoringStateAndStartsThePreviewRunner)
{
    listen();
    const auto child = install();
    // The rate is passed on to the preview runner, whose block size is derived from it, as the
    // last checks show.
    runtime.prepareToPlay(96000.0, 64, 2);
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].renderIdentity, child.identity);
    EXPECT_EQ(snapshots[0].description.name, "Fake Synth");
    juce::MemoryBlock state;
    Access::authoringInstance(runtime)->getStateInformation(state);
    EXPECT_EQ(snapshots[0].state, state);

    const auto runner = Access::previewRunner(runtime);
    ASSERT_NE(runner, nullptr);
    EXPECT_TRUE(runner->isThreadRunning());
    EXPECT_EQ(runner->getPreviewSampleRate(), 96000.0);
    EXPECT_EQ(runner->getPreviewBlockSize(), HostedPluginRuntime::previewBlockSizeForRate(96000.0));
}

// The authoring instance throwing on its preview thread would end the host; it ends only the preview.
TEST_F(HostedPluginRuntimeRenderTest, AChildThatThrowsWhileItPreviewsStopsThePreviewAndTheTrackPlaysOn)
{
    // Shared between the test and the callback, so the flag lives as long as either instance still
    // holds a copy of the callback.
    auto throwOnPreview = std::make_shared<std::atomic<bool>>(true);
    Options options;
    options.onProcessBlock = [throwOnPreview](FakeHostedInstance&, juce::AudioBuffer<float>&)
    {
        // Both instances carry this callback. The check of the current thread keeps the fault to
        // the preview, so the render child can play the same options without throwing.
        if (throwOnPreview->load() && dynamic_cast<AuthoringPreviewRunner*>(juce::Thread::getCurrentThread()) != nullptr)
            throw std::runtime_error("child fault");
    };
    const auto child = install(options);
    runtime.prepareToPlay(48000.0, 64, 2);
    const auto runner = Access::previewRunner(runtime);
    ASSERT_NE(runner, nullptr);
    ASSERT_TRUE(runner->isEnabled());

    // A pending change, a visible editor and the wake signal together set the runner going on a
    // preview turn.
    runtime.markAuthoringChanged();
    runner->getActivity()->visibleEditors = 1;
    runner->getActivity()->wake.signal();
    ASSERT_TRUE(runMessageLoopUntil([&] { return !runner->isEnabled(); }, 3000));
    const int authoringBlocks = child.authoring->processBlock.load();
    EXPECT_GE(authoringBlocks, 1);
    // Disabling the preview leaves its thread running, which is what allows the same runner to be
    // enabled again further down.
    EXPECT_TRUE(runner->isThreadRunning());
    // The change the turn took stays pending for the message thread; nothing else previews.
    EXPECT_TRUE(runtime.isAuthoringChangePending());
    EXPECT_FALSE(runtime.isAuthoringSettled());
    // The editor still counts as visible, so a runner that kept previewing would raise the block
    // count during this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(child.authoring->processBlock.load(), authoringBlocks);

    ASSERT_TRUE(render(64));
    EXPECT_TRUE(channelIs(0, 0.5f));

    // Started anew (as the next preparation does), the runner previews again.
    throwOnPreview->store(false);
    runtime.prepareToPlay(48000.0, 64, 2);
    // The pointer was taken before the fault, so this shows the existing runner enabled again
    // rather than a new one in its place.
    EXPECT_TRUE(runner->isEnabled());
    EXPECT_TRUE(runMessageLoopUntil([&] { return runtime.isAuthoringSettled(); }, 3000));
    runner->getActivity()->visibleEditors = 0;
}

// Opens a window with a baseline that is wrong on purpose and expects the state transfer in
// prepareToPlay() to replace it with the state of the authoring instance, first for a window on
// that instance and then for one on another.
TEST_F(HostedPluginRuntimeRenderTest, TheTransferredStateBecomesTheBaselineOfTheAuthoringInstanceItCameFrom)
{
    install();
    const auto authoring = Access::authoringInstance(runtime);
    Access::openWindow(runtime, 0, authoring.get(), juce::MemoryBlock("stale", 5));
    runtime.prepareToPlay(48000.0, 64, 2);

    juce::MemoryBlock state;
    authoring->getStateInformation(state);
    EXPECT_EQ(Access::window(runtime).baselineState, state);

    // The child is mapped, so the transfer also takes a fresh baseline of its authoring instance, even
    // when the open window belonged to another instance.
    FakeHostedInstance other({});
    Access::openWindow(runtime, 0, &other, juce::MemoryBlock("other", 5));
    runtime.prepareToPlay(48000.0, 64, 2);
    EXPECT_EQ(Access::window(runtime).baselineState, state);
    // The baseline names the instance it was taken from, so the pointer to the other double has
    // been replaced along with its state.
    EXPECT_EQ(Access::window(runtime).baselineInstance, authoring.get());
    Access::openWindow(runtime, -1);
}

TEST(HostedPluginRuntimeHostPosition, PublishesWhatTheHostGaveAndFourFourWithoutAPosition)
{
    using Position = HostedPluginRuntime::HostPosition;
    juce::ScopedJuceInitialiser_GUI juce;
    HostedPluginRuntime runtime;

    juce::AudioPlayHead::PositionInfo info;
    info.setBpm(97.0);
    info.setPpqPosition(12.5);
    info.setTimeInSamples(44100);
    info.setIsPlaying(true);
    info.setIsLooping(true);
    info.setLoopPoints(juce::AudioPlayHead::LoopPoints{4.0, 8.0});
    info.setTimeSignature(juce::AudioPlayHead::TimeSignature{7, 8});
    info.setBarCount(3);
    runtime.publishHostPosition(info);

    Position read;
    std::uint64_t sequence = 0;
    ASSERT_TRUE(runtime.readPublishedHostPosition(read, sequence));
    // Compared as a whole, so a flag for a field the host did not give, such as the time in
    // seconds, would fail as surely as a missing one.
    const int expectedFlags = Position::hasPosition | Position::hasBpm | Position::hasPpqPosition |
                              Position::hasTimeInSamples | Position::isPlaying | Position::isLooping |
                              Position::hasLoopPoints | Position::hasTimeSignature | Position::hasBarCount;
    EXPECT_EQ(read.flags, expectedFlags);
    EXPECT_EQ(read.bpm, 97.0);
    EXPECT_EQ(read.ppqPosition, 12.5);
    EXPECT_EQ(read.timeInSamples, 44100);
    EXPECT_EQ(read.loopStartPpq, 4.0);
    EXPECT_EQ(read.loopEndPpq, 8.0);
    EXPECT_EQ(read.timeSignatureNumerator, 7);
    EXPECT_EQ(read.timeSignatureDenominator, 8);
    EXPECT_EQ(read.barCount, 3);
    EXPECT_EQ(read.timeInSeconds, 0.0); // not given

    // A host without a position: flags 0, the time signature 4/4, every other field 0.
    runtime.publishHostPosition({});
    ASSERT_TRUE(runtime.readPublishedHostPosition(read, sequence));
    EXPECT_EQ(read.flags, 0);
    EXPECT_EQ(read.timeSignatureNumerator, 4);
    EXPECT_EQ(read.timeSignatureDenominator, 4);
    EXPECT_EQ(read.bpm, 0.0);
    EXPECT_EQ(read.loopEndPpq, 0.0);
    EXPECT_EQ(read.barCount, 0);

    // A position with nothing in it still says that a position was given.
    runtime.publishHostPosition(juce::AudioPlayHead::PositionInfo());
    // The flags alone distinguish this from no position at all: hasPosition is set and nothing
    // else.
    ASSERT_TRUE(runtime.readPublishedHostPosition(read, sequence));
    EXPECT_EQ(read.flags, Position::hasPosition);
}

// Reads the position back as JUCE's own type together with its sequence number. Each finished
// publication adds 2, so the numbers run 0, 2, 4, 6, 8 and 10 through the test.
TEST(HostedPluginRuntimeHostPosition, EveryFieldReadsBackWholeWithItsSequenceUnlessAWriteIsUnderWay)
{
    juce::ScopedJuceInitialiser_GUI juce;
    HostedPluginRuntime runtime;
    std::optional<juce::AudioPlayHead::PositionInfo> read;
    std::uint64_t sequence = 0;

    // Nothing published yet: no position, under sequence 0.
    ASSERT_TRUE(runtime.readPublishedHostPosition(read, sequence));
    EXPECT_FALSE(read.has_value());
    EXPECT_EQ(sequence, 0u);

    juce::AudioPlayHead::PositionInfo info;
    info.setBpm(97.5);
    info.setTimeSignature(juce::AudioPlayHead::TimeSignature{7, 8});
    // Negative times, as before the start of a timeline, must keep their sign: -441 samples and
    // -0.01 seconds.
    info.setTimeInSamples(-441);
    info.setTimeInSeconds(-0.01);
    info.setPpqPosition(12.25);
    info.setPpqPositionOfLastBarStart(10.5);
    info.setBarCount(3);
    info.setLoopPoints(juce::AudioPlayHead::LoopPoints{4.0, 16.0});
    info.setEditOriginTime(2.5);
    // Larger than 32 bits can hold, so a narrowed copy would not compare equal.
    info.setHostTimeNs(123'456'789'012ull);
    // A rate no frame-rate type names, so the base rate itself must travel.
    info.setFrameRate(juce::AudioPlayHead::FrameRate().withBaseRate(50).withDrop().withPullDown());
    info.setIsPlaying(true);
    info.setIsRecording(true);
    info.setIsLooping(true);

    runtime.publishHostPosition(info);
    ASSERT_TRUE(runtime.readPublishedHostPosition(read, sequence));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, info);
    EXPECT_EQ(sequence, 2u);

    // A position without a field keeps it absent; a host without a position gives none.
    runtime.publishHostPosition(juce::AudioPlayHead::PositionInfo());
    ASSERT_TRUE(runtime.readPublishedHostPosition(read, sequence));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, juce::AudioPlayHead::PositionInfo());
    EXPECT_EQ(sequence, 4u);
    runtime.publishHostPosition({});
    ASSERT_TRUE(runtime.readPublishedHostPosition(read, sequence));
    EXPECT_FALSE(read.has_value());
    EXPECT_EQ(sequence, 6u);

    // A writer stopped in the middle of a write fails every attempt and hands out nothing.
    runtime.publishHostPosition(info);
    // Leaves the write open on this same thread, so nothing can finish it during the read. The
    // reader has to give up by itself; one that retried until it succeeded would hang.
    HostedPluginRuntimeTestAccess::beginHostPositionWrite(runtime, 200.0);
    // Both outputs are set to known values first, so the checks after the failed read show that it
    // left them untouched.
    read.reset();
    sequence = 0;
    EXPECT_FALSE(runtime.readPublishedHostPosition(read, sequence));
    EXPECT_FALSE(read.has_value());
    EXPECT_EQ(sequence, 0u);
    HostedPluginRuntimeTestAccess::endHostPositionWrite(runtime);
    ASSERT_TRUE(runtime.readPublishedHostPosition(read, sequence));
    // The writer finished: what it wrote is the next publication.
    ASSERT_TRUE(read.has_value() && read->getBpm().hasValue());
    EXPECT_EQ(*read->getBpm(), 200.0);
    // The publication before the interrupted write had brought the sequence to 8, and ending the
    // write makes it 10.
    EXPECT_EQ(sequence, 10u);
}

} // namespace
} // namespace velkora
