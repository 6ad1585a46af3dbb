/*
 * Tests TrackEngine from one thread, standing in for the audio thread and the editor by pinning
 * and releasing slots by hand. Data goes from the step model, the sample asset or a play position
 * into a free slot, and becomes visible when that slot is made current; readers keep a slot
 * unchanged for as long as they hold it. An access struct reaches the engine's members, and a
 * fixture builds engines and counts their callbacks. A derived fixture adds an engine already
 * switched to a sample track, which must happen before a sample can be installed.
 */
#include <engine/track/TrackEngine.h>
#include "support/StepMaskBuilders.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <string>
#include <vector>

namespace velkora
{

// Reaches the engine's slot sets and render-side words as the audio thread and the editor do.
struct TrackEngineTestAccess
{
    explicit TrackEngineTestAccess(TrackEngine& e) : engine(e) {}
    // Held by reference only, so the engine must outlive this object; the test that destroys its
    // engine early creates no access object.
    TrackEngine& engine;

    auto& patternSlots() { return engine.patternSlots; }
    auto& sampleSlots() { return engine.sampleAssetSlots; }
    auto& playSlots() { return engine.playPositionSlots; }
    TrackStepModel& model() { return engine.model; }
    juce::CriticalSection& modelLock() { return engine.modelLock; }
    juce::CriticalSection& settingsLock() { return engine.settingsLock; }
    bool publishPending() const { return engine.patternPublishPending != 0; }
    std::uint8_t notePlaybackMode() const { return engine.notePlaybackMode.load(); }
    void setNotePlaybackMode(std::uint8_t mode) { engine.notePlaybackMode = mode; }
    // Writes the settings straight into the engine without range checks, so a test can store
    // values such as length 300 or mode 7 and see how preparation or reset handles them.
    void setOrderSettings(std::uint8_t mode, std::uint16_t length, std::uint8_t speed, std::uint64_t seed)
    {
        engine.playbackMode = mode;
        engine.patternLength = length;
        engine.stepSpeed = speed;
        engine.randomSeed = seed;
    }
    const OrderTimeline& timeline() const { return engine.order.timeline; }
    std::uint64_t orderSeed() const { return engine.order.applied.seed; }
    std::uint64_t randomSeed() const { return engine.randomSeed.load(); }
    std::uint8_t lastSpeedIndex() const { return engine.lastSpeedIndex; }
    double sampleRate() const { return engine.sampleRate; }
    std::uint64_t renderStateEpoch() const { return engine.renderStateEpoch.load(); }
    std::int32_t outputDelaySamples() const { return engine.outputDelaySamples.load(); }
    void setVoiceSampleSerial(std::uint64_t serial) { engine.voiceSampleSerial = serial; }
    PlayPosition ringOutput() const { return engine.playPositionDelay.getOutput(); }
    int ringSize() const { return engine.playPositionDelay.size(); }
    SampleVoice& voice() { return engine.voice; }
    StepEventBuffer& events() { return engine.events; }
    // As a block after the preparation leaves them: its reset done, then events generated.
    void leaveEventsAsABlockWould(std::uint64_t count, bool overflow)
    {
        // eventsStartAgain() is also true while a reset is pending. With the request cleared and a
        // count of 3 left behind, it can only become true again through the lifecycle call under
        // test.
        engine.eventsResetPending = 0;
        engine.events.count = count;
        engine.events.overflow = overflow;
    }
    // The events start again at the next block: reset, or their reset asked for.
    bool eventsStartAgain() const
    {
        return engine.eventsResetPending.load() != 0 || (engine.events.count == 0 && !engine.events.overflow);
    }
    PlayPosition advanceRing(PlayPosition value)
    {
        return engine.playPositionDelay.advance(value, 512, 4096);
    }

