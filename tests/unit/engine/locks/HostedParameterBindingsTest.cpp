#include <engine/locks/HostedParameterBindings.h>
#include <engine/modulation/HostedModulationCatalog.h>

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace velkora
{
namespace
{

// The render child inside the render node; it only has to exist.
class SilentInstrument final : public juce::AudioPluginInstance
{
public:
    void fillInPluginDescription(juce::PluginDescription& description) const override
    {
        description.name = "Silent";
    }
    const juce::String getName() const override { return "Silent"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};

// A child as the engine sees it through the runtime's parameter interface: a description, a parameter
// table and a render node, all supplied by the test.
class ParameterSetChild final : public HostedParameterSource
{
public:
    std::optional<juce::PluginDescription> getChildDescription() const override { return description; }

    std::vector<AuthoringParameter> getAuthoringParameters() const override
    {
        // The hook runs before the table is copied out, so a test can change the child in the
        // middle of a caller's read and see whether the caller notices.
        if (onRead)
            onRead();
        return parameters;
    }

    std::uint64_t getParameterMapGeneration() const noexcept override { return generation.load(); }

    // Builds the whole binding in a local object and assigns it in the last step, so every refusal
    // leaves the caller's binding as it was.
    bool bindRenderParameters(const std::vector<int>& indices, RenderParameterBinding& binding) override
    {
        // Counted before any check, so refused attempts count too; a test can thus tell that the
        // child was not asked at all.
        ++bindCalls;
        if (renderNode == nullptr)
        {
            // With no render node only an empty request can succeed, and it yields an empty
            // binding. This lets a binding without entries be published while no child is loaded.
            if (!indices.empty())
                return false;
            binding = {};
            return true;
        }
        auto* renderChild = dynamic_cast<juce::AudioPluginInstance*>(renderNode->getProcessor());
        if (renderChild == nullptr)
            return false;

        RenderParameterBinding made;
        made.renderNode = renderNode;
        made.renderChild = renderChild;
        made.captureWords = captureWords;
        for (const int index : indices)
        {
            // One index that is out of range or not mapped refuses the whole list. With the table
            // from loadChild, index 2 is refused as unmapped and index 4 as past the end.
            if (index < 0 || static_cast<std::size_t>(index) >= parameters.size() ||
                !parameters[static_cast<std::size_t>(index)].mapped)
                return false;
            // The raw pointer into the word vector stays valid because the binding also shares
            // ownership of that vector. The index was checked against the parameter table only, so
            // the table must not grow beyond the eight words.
            made.entries.push_back({nullptr, &(*captureWords)[static_cast<std::size_t>(index)]});
        }
        binding = std::move(made);
        return true;
    }

    std::optional<juce::PluginDescription> description;
    std::vector<AuthoringParameter> parameters;
    mutable std::atomic<std::uint64_t> generation{1};
    std::function<void()> onRead;
    juce::AudioProcessorGraph::Node::Ptr renderNode;
    // Sized once, since a vector of atomics cannot be resized: its elements can be neither copied
    // nor moved. Eight words cover the four parameters that loadChild installs.
    std::shared_ptr<std::vector<std::atomic<std::uint64_t>>> captureWords =
        std::make_shared<std::vector<std::atomic<std::uint64_t>>>(8);
    int bindCalls = 0;
};

// Equal arguments give equal identities, so a route made from one description matches a child
// loaded from another call. The second id is derived to differ from the first: 100 gives 101.
juce::PluginDescription describe(const juce::String& name, int uniqueId)
{
    juce::PluginDescription description;
    description.name = name;
    description.manufacturerName = "Maker";
    description.pluginFormatName = "VST3";
    description.fileOrIdentifier = "/plugins/" + name + ".vst3";
    description.uniqueId = uniqueId;
    description.deprecatedUid = uniqueId + 1;
    description.isInstrument = true;
    return description;
}

// Copies both the identifying and the display fields of the plug-in, so a test can blank or rename
// one of them afterwards. The source is narrowed to eight bits without a check, so an invalid
// source such as 8 arrives unchanged at the code under test.
HostedParameterRoute routeTo(const juce::PluginDescription& plugin, const juce::String& parameterId,
                             int source, float amount)
{
    HostedParameterRoute route;
    route.source = static_cast<std::uint8_t>(source);
    route.amount = amount;
    route.target.pluginFormat = plugin.pluginFormatName;
    route.target.pluginManufacturer = plugin.manufacturerName;
    route.target.pluginName = plugin.name;
    route.target.pluginIdentifier = plugin.fileOrIdentifier;
    route.target.pluginUniqueId = plugin.uniqueId;
    route.target.pluginDeprecatedUid = plugin.deprecatedUid;
    route.target.pluginIsInstrument = plugin.isInstrument;
    route.target.parameterStableId = parameterId;
    route.target.parameterName = parameterId + " name";
    return route;
}

class HostedParameterBindingsTest : public testing::Test
{
protected:
    // Loads a child with three mapped parameters and one that cannot be modulated; the lock store knows
    // the mapped ones.
    void loadChild(const juce::PluginDescription& plugin = describe("Synth", 100))
    {
        child.description = plugin;
        // The index in each row equals the row's position, and bindRenderParameters relies on that
        // when it uses an index to look into this table.
        child.parameters = {{"cutoff", "Cutoff", 0, 0.25f, true},
                            {"res", "Resonance", 1, 0.5f, true},
                            {"program", "Program", 2, 0.0f, false},
                            {"gain", "Gain", 3, 0.8f, true}};
        // Each load adds a fresh node. Nodes of earlier loads stay in the graph, and only the
        // child's reference moves to the new one.
        child.renderNode = graph.addNode(std::make_unique<SilentInstrument>());
        child.generation += 1;
        // Ids, indices and values repeat the table above without the unmapped program, so the
        // store cannot produce a lock entry that the child would refuse to bind. A failed
        // assertion here ends only this helper, not the test that called it.
        ASSERT_TRUE(locks.replaceKnownParameters({{"cutoff", 0, 0.25f}, {"res", 1, 0.5f}, {"gain", 3, 0.8f}},
                                                 false, false));
    }

    // For use after the child changed. The routes are matched against the loaded child first,
    // because the binding is then built from the amounts that this step leaves behind.
    void resolveAndRefresh()
    {
        const juce::ScopedLock lock(childStateLock);
        bindings.resolveHostedRoutes();
        bindings.refreshRenderBinding();
    }

    // Enough after a lock edit, since the child and the routes are the same and the resolved
    // amounts still hold.
    void refresh()
    {
        const juce::ScopedLock lock(childStateLock);
        bindings.refreshRenderBinding();
    }

    const RenderBindingSlot& slotAt(int index) const { return bindings.slots().read(index); }
    // Returns a reference into a slot that a later publication may rewrite, so tests copy a serial
    // out before they go on to change anything.
    const RenderBindingSlot& current() const { return slotAt(bindings.slots().currentSlot()); }

    // Declared first so that it is built before the graph and the bindings and destroyed after
    // them. It also makes the thread that runs the test the message thread.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioProcessorGraph graph;
    ParameterSetChild child;
    ParameterLockStore locks;
    juce::CriticalSection childStateLock;
    // Keeps company with the child, the locks and the critical section it is given, so it is
    // declared after them and destroyed before them.
    HostedParameterBindings bindings{child, locks, childStateLock};
    const juce::PluginDescription synth = describe("Synth", 100);
    const juce::PluginDescription other = describe("Other", 200);
};

TEST_F(HostedParameterBindingsTest, PublishesLocksAndRouteAmountsAsOneBinding)
{
    loadChild();
    ASSERT_TRUE(locks.setLock("cutoff", 0, 3, 0.9f));
    ASSERT_TRUE(bindings.setHostedParameterRoutes(
        {routeTo(synth, "res", 0, 0.5f), routeTo(synth, "res", 2, -0.25f), routeTo(synth, "program", 1, 0.3f),
         routeTo(other, "gain", 1, 0.4f)}));

    const auto pin = bindings.slots().pin();
    ASSERT_NE(pin->serial, 0u);
    // Entries in parameter id order: the locked cutoff and the twice modulated resonance. The route to a
    // parameter that cannot be modulated and the route to another plug-in contribute nothing.
    ASSERT_EQ(pin->lockEntries.size(), 2u);
    EXPECT_EQ(pin->lockEntries[0].parameterIndex, 0);
    EXPECT_TRUE(pin->lockEntries[0].lockedSteps.contains(3));
    EXPECT_FLOAT_EQ(pin->lockEntries[0].stepValues[3], 0.9f);
    // Step 4 has no lock, so it reads the parameter's own value of 0.25. The step table is filled
    // for unlocked steps as well.
    EXPECT_FLOAT_EQ(pin->lockEntries[0].stepValues[4], 0.25f);
    EXPECT_EQ(pin->lockEntries[1].parameterIndex, 1);
    // Each amount sits at the position of its source and the other positions are zero. Sources 0
    // and 2 therefore give the mask 0b101. Bit 1 stays clear because both routes from source 1
    // contribute nothing.
    EXPECT_EQ(pin->lockEntries[1].routeAmounts, (std::array<float, 8>{0.5f, 0.0f, -0.25f}));
    EXPECT_EQ(pin->modulationSourceMask, 0b101);
    StepMask locked;
    locked.add(3);
    EXPECT_EQ(pin->lockedSteps, locked);

    // The binding is parallel to the entries and holds the render node.
    EXPECT_EQ(pin->binding.entries.size(), 2u);
    EXPECT_EQ(pin->binding.renderNode, child.renderNode);
    EXPECT_NE(pin->binding.renderChild, nullptr);
    // The indices come in the order of the entries, so position n here belongs to entry n of the
    // binding.
    EXPECT_EQ(bindings.getBoundParameterIndices(), (std::vector<int>{0, 1}));

    // Every route stays installed, also those that contribute nothing now.
    EXPECT_EQ(bindings.getHostedRoutes().size(), 4u);
    // Both routes to the resonance fold into one row of amounts, and the other two routes add no
    // row.
    EXPECT_EQ(bindings.getRouteAmounts().size(), 1u);
}

// The limit is exclusive and ignores the sign: 1.0e-9 leaves the mask at 0, while 2.0e-9 and
// -2.0e-9 from source 3 both set bit 3. Source 7 sets the top bit, 0x80.
TEST_F(HostedParameterBindingsTest, OnlyAmountsAbove1e9SetTheirModSourceBit)
{
    loadChild();
    struct Case
    {
        int source;
        float amount;
        std::uint8_t mask;
    };
    const Case cases[] = {
        {3, 1.0e-10f, 0},      {3, 1.0e-9f, 0}, {3, 2.0e-9f, 0b1000},
        {3, -2.0e-9f, 0b1000}, {7, 1.0f, 0x80}, {0, -1.0f, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "source " << c.source << " amount " << c.amount);
        // Each call replaces the previous list, so the mask shows the bit of this row alone.
        ASSERT_TRUE(bindings.setHostedParameterRoutes({routeTo(synth, "gain", c.source, c.amount)}));
        EXPECT_EQ(current().modulationSourceMask, c.mask);
        // The entry exists even when the mask is 0, so a tiny amount silences the source bit but
        // does not remove the parameter from the binding.
        EXPECT_EQ(current().lockEntries.size(), 1u);
    }
}

TEST_F(HostedParameterBindingsTest, RefusesBadRouteListsWhole)
{
    loadChild();
    const std::vector<HostedParameterRoute> installed{routeTo(synth, "res", 0, 0.5f)};
    ASSERT_TRUE(bindings.setHostedParameterRoutes(installed));
    // Copied by value as the witness for the refusals below: a publication would give the current
    // slot another serial.
    const auto serial = current().serial;

    auto withAmount = [&](float amount) { return routeTo(synth, "cutoff", 1, amount); };
    auto incomplete = routeTo(synth, "cutoff", 1, 0.5f);
    incomplete.target.pluginFormat = {};
    auto unnamedPlugin = routeTo(synth, "cutoff", 1, 0.5f);
    unnamedPlugin.target.pluginIdentifier = {};
    // The file identifier and both numeric ids are blanked together, so nothing is left by which
    // the plug-in could be recognised. The name and maker remain, and the list is still refused.
    unnamedPlugin.target.pluginUniqueId = 0;
    unnamedPlugin.target.pluginDeprecatedUid = 0;
    auto noParameter = routeTo(synth, "", 1, 0.5f);

    struct Case
    {
        const char* what;
        std::vector<HostedParameterRoute> routes;
    };
    // The literal 1.0000001f rounds to the next float above 1, about 1.00000012, so the range
    // check has no tolerance. Source 8 is one past the last source, 7. The last row puts a valid
    // route first, to show that the whole list is checked before any of it is installed.
    const Case cases[] = {
        {"one source twice on one parameter",
         {routeTo(synth, "cutoff", 1, 0.2f), routeTo(synth, "cutoff", 1, 0.3f)}},
        {"an amount just above 1", {withAmount(1.0000001f)}},
        {"an amount just below -1", {withAmount(-1.0000001f)}},
        {"a NaN amount", {withAmount(std::numeric_limits<float>::quiet_NaN())}},
        {"an infinite amount", {withAmount(std::numeric_limits<float>::infinity())}},
        {"source 8", {routeTo(synth, "cutoff", 8, 0.5f)}},
        {"no format", {incomplete}},
        {"no plug-in id", {unnamedPlugin}},
        {"no parameter id", {noParameter}},
        {"a bad route after a good one", {routeTo(synth, "gain", 2, 0.5f), withAmount(2.0f)}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(bindings.setHostedParameterRoutes(c.routes));
        // Fatal, because the next line reads element 0.
        ASSERT_EQ(bindings.getHostedRoutes().size(), 1u);
        EXPECT_EQ(bindings.getHostedRoutes()[0].target.parameterStableId, "res");
        EXPECT_EQ(current().serial, serial);
    }

    // The same parameter from two sources, and one source on two parameters, are fine.
    EXPECT_TRUE(bindings.setHostedParameterRoutes({routeTo(synth, "cutoff", 1, 0.2f),
                                                   routeTo(synth, "cutoff", 2, 0.3f),
                                                   routeTo(synth, "gain", 1, 0.4f)}));
    EXPECT_EQ(bindings.getRouteAmounts().at("cutoff"), (std::array<float, 8>{0.0f, 0.2f, 0.3f}));
    // An empty list removes every route.
    EXPECT_TRUE(bindings.setHostedParameterRoutes({}));
    EXPECT_TRUE(bindings.getHostedRoutes().empty());
}

// Sending the same list again must neither publish a slot nor ask the child to bind. The
// comparison skips the plug-in's display names but covers the parameter name, the exact amount and
// the order of the routes.
TEST_F(HostedParameterBindingsTest, AnUnchangedListIsNotRebuilt)
{
    loadChild();
    const std::vector<HostedParameterRoute> routes{routeTo(synth, "res", 0, 0.5f),
                                                   routeTo(synth, "gain", 3, -0.5f)};
    ASSERT_TRUE(bindings.setHostedParameterRoutes(routes));

    auto renamedPlugin = routes;
    renamedPlugin[0].target.pluginName = "Synth (renamed)";
    renamedPlugin[0].target.pluginManufacturer = "Other maker";
    auto renamedParameter = routes;
    renamedParameter[1].target.parameterName = "Level";
    auto nudged = routes;
    // The next float after 0.5 is about 0.50000006. A rebuild for so small a step shows that
    // amounts are compared exactly.
    nudged[0].amount = std::nextafter(0.5f, 1.0f);
    auto reordered = std::vector<HostedParameterRoute>{routes[1], routes[0]};

    struct Case
    {
        const char* what;
        std::vector<HostedParameterRoute> routes;
        bool rebuilds;
    };
    const Case cases[] = {
        {"the same list", routes, false},
        {"plug-in name and maker are display names", renamedPlugin, false},
        {"a renamed parameter", renamedParameter, true},
        {"an amount one bit apart", nudged, true},
        {"another order", reordered, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Puts the base list back, since an earlier row may have left its own variant installed.
        // This must come before the counters are read, because restoring the list may itself
        // publish.
        ASSERT_TRUE(bindings.setHostedParameterRoutes(routes));
        const auto counter = bindings.slots().publishCounter();
        const auto binds = child.bindCalls;
        ASSERT_TRUE(bindings.setHostedParameterRoutes(c.routes));
        EXPECT_EQ(bindings.slots().publishCounter() != counter, c.rebuilds);
        EXPECT_EQ(child.bindCalls != binds, c.rebuilds);
    }
}

// Walks one bindings object through no child, one plug-in, the other plug-in, and no child again.
// The installed routes outlast the changes, while the amounts are worked out anew for the child
// that is present.
TEST_F(HostedParameterBindingsTest, RoutesFollowTheChildThatIsLoaded)
{
    // Without a child nothing resolves and the binding is empty, but the routes are kept.
    ASSERT_TRUE(bindings.setHostedParameterRoutes(
        {routeTo(synth, "res", 0, 0.5f), routeTo(other, "gain", 1, 0.25f)}));
    EXPECT_TRUE(bindings.getRouteAmounts().empty());
    EXPECT_FALSE(bindings.getRouteAmountsChild().has_value());
    // An empty binding is still a published one: its serial is not 0, the value that an emptied
    // slot has.
    EXPECT_NE(current().serial, 0u);
    EXPECT_TRUE(current().lockEntries.empty());

    // Loading the other plug-in: only its route counts.
    loadChild(other);
    resolveAndRefresh();
    ASSERT_EQ(bindings.getRouteAmounts().size(), 1u);
    EXPECT_FLOAT_EQ(bindings.getRouteAmounts().at("gain")[1], 0.25f);
    ASSERT_TRUE(bindings.getRouteAmountsChild().has_value());
    EXPECT_EQ(bindings.getRouteAmountsChild()->name, "Other");
    // Only source 1 is routed to this plug-in, which is bit 1. Source 0 belongs to the route for
    // the plug-in that is not loaded.
    EXPECT_EQ(current().modulationSourceMask, 0b10);

    // Resolving again for the same child sums afresh instead of adding up.
    resolveAndRefresh();
    // Adding to the old amount would give 0.5 here.
    EXPECT_FLOAT_EQ(bindings.getRouteAmounts().at("gain")[1], 0.25f);

    // Back to the first plug-in: the other's amounts are gone, the first's route counts again.
    loadChild(synth);
    resolveAndRefresh();
    ASSERT_EQ(bindings.getRouteAmounts().size(), 1u);
    EXPECT_FLOAT_EQ(bindings.getRouteAmounts().at("res")[0], 0.5f);

    // Without routes the same child keeps its parameters at zero amounts.
    ASSERT_TRUE(bindings.setHostedParameterRoutes({}));
    // The resonance keeps its row, now all zeros, although no route names it any more.
    EXPECT_EQ(bindings.getRouteAmounts().at("res"), (std::array<float, 8>{}));
    EXPECT_EQ(current().modulationSourceMask, 0);

    // Unloading empties the amounts.
    child.description.reset();
    child.parameters.clear();
    child.renderNode = nullptr;
    // The store has to forget the parameters too. With no locks and no amounts the rebuild asks
    // for no entries, which the child accepts even without a render node.
    ASSERT_TRUE(locks.replaceKnownParameters({}, false, false));
    resolveAndRefresh();
    EXPECT_TRUE(bindings.getRouteAmounts().empty());
    EXPECT_FALSE(bindings.getRouteAmountsChild().has_value());
}

TEST_F(HostedParameterBindingsTest, AFailedBindingLeavesTheCurrentOneInForce)
{
    loadChild();
    // Gives the binding one entry. Without it the rebuild below would ask for nothing and succeed
    // even with the render node gone.
    ASSERT_TRUE(locks.setLock("cutoff", 0, 3, 0.9f));
    refresh();
    const auto published = current().serial;
    ASSERT_NE(published, 0u);

    // The render child went away: the rebuild fails and empties the slot it tried.
    child.renderNode = nullptr;
    ASSERT_TRUE(locks.setLock("cutoff", 0, 5, 0.1f));
    {
        const juce::ScopedLock lock(childStateLock);
        // Asks for the slot before the rebuild uses it, with the lock held over both calls, so the
        // slot inspected afterwards is the one the rebuild tried.
        const auto tried = bindings.slots().findWritableSlot();
        EXPECT_EQ(bindings.rebuildRenderBindingSlot(), -1);
        EXPECT_EQ(slotAt(tried).serial, 0u);
        EXPECT_TRUE(slotAt(tried).lockEntries.empty());
        EXPECT_TRUE(slotAt(tried).lockedSteps.isEmpty());
        EXPECT_EQ(slotAt(tried).binding.renderChild, nullptr);
        // A refresh runs into the same failure and must also leave the current slot alone, which
        // the checks after this block confirm.
        bindings.refreshRenderBinding();
    }
    EXPECT_EQ(current().serial, published);
    EXPECT_FALSE(current().lockedSteps.contains(5));
}

// Three publications fill three slots: the first pin holds locks up to step 1, the second up to
// step 2, and the current slot has step 3 as well. No slot is then left to write.
TEST_F(HostedParameterBindingsTest, SlotsHeldByTheAudioThreadAreNeverRebuilt)
{
    loadChild();
    ASSERT_TRUE(locks.setLock("cutoff", 0, 1, 0.9f));
    refresh();
    auto first = bindings.slots().pin();
    ASSERT_TRUE(locks.setLock("cutoff", 0, 2, 0.9f));
    refresh();
    auto second = bindings.slots().pin();
    ASSERT_TRUE(locks.setLock("cutoff", 0, 3, 0.9f));
    refresh();
    const auto publishedSerial = current().serial;

    // Both slots besides the current one are read: a lock edit cannot be published.
    ASSERT_TRUE(locks.setLock("cutoff", 0, 4, 0.9f));
    {
        const juce::ScopedLock lock(childStateLock);
        EXPECT_EQ(bindings.rebuildRenderBindingSlot(), -1);
    }
    // The route list is accepted and stored although nothing can be published; success here does
    // not mean that the audio thread can see the routes yet.
    EXPECT_TRUE(bindings.setHostedParameterRoutes({routeTo(synth, "res", 0, 0.5f)}));
    EXPECT_EQ(current().serial, publishedSerial);
    EXPECT_FALSE(current().lockedSteps.contains(4));
    // What the readers hold is untouched.
    EXPECT_TRUE(first->lockedSteps.contains(1));
    EXPECT_FALSE(first->lockedSteps.contains(2));
    EXPECT_TRUE(second->lockedSteps.contains(2));

    // Once a reader lets go, the next rebuild publishes everything that waited.
    const auto released = first.slot();
    first.reset();
    refresh();
    // The released slot is the only one free, so the new binding has to land there.
    EXPECT_EQ(bindings.slots().currentSlot(), released);
    EXPECT_TRUE(current().lockedSteps.contains(4));
    // Bit 0 comes from the route that was accepted while all slots were busy. The same rebuild
    // carries the lock on step 4.
    EXPECT_EQ(current().modulationSourceMask, 1);
    EXPECT_GT(current().serial, publishedSerial);
}

TEST_F(HostedParameterBindingsTest, DroppedNodesAreReleasedOnTheMessageThreadOnly)
{
    loadChild();
    ASSERT_TRUE(locks.setLock("cutoff", 0, 1, 0.9f));
    const auto node = child.renderNode;
    const auto baseCount = node->getReferenceCount(); // the graph, the child and this test
    refresh();
    // The one extra reference is held by the published slot's binding.
    EXPECT_EQ(node->getReferenceCount(), baseCount + 1);

    // A reader still holds the first slot: the second publication cannot empty it.
    {
        auto reader = bindings.slots().pin();
        ASSERT_TRUE(locks.setLock("cutoff", 0, 2, 0.9f));
        refresh();
        // The pinned old slot and the new current slot each hold a reference now, and nothing has
        // been retired.
        EXPECT_EQ(node->getReferenceCount(), baseCount + 2);
        EXPECT_EQ(bindings.getRetiredRenderNodeCount(), 0u);
    }

    // Once it let go, reclaiming empties it and retires its node reference.
    {
        const juce::ScopedLock lock(childStateLock);
        bindings.reclaimRenderBindingSlots();
    }
    // The node reference has moved from the slot to the retired list. It is not dropped yet, so
    // the reference count on the next line is the same as before.
    EXPECT_EQ(bindings.getRetiredRenderNodeCount(), 1u);
    EXPECT_EQ(node->getReferenceCount(), baseCount + 2);

    // A call from another thread must do nothing. Joining first ensures that the count is read
    // after that call has ended.
    std::thread elsewhere([this] { bindings.releaseRetiredRenderNodes(); });
    elsewhere.join();
    EXPECT_EQ(bindings.getRetiredRenderNodeCount(), 1u);

    bindings.releaseRetiredRenderNodes();
    EXPECT_EQ(bindings.getRetiredRenderNodeCount(), 0u);
    // The remaining extra reference belongs to the slot that is still current.
    EXPECT_EQ(node->getReferenceCount(), baseCount + 1);
}

class HostedModulationCatalogTest : public HostedParameterBindingsTest
{
protected:
    // Starts at 4, so that a count copied into a catalog can be told from the 0 of an empty
    // catalog.
    std::atomic<std::uint64_t> installCount{4};
};

TEST_F(HostedModulationCatalogTest, ListsTheMappedParametersWithTheValuesTheLocksKnow)
{
    auto catalog = takeHostedModulationCatalog(child, locks, installCount);
    EXPECT_FALSE(catalog.description.has_value());
    EXPECT_TRUE(catalog.parameters.empty());

    loadChild();
    // The lock store holds its own value for the cutoff; gain is not known to it.
    ASSERT_TRUE(locks.replaceKnownParameters({{"cutoff", 0, 0.6f}, {"res", 1, 0.5f}}, false, false));
    catalog = takeHostedModulationCatalog(child, locks, installCount);
    ASSERT_TRUE(catalog.description.has_value());
    EXPECT_EQ(catalog.description->name, "Synth");
    EXPECT_EQ(catalog.childInstallCount, 4u);
    EXPECT_EQ(catalog.parameterMapGeneration, child.generation.load());
    // Three of the four parameters are listed; the program is left out because it is not mapped.
    ASSERT_EQ(catalog.parameters.size(), 3u);
    const struct
    {
        const char* id;
        const char* name;
        // The cutoff shows the store's 0.6 and not the 0.25 of the child's table. The store does
        // not know the gain, so its 0.8 comes from the table.
        float value;
    } expected[] = {{"cutoff", "Cutoff", 0.6f}, {"res", "Resonance", 0.5f}, {"gain", "Gain", 0.8f}};
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(catalog.parameters[i].parameterId, expected[i].id);
        EXPECT_EQ(catalog.parameters[i].name, expected[i].name);
        EXPECT_FLOAT_EQ(catalog.parameters[i].value, expected[i].value);
    }
}

// A catalog counts only if neither the install count nor the map generation moved while it was
// taken. Otherwise the read is repeated, up to three reads in all, and after that an empty catalog
// is returned.
TEST_F(HostedModulationCatalogTest, RetriesWhileTheChildChangesAndGivesUpAfterThreeTries)
{
    loadChild();
    struct Case
    {
        const char* what;
        int changes; // how many reads of the parameters change the child
        bool viaInstall;
        bool empty;
    };
    const Case cases[] = {
        {"a remap during the first try", 1, false, false},
        {"a new child during the first two tries", 2, true, false},
        {"a child that keeps changing", 3, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        int reads = 0;
        // Captures locals of this pass by reference, so it may run only within the pass. The next
        // pass installs its own hook before anything reads the child.
        child.onRead = [&]
        {
            if (reads++ < c.changes)
                (c.viaInstall ? installCount : child.generation) += 1;
        };
        const auto catalog = takeHostedModulationCatalog(child, locks, installCount);
        // One change costs one extra read: one change gives two reads and two changes give three.
        // Three changes would need a fourth read, but the limit stops at three.
        EXPECT_EQ(reads, std::min(c.changes + 1, 3));
        if (c.empty)
        {
            // Zero marks the empty result, since the real counters are already above zero by this
            // point.
            EXPECT_EQ(catalog.childInstallCount, 0u);
            EXPECT_EQ(catalog.parameterMapGeneration, 0u);
            EXPECT_FALSE(catalog.description.has_value());
            EXPECT_TRUE(catalog.parameters.empty());
        }
        else
        {
            // The stamps must equal the counters after the last change, so the catalog comes from
            // the undisturbed read.
            EXPECT_EQ(catalog.childInstallCount, installCount.load());
            EXPECT_EQ(catalog.parameterMapGeneration, child.generation.load());
            EXPECT_EQ(catalog.parameters.size(), 3u);
        }
    }
}

} // namespace
} // namespace velkora
