#include "processor/frame/PluginProcessor.h"
#include "processor/state/StateContainer.h"
#include "processor/state/elements/OutputsElement.h"
#include "support/SavedProcessorState.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace velkora
{
namespace
{

using Set = juce::AudioChannelSet;

// A processor as the VST 3 client creates it: only the host's activations make a bus heard.
std::unique_ptr<PluginProcessor> makeVst3Processor()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST3);
    auto processor = std::make_unique<PluginProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

// The output layout with the given pool buses stereo and the rest disabled.
juce::AudioProcessor::BusesLayout outputLayout(std::initializer_list<int> enabled)
{
    juce::AudioProcessor::BusesLayout layout;
    for (int bus = 0; bus < PluginProcessor::outputBusPoolSize; ++bus)
        layout.outputBuses.add(Set::disabled());
    for (const int bus : enabled)
        layout.outputBuses.getReference(bus) = Set::stereo();
    return layout;
}

// What the VST 3 client does with the host's activations: the layout they form, or every bus when
// the processor refuses that layout.
void activateLikeTheClient(PluginProcessor& processor, std::initializer_list<int> activated)
{
    const auto layout = outputLayout(activated);
    if (processor.checkBusesLayoutSupported(layout))
        processor.setBusesLayout(layout);
    else
        processor.enableAllBuses();
}

std::vector<int> activeBuses(const PluginProcessor& processor)
{
    std::vector<int> active;
    for (int bus = -1; bus <= PluginProcessor::outputBusPoolSize; ++bus)
        if (processor.isOutputBusActive(bus))
            active.push_back(bus);
    return active;
}

int firstChannelOf(const PluginProcessor& processor, int bus)
{
    const int slot = processor.acquireBusMappingSnapshot();
    const int channel = processor.readBusMappingSnapshot(slot).outputChannelFor(bus, 32);
    processor.releaseBusMappingSnapshot(slot);
    return channel;
}

struct OutputBuses : ::testing::Test
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
};

TEST_F(OutputBuses, TheProcessorDeclaresAFixedPoolOfStereoBusesWithOnlyMainEnabled)
{
    PluginProcessor processor;
    ASSERT_EQ(processor.getBusCount(false), 16);
    for (int bus = 0; bus < 16; ++bus)
    {
        const auto* declared = processor.getBus(false, bus);
        EXPECT_EQ(declared->getName(), bus == 0 ? juce::String("MAIN") : "OUT " + juce::String(bus));
        EXPECT_EQ(declared->getLastEnabledLayout(), Set::stereo());
        EXPECT_EQ(declared->isEnabled(), bus == 0);
        EXPECT_EQ(declared->isEnabledByDefault(), bus == 0);
    }
    EXPECT_EQ(activeBuses(processor), std::vector<int>{0});

    // Nothing is ever added or removed, whatever the caller asks.
    EXPECT_FALSE(processor.addBus(false));
    EXPECT_FALSE(processor.addBus(true));
    EXPECT_FALSE(processor.removeBus(false));
    EXPECT_EQ(processor.getBusCount(false), 16);
}