    PlayPosition currentPlayPosition()
    {
        // The value is copied into the result before the pin goes out of scope, so the caller
        // never reads a slot that a later publication may rewrite.
        const auto pin = playSlots().pin();
        return *pin;
    }
    StepPatternSnapshot currentPattern()
    {
        const auto pin = patternSlots().pin();
        return *pin;
    }
    int enable(const StepMask& steps)
    {
        // Takes settingsLock before modelLock. Code that needs both must keep this order, since
        // nesting them the other way round on another thread could deadlock.
        const juce::ScopedLock settings(settingsLock());
        const juce::ScopedLock modelScope(modelLock());
        // Gives the slot index of the current pattern, also when nothing changed, or -1 when no
        // slot was free to publish into.
        return engine.setEnabledSteps(steps);
    }
};

namespace
{

using velkora::fixtures::maskOf;

std::shared_ptr<const SampleAsset> makeAsset(const juce::String& name)
{
    auto asset = std::make_shared<SampleAsset>();
    asset->name = name;
    asset->sampleRate = 44100.0;
    // AudioBuffer::setSize leaves new samples uninitialised by default, so they are cleared to
    // give the asset defined content.
    asset->audio.setSize(1, 16);
    asset->audio.clear();
    // Each asset gets its own waveform object, so a test can tell by pointer which sample the
    // display state refers to.
    asset->waveform = std::make_shared<SampleWaveform>();
    return asset;
}

class TrackEngineTest : public ::testing::Test
{
protected:
    std::unique_ptr<TrackEngine> makeEngine(std::uint64_t seed = 0x1234)
    {
        // The callbacks capture the fixture, not the engine. The counters therefore stay readable
        // after an engine is gone, and the fixture must outlive each engine it makes.
        return std::make_unique<TrackEngine>([this] { ++latencyCalls; }, seed,
                                             [this](bool, std::uint64_t) { ++stateCalls; },
                                             [this](bool a, bool b) {
                                                 gestures.push_back({a, b});
                                             });
    }

