// Loading real child bundles into a runtime, from the description a scan gives (or a hand-made or
// altered one, as a saved project may carry) to the installed pair of instances. The test thread is the
// message thread, on which every stage of a load runs.
#include "HeadlessHost.h"
#include "support/ChildLoadRecord.h"
#include "support/HostedPluginRuntimeTestAccess.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velkora;
using namespace velkora::testhost;

namespace
{
using Access = HostedPluginRuntimeTestAccess;

const juce::String selfHostingText = "Velkora cannot host itself recursively.";

// A scan that gives anything but one description is recorded as a failure, yet the test goes on.
// With none found, an empty description is returned, so `found[0]` is never read from an empty
// list.
juce::PluginDescription scanned(HostedPluginRuntime& runtime, const char* bundle)
{
    const auto found = runtime.scanPluginFile(bundle);
    EXPECT_EQ(found.size(), 1u) << bundle;
    return found.empty() ? juce::PluginDescription() : found[0];
}

using velkora::testhost::fixtureState;
} // namespace

// Each case gets a runtime of its own, so nothing installed by one case can show in the next. The
// description is scanned or left blank, altered, then loaded, and the outcome is compared with the
// single text in `expected`.
TEST(ChildLoad, RealBundlesLoadOrReportWhyNot)
{
    struct Case
    {
        const char* what;
        const char* bundle; // scanned for the description; none for a hand-made one
        // Called for every case without a test for empty, so a case that changes nothing passes
        // `noChange`; `check` may be left out.
        std::function<void(juce::PluginDescription&)> alter;
        juce::String expected; // empty: installed
        // True where the load is over by the time `startChildLoad` returns; false where the
        // message loop must turn first, which holds for later failures as well as for installs.
        bool refusedAtOnce = false;
        std::function<void(HostedPluginRuntime&)> check;
    };
    // The checks are lambdas returning void because `ASSERT_NE` returns from the function it
    // stands in: a null instance ends the check only, and the loop still reaches `shutdown`.
    const auto synthBuses = [](HostedPluginRuntime& runtime)
    {
        // The side-chain input and the aux output are disabled; the main output is stereo.
        auto* render = Access::renderChild(runtime);
        ASSERT_NE(render, nullptr);
        EXPECT_FALSE(render->getBus(true, 0)->isEnabled());
        EXPECT_FALSE(render->getBus(false, 1)->isEnabled());
        EXPECT_EQ(render->getBus(false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
        EXPECT_EQ(Access::authoringInstance(runtime)->getTotalNumInputChannels(), 0);
    };
    const auto monoOutput = [](HostedPluginRuntime& runtime)
    {
        auto* render = Access::renderChild(runtime);
        ASSERT_NE(render, nullptr);
        EXPECT_EQ(render->getTotalNumOutputChannels(), 1);
    };
    const auto noChange = [](juce::PluginDescription&) {};
    // Members left off the end of a case keep their defaults: not refused at once, and no check.
    const Case cases[] = {
        {"Fixture Synth", VELKORA_FIXTURE_SYNTH_BUNDLE, noChange, {}, false, synthBuses},
        {"Fixture Mono", VELKORA_FIXTURE_MONO_BUNDLE, noChange, {}, false, monoOutput},
        // JUCE's VST 3 wrapper lets a host disable any bus, so this fixture's refusal never shows.
        {"Fixture Needs Input", VELKORA_FIXTURE_NEEDS_INPUT_BUNDLE, noChange, {}},
        {"Fixture Effect", VELKORA_FIXTURE_EFFECT_BUNDLE, noChange,
         "The selected child is not a MIDI instrument.", true},
        {"a missing bundle", VELKORA_FIXTURE_SYNTH_BUNDLE,
         [](juce::PluginDescription& d) { d.fileOrIdentifier += ".gone.vst3"; },
         "No compatible plug-in format exists for this plug-in"},
        {"a renamed Fixture Synth", VELKORA_FIXTURE_SYNTH_BUNDLE,
         [](juce::PluginDescription& d) { d.name = "Renamed Synth"; }, "Unable to load VST-3 plug-in file"},
        {"a hand-made description of ours", nullptr,
         [](juce::PluginDescription& d)
         {
             d.name = "Velkora Derevovad";
             d.manufacturerName = "Velkora";
             d.pluginFormatName = "VST3";
             d.isInstrument = true;
             d.fileOrIdentifier = VELKORA_BUNDLE;
         },
         selfHostingText, true},
        // A saved project can name our own bundle under another maker: the module's own description
        // gives it away before anything is restored into it.
        {"our own bundle by another maker", VELKORA_BUNDLE,
         [](juce::PluginDescription& d) { d.manufacturerName = "Other Maker"; }, selfHostingText},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        HostedPluginRuntime runtime;
        auto description = c.bundle != nullptr ? scanned(runtime, c.bundle) : juce::PluginDescription();
        // Altering comes after the scan, so the load meets a path, name or maker that the scan did
        // not report.
        c.alter(description);

        const auto record = startChildLoad(runtime, description);
        // Must be read before the wait below turns the message loop, or a load that finished later
        // would look refused at once.
        EXPECT_EQ(record->finished(), c.refusedAtOnce);
        ASSERT_TRUE(waitForChildLoad(*record, 30000));
        // The outcome is reported once on every path, a refusal included.
        EXPECT_EQ(record->calls, 1);
        EXPECT_EQ(record->result.message, c.expected);
        EXPECT_EQ(record->result.success, c.expected.isEmpty());
        // The first child installed in a new runtime has identity 1; a load that installs nothing
        // leaves 0 in its result.
        EXPECT_EQ(record->result.renderIdentity, c.expected.isEmpty() ? 1u : 0u);
        EXPECT_EQ(runtime.hasLoadedChild(), c.expected.isEmpty());
        if (c.expected.isEmpty())
            EXPECT_EQ(runtime.getChildName(), description.name);
        if (c.check)
            c.check(runtime);
        runtime.shutdown();
    }
}

TEST(ChildLoad, ASavedStateReachesBothInstancesOfFixtureSynth)
{
    HostedPluginRuntime runtime;
    runtime.prepareToPlay(48000.0, 256, 2);
    const auto description = scanned(runtime, VELKORA_FIXTURE_SYNTH_BUNDLE);

    // The level differs from the 0.5 Fixture Synth loads with, so an instance that missed the
    // state would fail the comparison below.
    juce::XmlElement saved("FIXTURE_STATE");
    saved.setAttribute("memo", "restored with the project");
    saved.setAttribute("level", 0.25);
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary(saved, chunk);

    const auto record = startChildLoad(runtime, description, hostStateFromPluginChunk(chunk), true);
    ASSERT_TRUE(waitForChildLoad(*record, 30000));
    ASSERT_TRUE(record->result.success) << record->result.message;

    for (auto* instance : {Access::renderChild(runtime), Access::authoringInstance(runtime).get()})
    {
        ASSERT_NE(instance, nullptr);
        const auto state = fixtureState(*instance);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->getStringAttribute("memo"), "restored with the project");
        EXPECT_NEAR(state->getDoubleAttribute("level"), 0.25, 1e-6);
    }
    runtime.shutdown();
}

// Three loads that install nothing, each ending at a different point, run against one installed
// child. The checks at the end cover them all together.
TEST(ChildLoad, ARefusedFailedOrSupersededLoadLeavesFixtureSynthInstalledAsItWas)
{
    HostedPluginRuntime runtime;
    const auto synth = scanned(runtime, VELKORA_FIXTURE_SYNTH_BUNDLE);
    const auto installed = startChildLoad(runtime, synth);
    ASSERT_TRUE(waitForChildLoad(*installed, 30000));
    ASSERT_TRUE(installed->result.success);
    auto* render = Access::renderChild(runtime);
    // Holding the instance keeps its address from being reused, so the equality at the end can
    // only mean the same instance.
    const auto authoring = Access::authoringInstance(runtime);
    juce::MemoryBlock before;
    authoring->getStateInformation(before);

    const auto refused = startChildLoad(runtime, scanned(runtime, VELKORA_FIXTURE_EFFECT_BUNDLE));
    EXPECT_TRUE(refused->finished());
    EXPECT_FALSE(refused->result.success);

    auto renamed = synth;
    renamed.name = "Renamed Synth";
    const auto failed = startChildLoad(runtime, renamed);
    ASSERT_TRUE(waitForChildLoad(*failed, 30000));
    EXPECT_FALSE(failed->result.success);

    // No message loop turn comes between the start and the cancel. As the load's stages run on
    // this thread, it cannot install before it is superseded; the wait then collects its report.
    const auto superseded = startChildLoad(runtime, scanned(runtime, VELKORA_FIXTURE_MONO_BUNDLE));
    runtime.cancelPendingLoad();
    ASSERT_TRUE(waitForChildLoad(*superseded, 30000));
    EXPECT_EQ(superseded->result.message, "The load was superseded.");

    // Still the identity of the first install: none of the three later loads advanced it.
    EXPECT_EQ(runtime.getRenderIdentity(), 1u);
    EXPECT_EQ(runtime.getChildName(), "Fixture Synth");
    EXPECT_EQ(Access::renderChild(runtime), render);
    EXPECT_EQ(Access::authoringInstance(runtime), authoring);
    juce::MemoryBlock after;
    authoring->getStateInformation(after);
    // Compares size and bytes, so any change to the child's saved state shows, not just a changed
    // parameter.
    EXPECT_EQ(after, before);
    runtime.shutdown();
}