TEST_F(OutputBuses, OnlyLayoutsWithAStereoMainAndStereoOrDisabledPoolBusesAreSupported)
{
    PluginProcessor processor;
    struct Case
    {
        std::string name;
        juce::AudioProcessor::BusesLayout layout;
        bool supported;
    };
    auto withInput = outputLayout({0});
    withInput.inputBuses.add(Set::stereo());
    auto monoMain = outputLayout({});
    monoMain.outputBuses.getReference(0) = Set::mono();
    auto monoOut = outputLayout({0});
    monoOut.outputBuses.getReference(4) = Set::mono();
    auto surroundOut = outputLayout({0});
    surroundOut.outputBuses.getReference(1) = Set::create5point1();
    const Case cases[] = {
        {"main alone", outputLayout({0}), true},
        {"every bus", outputLayout({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), true},
        {"main and OUT 2", outputLayout({0, 2}), true},
        {"main disabled", outputLayout({2}), false},
        {"an input bus", withInput, false},
        {"mono main", monoMain, false},
        {"a mono pool bus", monoOut, false},
        {"a surround pool bus", surroundOut, false},
        {"no output bus", juce::AudioProcessor::BusesLayout{}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(processor.isBusesLayoutSupported(c.layout), c.supported) << c.name;
}

TEST_F(OutputBuses, TheHostsActivationsReachTheMappingThroughTheLayout)
{
    const auto processor = makeVst3Processor();
    struct Case
    {
        std::string name;
        std::initializer_list<int> activated;
        std::vector<int> active;
        int out2Channel;
    };
    // In order, like a host switching buses between preparations.
    const Case cases[] = {
        {"OUT 2 beside MAIN", {0, 2}, {0, 2}, 2},
        {"and OUT 1 before it", {0, 1, 2}, {0, 1, 2}, 4},
        {"OUT 1 off again", {0, 2}, {0, 2}, 2},
        {"only MAIN", {0}, {0}, -1},
        // A layout without MAIN is refused, so the client enables every bus: buses the host left off
        // then count as active. The host ignores what the plug-in writes there.
        {"MAIN deactivated", {2}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 4},
        {"MAIN back alone", {0}, {0}, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        activateLikeTheClient(*processor, c.activated);
        EXPECT_EQ(activeBuses(*processor), c.active);
        EXPECT_EQ(firstChannelOf(*processor, 2), c.out2Channel);
    }
}

TEST_F(OutputBuses, UnderVst3AnEnabledBusIsHeardOnlyWhileItsActivationBitIsSet)
{
    const auto processor = makeVst3Processor();
    activateLikeTheClient(*processor, {0, 1, 3});
    EXPECT_EQ(firstChannelOf(*processor, 3), 4);

    processor->setOutputBusActive(1, false);
    EXPECT_EQ(activeBuses(*processor), (std::vector<int>{0, 3}));
    // The bus keeps its channels in the buffer, so the buses after it stay where they are.
    EXPECT_EQ(firstChannelOf(*processor, 3), 4);
    processor->setOutputBusActive(16, true);
    processor->setOutputBusActive(-1, true);
    EXPECT_EQ(activeBuses(*processor), (std::vector<int>{0, 3}));
    processor->setOutputBusActive(1, true);
    EXPECT_EQ(activeBuses(*processor), (std::vector<int>{0, 1, 3}));

    // Outside VST 3 nobody activates buses: every enabled stereo bus is heard.
    PluginProcessor plain;
    plain.setOutputBusActive(0, false);
    EXPECT_EQ(activeBuses(plain), std::vector<int>{0});
}

TEST_F(OutputBuses, PreparationPublishesTheLayoutsMappingAndLeavesTheRequestedCountAlone)
{
    PluginProcessor processor;
    processor.getBus(false, 5)->enable(true);
    EXPECT_EQ(activeBuses(processor), (std::vector<int>{0, 5}));
    processor.prepareToPlay(48000.0, 256);
    EXPECT_EQ(activeBuses(processor), (std::vector<int>{0, 5}));
    EXPECT_EQ(firstChannelOf(processor, 5), 2);
    processor.releaseResources();
    EXPECT_EQ(processor.getRequestedOutputBusCount(), 1);
}

// A saved project whose OUTPUTS asks for the given bus count; its one track stays on "MAIN".
juce::MemoryBlock projectAskingFor(int busCount)
{
    PluginProcessor project;
    auto parsed = fixtures::readSavedState(project);
    auto& root = *parsed->root;
    root.replaceChildElement(root.getChildByName("OUTPUTS"), OutputsElement::create(busCount).release());
    juce::MemoryBlock chunk;
    StateContainer::write(root, chunk);
    return chunk;
}

int savedBusCount(PluginProcessor& processor)
{
    const auto parsed = fixtures::readSavedState(processor);
    return OutputsElement::read(parsed->root->getChildByName("OUTPUTS"), 39).value_or(-1);
}

TEST_F(OutputBuses, AReadStateRaisesTheRequestedCountAndNeverLowersIt)
{
    struct Case
    {
        int projectCount;
        int readCount;
        int requested;
    };
    for (const auto& c : {Case{2, 3, 3}, Case{2, 1, 2}, Case{1, 1, 1}, Case{3, 20, 20}})
    {
        SCOPED_TRACE(c.readCount);
        PluginProcessor processor;
        for (int claim = 1; claim < c.projectCount; ++claim)
            ASSERT_TRUE(processor.assignTrackToNewOutput(0));
        ASSERT_EQ(processor.getRequestedOutputBusCount(), c.projectCount);

        const auto chunk = projectAskingFor(c.readCount);
        ASSERT_TRUE(processor.readState(chunk.getData(), chunk.getSize()));
        EXPECT_EQ(processor.getRequestedOutputBusCount(), c.requested);
        // Saving asks for the same buses again, whatever the host has enabled.
        EXPECT_EQ(savedBusCount(processor), c.requested);
    }
}

TEST_F(OutputBuses, AProjectAskingForMoreBusesThanThePoolKeepsItsCountButClaimsNoMore)
{
    PluginProcessor processor;
    const auto chunk = projectAskingFor(20);
    ASSERT_TRUE(processor.readState(chunk.getData(), chunk.getSize()));
    EXPECT_EQ(processor.getRequestedOutputBusCount(), 20);
    EXPECT_FALSE(processor.assignTrackToNewOutput(0));
    // A bus past "OUT 15" can be chosen, as the project asks for it, but is never heard.
    EXPECT_TRUE(processor.setTrackAudioOutput(0, 19));
    EXPECT_FALSE(processor.isOutputBusActive(19));
    EXPECT_EQ(savedBusCount(processor), 20);
}

} // namespace
} // namespace velkora