    // Declared first so that it is destroyed after the other members. An engine held by a derived
    // fixture is destroyed earlier still, so JUCE's message system exists for the engine's whole
    // life.
    juce::ScopedJuceInitialiser_GUI juce;
    int latencyCalls = 0;
    int stateCalls = 0;
    std::vector<std::pair<bool, bool>> gestures;
};

TEST_F(TrackEngineTest, NewEngineStartsAsAnInstrumentTrackWithFourEqualEmptyPatternSlots)
{
    // Both ends of the 64-bit range are included, so that a seed of 0 cannot be taken to mean "no
    // seed" and replaced.
    const std::uint64_t seeds[] = {0, 1, 0x41a6e9d57c238bf1ull, ~0ull};
    for (const auto seed : seeds)
    {
        auto engine = makeEngine(seed);
        TrackEngineTestAccess access(*engine);
        EXPECT_EQ(access.patternSlots().publishCounter(), 0u);
        // Reads the slot without pinning it, which is fine here because no other thread publishes
        // or reads.
        const auto& first = access.patternSlots().read(0);
        EXPECT_TRUE(first.enabledSteps.isEmpty());
        EXPECT_EQ(first, access.model().makeSnapshot());
        for (int slot = 1; slot < 4; ++slot)
            EXPECT_EQ(access.patternSlots().read(slot), first);

        // the seed is kept as given, also 0
        EXPECT_EQ(access.randomSeed(), seed);
        // The order already runs on the seed at construction, before any preparation or reset.
        EXPECT_EQ(access.orderSeed(), seed);
        EXPECT_EQ(access.timeline().current.seed, seed);
        EXPECT_EQ(access.timeline().current.mode, PlaybackMode::forward);
        EXPECT_EQ(access.timeline().current.length, 32);
        EXPECT_EQ(access.timeline().count, 0u);

        EXPECT_FALSE(engine->isSampleTrack());
        EXPECT_EQ(engine->getStatusText(), "No child instrument loaded");
        EXPECT_FALSE(engine->getRuntime().hasLoadedChild());
        // Serial 0 goes with "no sample installed", and -1.0 is the position reported when there
        // is nothing to show.
        EXPECT_EQ(access.currentPlayPosition(), (PlayPosition{0, -1.0}));
    }
}

TEST_F(TrackEngineTest, PublishingSkipsSlotsTheAudioThreadHoldsAndStaysPendingWhenAllAreHeld)
{
    auto engine = makeEngine();
    TrackEngineTestAccess access(*engine);
    auto& slots = access.patternSlots();
    // Indices are collected in order of acquisition and stay pinned, so each publication finds one
    // free slot fewer.
    std::vector<int> held;

    // the audio thread pins each pattern as it becomes current
    held.push_back(slots.acquire());
    EXPECT_EQ(access.enable(maskOf({0})), 1);
    held.push_back(slots.acquire());
    EXPECT_EQ(access.enable(maskOf({0, 4})), 2);
    held.push_back(slots.acquire());
    EXPECT_EQ(access.enable(maskOf({0, 4, 8})), 3);
    held.push_back(slots.acquire());
    EXPECT_EQ(held, (std::vector<int>{0, 1, 2, 3}));
    // The counter does not simply count publications. The values here fit four times the number of
    // publications plus the current slot: 3 * 4 + 3 = 15 now, and 4 * 4 + 0 = 16 after the next
    // one lands in slot 0.
    EXPECT_EQ(slots.publishCounter(), 15u);

    // every other slot is held: nothing is published, the reader keeps the last pattern
    EXPECT_EQ(access.enable(maskOf({0, 4, 8, 12})), -1);
    EXPECT_TRUE(access.publishPending());
    EXPECT_EQ(slots.publishCounter(), 15u);
    EXPECT_EQ(access.currentPattern().enabledSteps, maskOf({0, 4, 8}));
    EXPECT_EQ(slots.read(held[0]).enabledSteps, StepMask{}); // a held slot was never rewritten

    // Slot 3 stays current after the release; the next publication moves on to slot 0, which
    // explains the return value below.
    for (const auto index : held)
        slots.release(index);

    // the same mask again still publishes while a publication is pending
    EXPECT_EQ(access.enable(maskOf({0, 4, 8, 12})), 0);
    EXPECT_FALSE(access.publishPending());
    EXPECT_EQ(slots.publishCounter(), 16u);
    EXPECT_EQ(access.currentPattern().enabledSteps, maskOf({0, 4, 8, 12}));

    // unchanged and nothing pending: no publication
    EXPECT_EQ(access.enable(maskOf({0, 4, 8, 12})), 0);
    EXPECT_EQ(slots.publishCounter(), 16u);
}

TEST_F(TrackEngineTest, PublishedPatternCarriesTheModelAndTheEnabledSteps)
{
    auto engine = makeEngine();
    TrackEngineTestAccess access(*engine);
    access.enable(maskOf({3, 200}));
    {
        // Edits to the model and the publication that follows sit under one hold of modelLock, so
        // no other holder of that lock can change the model between them.
        const juce::ScopedLock modelScope(access.modelLock());
        ASSERT_TRUE(access.model().setTrackNote(72));
        ASSERT_TRUE(access.model().setStepVelocity(3, 50));

        // a prepared but uncommitted snapshot is not seen by readers
        const auto counter = access.patternSlots().publishCounter();
        // Fills a free slot from the model and returns its index, but leaves the publish counter
        // alone. Readers go on seeing the default note 60 until publishStepModel() makes a pattern
        // current.
        const auto prepared = engine->publishStepModelSnapshot(access.model());
        ASSERT_GE(prepared, 0);
        EXPECT_EQ(access.patternSlots().publishCounter(), counter);
        EXPECT_EQ(access.currentPattern().note, 60);

        EXPECT_GE(engine->publishStepModel(), 0);
    }
    const auto pattern = access.currentPattern();
    EXPECT_EQ(pattern.note, 72);
    // A step value has two parts in the snapshot: a bit saying that step 3 overrides the track,
    // and the value itself. Both must arrive together.
    EXPECT_TRUE(pattern.overrides.velocity.contains(3));
    EXPECT_EQ(pattern.steps.velocity[3], 50);
    // Publishing the model keeps the steps enabled earlier; they are not part of the edit made
    // here.
    EXPECT_EQ(pattern.enabledSteps, maskOf({3, 200}));
}

TEST_F(TrackEngineTest, SwitchingToASampleTrackResetsTheNoteModeAndPublishesOneShotPlayback)
{
    auto engine = makeEngine();
    TrackEngineTestAccess access(*engine);
    // Stored directly, so that the switch has a value other than retrig to reset.
    access.setNotePlaybackMode(static_cast<std::uint8_t>(NotePlaybackMode::slide));
    {
        const juce::ScopedLock modelScope(access.modelLock());
        ASSERT_TRUE(access.model().setTrackSamplePlaybackMode(SamplePlaybackMode::loopPingPong));
        engine->publishStepModel();
    }
    // The sample playback mode is carried in the pattern of an instrument track too. This confirms
    // that oneShot below comes from the switch and was not there before.
    EXPECT_EQ(access.currentPattern().mode, static_cast<std::uint8_t>(SamplePlaybackMode::loopPingPong));

    engine->switchToSampleTrack();
    EXPECT_TRUE(engine->isSampleTrack());
    EXPECT_EQ(access.notePlaybackMode(), static_cast<std::uint8_t>(NotePlaybackMode::retrig));
    // The switch publishes the changed model itself; the test makes no publish call after it.
    EXPECT_EQ(access.currentPattern().mode, static_cast<std::uint8_t>(SamplePlaybackMode::oneShot));
}

TEST_F(TrackEngineTest, LifecycleCallsResetRenderStateAndPublishTheCleanPlayPosition)
{
    // The step fields are expected increases, not totals, because the preparation that sets up
    // each case may already have moved both counters.
    struct Case
    {
        const char* name;
        void (*run)(TrackEngine&);
        std::uint32_t resetCountStep;
        std::uint64_t epochStep;
        bool runtimePrepared;
        bool eventsReset;
        PlayPosition published;
    };
    // The four calls differ in reach. Preparing and resetting restart everything. Releasing counts
    // as a render reset but keeps the epoch, leaves the events alone and unprepares the runtime.
    // Resetting the render position touches neither counter and lets the voice play on. Only
    // preparing publishes serial 0; the others keep serial 7.
    const Case cases[] = {
        {"prepare", [](TrackEngine& e) { e.prepareToPlay(48000.0, 256, 2); }, 1, 1, true, true, {0, -1.0}},
        {"reset", [](TrackEngine& e) { e.reset(); }, 1, 1, true, true, {7, -1.0}},
        {"release", [](TrackEngine& e) { e.releaseResources(); }, 1, 0, false, false, {7, -1.0}},
        {"render position", [](TrackEngine& e) { e.resetRenderPosition(); }, 0, 0, true, false, {7, -1.0}},
    };
    for (const auto& c : cases)
    {
        auto engine = makeEngine();
        TrackEngineTestAccess access(*engine);
        engine->prepareToPlay(44100.0, 512, 2);
        // Serial 7 is an arbitrary nonzero value, used for the voice and the published position
        // alike, so that a call which falls back to serial 0 stands out.
        access.setVoiceSampleSerial(7);
        engine->publishPlayPosition(7, 0.5);
        access.advanceRing({7, 0.5});
        // Makes sure the delay really holds an entry; otherwise the check for an empty ring after
        // the call would prove nothing.
        ASSERT_EQ(access.ringSize(), 1);
        const auto asset = makeAsset("held");
        // The voice is given a raw pointer, so the local shared_ptr has to keep the asset alive
        // while the voice may still use it.
        access.voice().start(asset.get(), 0.0f, 100.0f, 0, 1.0f, SamplePlaybackMode::oneShot, 0.0, 0.0, 0.0,
                             0.0f, 0.0f);
        ASSERT_TRUE(access.voice().isActive());
        access.leaveEventsAsABlockWould(3, true);

        const auto resets = engine->getRenderResetCount();
        const auto epoch = access.renderStateEpoch();
        c.run(*engine);
        EXPECT_EQ(engine->getRenderResetCount() - resets, c.resetCountStep) << c.name;
        EXPECT_EQ(access.renderStateEpoch() - epoch, c.epochStep) << c.name;
        EXPECT_EQ(engine->getRuntime().isPrepared(), c.runtimePrepared) << c.name;
        EXPECT_EQ(access.currentPlayPosition(), c.published) << c.name;
        EXPECT_EQ(access.ringOutput(), c.published) << c.name;
        EXPECT_EQ(access.ringSize(), 0) << c.name;
        EXPECT_EQ(engine->getDisplayStep(), -1) << c.name;
        EXPECT_EQ(access.eventsStartAgain(), c.eventsReset) << c.name;
        // Decided by the case's name, so renaming the "render position" entry would turn its
        // expectation around.
        const bool voiceStopped = std::string(c.name) != "render position";
        EXPECT_EQ(!access.voice().isActive(), voiceStopped) << c.name;
    }
}

TEST_F(TrackEngineTest, PreparationRebasesTheOrderAndDefaultsOnlyTheEngineRate)
{
    auto engine = makeEngine();
    TrackEngineTestAccess access(*engine);
    // Length 300 and speed 30 lie outside what the engine uses. Preparation brings them to 256 and
    // 18, while mode 2 selects random and the seed passes unchanged.
    access.setOrderSettings(2, 300, 30, 99);
    EXPECT_EQ(engine->prepareToPlay(0.0, 0, 0), 0); // no child: no latency
    EXPECT_EQ(access.sampleRate(), 44100.0);
    // the runtime got the unchanged arguments and applied its own defaults
    EXPECT_EQ(engine->getRuntime().getSampleRate(), 44100.0);
    EXPECT_EQ(engine->getRuntime().getBlockSize(), 1);
    EXPECT_EQ(engine->getRuntime().getOutputChannels(), 1);

    EXPECT_EQ(access.timeline().current.mode, PlaybackMode::random);
    EXPECT_EQ(access.timeline().current.length, 256);
    EXPECT_EQ(access.timeline().current.seed, 99u);
    EXPECT_EQ(access.lastSpeedIndex(), 18);

    // The other side of the ranges: length 0 becomes 1 and the unknown mode 7 falls back to
    // forward. Speed 24 is kept, so the fallback to 18 above applies to 30 but not to every high
    // index.
    access.setOrderSettings(7, 0, 24, 5);
    engine->reset();
    EXPECT_EQ(access.timeline().current.mode, PlaybackMode::forward);
    EXPECT_EQ(access.timeline().current.length, 1);
    EXPECT_EQ(access.lastSpeedIndex(), 24);

    // A valid rate replaces the earlier 44100 default, so the fallback does not stick.
    engine->prepareToPlay(96000.0, 64, 2);
    EXPECT_EQ(access.sampleRate(), 96000.0);
}

TEST_F(TrackEngineTest, OutputDelayIsNeverNegative)
{
    auto engine = makeEngine();
    TrackEngineTestAccess access(*engine);
    // Negative values become 0, for example -99999, and others are stored as given, up to the
    // largest one tried here, 1048576.
    const std::pair<int, int> cases[] = {{0, 0}, {-1, 0}, {480, 480}, {1048576, 1048576}, {-99999, 0}};
    for (const auto& [given, stored] : cases)
    {
        engine->setOutputDelaySamples(given);
        EXPECT_EQ(access.outputDelaySamples(), stored) << given;
    }
}

TEST_F(TrackEngineTest, RuntimeCallbacksReachTheEngineOnlyWhileItLives)
{
    auto engine = makeEngine();
    // Copies are taken because the runtime is reached through the engine and cannot be asked for
    // its callbacks once the engine is gone. They stand for a callback that fires late.
    auto gesture = engine->getRuntime().onStateChangeGesture;
    auto authoring = engine->getRuntime().onAuthoringChange;
    ASSERT_TRUE(gesture);
    ASSERT_TRUE(authoring);
    ASSERT_TRUE(engine->getRuntime().onPersistentStateChanged);
    ASSERT_TRUE(engine->getRuntime().onEditorSessionSettled);
    ASSERT_TRUE(engine->getRuntime().onRenderPreparation);

    gesture(true, false);
    EXPECT_EQ(gestures, (std::vector<std::pair<bool, bool>>{{true, false}}));

    // Destroys the engine while the copies live on. Calling them now must do nothing: the gesture
    // count stays at 1 and the other counters at 0.
    engine.reset();
    gesture(false, true);
    authoring();
    EXPECT_EQ(gestures.size(), 1u);
    EXPECT_EQ(latencyCalls, 0);
    EXPECT_EQ(stateCalls, 0);
}

// Needs no fixture, since only a free function on strings is called.
TEST(SampleSourcePath, AcceptsOnlyEmptyOrAbsolutePrintablePaths)
{
    struct Case
    {
        juce::String path;
        bool valid;
    };
    // A path passes when it is empty, or starts with "/", with two backslashes, or with a drive
    // letter, colon and separator; "C:" and "C:kick.wav" lack the separator. Control characters
    // such as tab and 127 are refused. The longest accepted path has 4096 characters: "/" plus
    // 4095 passes, "/" plus 4096 does not.
    const Case cases[] = {
        {"", true},
        {"/home/user/kick.wav", true},
        {"\\\\server\\share\\kick.wav", true},
        {"C:\\samples\\kick.wav", true},
        {"z:/kick.wav", true},
        {"kick.wav", false},
        {"samples/kick.wav", false},
        {"C:kick.wav", false},
        {"1:\\kick.wav", false},
        {"\\kick.wav", false},
        {"/a", true},
        {"C:", false},
        {"/tmp/with\ttab.wav", false},
        {juce::String("/tmp/del") + juce::String::charToString(127), false},
        {"/" + juce::String::repeatedString("a", 4095), true},
        {"/" + juce::String::repeatedString("a", 4096), false},
        {juce::String(juce::CharPointer_UTF8("/tmp/\xc3\xa9t\xc3\xa9.wav")), true},
        // Bytes that are not well-formed UTF-8 decode to other characters, or to what the reader refuses.
        {juce::String::fromUTF8("/tmp/\xed\xa0\x80.wav", 12), false},
        {juce::String::fromUTF8("/tmp/kick 90\xb0.wav", 17), false},
        {juce::String::fromUTF8("/tmp/\xc0\xaf.wav", 11), false},
    };
    // The message shows only the first 40 characters, so a failure on one of the very long paths
    // stays readable.
    for (const auto& c : cases)
        EXPECT_EQ(isValidSampleSourcePath(c.path), c.valid) << c.path.substring(0, 40);
}

class TrackSampleTest : public TrackEngineTest
{
protected:
    // The switch comes first because an instrument track refuses samples, and each test of this
    // fixture installs some.
    void SetUp() override
    {
        engine = makeEngine();
        engine->switchToSampleTrack();
        access = std::make_unique<TrackEngineTestAccess>(*engine);
    }

    std::uint64_t currentSerial()
    {
        const auto pin = access->sampleSlots().pin();
        return pin->serial;
    }
    // The pin ends on return, so the pointer is good for comparison only, unless the caller holds
    // its own reference to the asset.
    const SampleAsset* currentAsset()
    {
        const auto pin = access->sampleSlots().pin();
        return pin->asset.get();
    }

    std::unique_ptr<TrackEngine> engine;
    // Declared after the engine and so destroyed before it, as it refers to it.
    std::unique_ptr<TrackEngineTestAccess> access;
};

TEST_F(TrackEngineTest, InstrumentTrackRefusesASample)
{
    auto engine = makeEngine();
    // A weak reference sees whether anything still owns the asset without keeping it alive itself.
    // The inner block ends the test's own ownership, so expiry proves that the refused call kept
    // no reference.
    std::weak_ptr<const SampleAsset> watched;
    {
        auto asset = makeAsset("kick");
        watched = asset;
        EXPECT_FALSE(engine->setSampleAsset(std::move(asset), "kick", "/tmp/kick.wav"));
    }
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(engine->reclaimRetiredSampleAssets(), nullptr);
    EXPECT_TRUE(engine->getSampleName().isEmpty());
}

TEST_F(TrackSampleTest, InstallingNamesAndRenamesTheSample)
{
    const auto kick = makeAsset("kick.wav");
    const auto snare = makeAsset("snare.wav");
    const auto longName = juce::String::repeatedString("n", 300);
    struct Case
    {
        std::shared_ptr<const SampleAsset> asset;
        juce::String name;
        juce::String path;
        juce::String expectedName;
        juce::String expectedPath;
        std::uint64_t expectedSerial;
    };
    // The rows run in order on one engine, and each builds on the sample left by the row before.
    // An empty name falls back to the asset's name, names are cut to 255 characters, and a path
    // that is not absolute is stored as empty. The serial goes up when the installed asset
    // changes, not on a rename.
    const Case cases[] = {
        // an empty asset while none is installed only clears name and path
        {nullptr, "ignored", "/tmp/x.wav", "", "", 0},
        {kick, "", "/tmp/kick.wav", "kick.wav", "/tmp/kick.wav", 1},
        // the installed asset again only renames
        {kick, "Kick", "relative/kick.wav", "Kick", "", 1},
        {snare, longName, "C:\\s\\snare.wav", longName.substring(0, 255), "C:\\s\\snare.wav", 2},
        // removing the sample publishes "no sample" with a new serial
        {nullptr, "x", "/tmp/x.wav", "", "", 3},
        {kick, "", "kick.wav", "kick.wav", "", 4},
    };
    for (const auto& c : cases)
    {
        EXPECT_TRUE(engine->setSampleAsset(c.asset, c.name, c.path)) << c.expectedName;
        EXPECT_EQ(engine->getSampleName(), c.expectedName);
        EXPECT_EQ(engine->getSampleSourcePath(), c.expectedPath) << c.expectedName;
        // Besides freeing retired assets, the call returns the one installed now, or null when
        // there is none.
        EXPECT_EQ(engine->reclaimRetiredSampleAssets(), c.asset) << c.expectedName;
        EXPECT_EQ(currentSerial(), c.expectedSerial) << c.expectedName;
        EXPECT_EQ(currentAsset(), c.asset.get()) << c.expectedName;
    }
}

TEST_F(TrackSampleTest, TheAudioThreadNeverHoldsTheLastReferenceOfARetiredAsset)
{
    std::weak_ptr<const SampleAsset> first;
    std::weak_ptr<const SampleAsset> second;
    {
        auto a = makeAsset("a");
        auto b = makeAsset("b");
        first = a;
        second = b;
        // The asset is moved in, so the engine holds the only strong reference and the weak
        // pointer follows exactly what the engine does with it.
        ASSERT_TRUE(engine->setSampleAsset(std::move(a), "", ""));

        // the audio thread pins the slot holding "a" for its block
        const auto pinned = access->sampleSlots().acquire();
        ASSERT_TRUE(engine->setSampleAsset(std::move(b), "", ""));
        EXPECT_FALSE(first.expired()); // still read: kept in its slot

        // the audio thread lets go; only the message thread frees the asset
        access->sampleSlots().release(pinned);
        EXPECT_FALSE(first.expired());
        engine->reclaimRetiredSampleAssets();
        EXPECT_TRUE(first.expired());
    }

    // an unread replaced asset is freed by the installation itself
    ASSERT_TRUE(engine->setSampleAsset(makeAsset("c"), "", ""));
    // No reclaim call was needed here: nobody had pinned the slot holding "b" when "c" replaced
    // it.
    EXPECT_TRUE(second.expired());
}

TEST_F(TrackSampleTest, InstallationIsRefusedWhileTheAudioThreadReadsBothOtherSlots)
{
    const auto a = makeAsset("a");
    const auto b = makeAsset("b");
    const auto c = makeAsset("c");
    auto& slots = access->sampleSlots();

    // There are three sample slots. Pinning the empty one, then "a", then "b" leaves no slot free
    // for a fourth state.
    const auto pinEmpty = slots.acquire(); // slot 0, no sample
    ASSERT_TRUE(engine->setSampleAsset(a, "", "/a.wav"));
    const auto pinA = slots.acquire();
    ASSERT_TRUE(engine->setSampleAsset(b, "", "/b.wav"));
    const auto pinB = slots.acquire();

    EXPECT_FALSE(engine->setSampleAsset(c, "C", "/c.wav"));
    EXPECT_EQ(engine->getSampleName(), "b"); // the previous sample stays
    EXPECT_EQ(engine->getSampleSourcePath(), "/b.wav");
    EXPECT_EQ(currentAsset(), b.get());
    // The refused installation must not have written into a slot that is being read.
    EXPECT_EQ(slots.read(pinA).asset, a);

    slots.release(pinEmpty);
    // Releasing one reader is enough, since its slot becomes free for "c".
    EXPECT_TRUE(engine->setSampleAsset(c, "C", "/c.wav"));
    EXPECT_EQ(currentAsset(), c.get());
    // "a" took serial 1 and "b" took 2, so 3 shows that the refused attempt did not use up a
    // number.
    EXPECT_EQ(currentSerial(), 3u);
    slots.release(pinA);
    slots.release(pinB);
}

TEST_F(TrackSampleTest, DisplayStateShowsOnlyPositionsMeasuredOnTheCurrentSample)
{
    auto state = engine->getSampleDisplayState();
    EXPECT_EQ(state.waveform, nullptr);
    EXPECT_TRUE(state.name.isEmpty());
    EXPECT_EQ(state.playPosition, -1.0);

    const auto a = makeAsset("a");
    ASSERT_TRUE(engine->setSampleAsset(a, "First", ""));
    // The first argument is the serial of the sample on which the position was measured. The
    // position is shown only if it matches the installed sample, here 1.
    engine->publishPlayPosition(1, 0.25);
    state = engine->getSampleDisplayState();
    EXPECT_EQ(state.waveform, a->waveform);
    EXPECT_EQ(state.name, "First");
    EXPECT_EQ(state.playPosition, 0.25);

    // a new sample: the delayed position still carries the older serial
    ASSERT_TRUE(engine->setSampleAsset(makeAsset("b"), "", ""));
    EXPECT_EQ(engine->getSampleDisplayState().playPosition, -1.0);
    // Serial 2 belongs to the new sample, so positions show again.
    engine->publishPlayPosition(2, 0.75);
    EXPECT_EQ(engine->getSampleDisplayState().playPosition, 0.75);

    // a position update is dropped while the editor holds both other slots
    auto& slots = access->playSlots();
    // Each pin takes the slot that has just become current. 0.8 and 0.9 still find a free slot,
    // but with all three held 0.95 has nowhere to go, and 0.9 stays visible.
    std::vector<int> held{slots.acquire()};
    engine->publishPlayPosition(2, 0.8);
    held.push_back(slots.acquire());
    engine->publishPlayPosition(2, 0.9);
    held.push_back(slots.acquire());
    engine->publishPlayPosition(2, 0.95);
    EXPECT_EQ(engine->getSampleDisplayState().playPosition, 0.9);
    for (const auto index : held)
        slots.release(index);
    // With the slots released, the same update is sent again and now gets through.
    engine->publishPlayPosition(2, 0.95);
    EXPECT_EQ(engine->getSampleDisplayState().playPosition, 0.95);
}

} // namespace
} // namespace velkora
