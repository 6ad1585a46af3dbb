// The built plug-in as a VST 3 host sees it: identity, buses, parameters, audio and saved state.
#include "HeadlessHost.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace velkora::testhost;

namespace
{
constexpr double bundleSampleRate = 48000.0;
constexpr int bundleBlockSize = 512;

// VELKORA_BUNDLE is a macro this code uses but does not define, so the build has to supply it.
// juce::File expects an absolute path.
juce::File bundleFile()
{
    return juce::File(VELKORA_BUNDLE);
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin()
{
    // A failed load is reported with EXPECT, because gtest's ASSERT macros return void and cannot
    // be used in a function with a result. The test goes on with a null pointer, so each caller
    // has to assert on it before using the plug-in.
    auto loaded = loadBundle(bundleFile(), bundleSampleRate, bundleBlockSize);
    EXPECT_NE(loaded.instance, nullptr) << loaded.error;
    // The move has to be written out: instance is a member of a local, which a return does not
    // move by itself, and a unique_ptr cannot be copied.
    return std::move(loaded.instance);
}

// The number a VST 3 host knows a parameter by: the hash of its string id, top bit clear.
juce::String vst3ParameterId(const juce::String& id)
{
    // hashCode gives a signed int, so it is made unsigned before the mask and the text never
    // carries a minus sign. A hash of -1 becomes 0xffffffff, then 0x7fffffff, and the id is
    // "2147483647".
    return juce::String(static_cast<juce::uint32>(id.hashCode()) & 0x7fffffffu);
}

juce::String hostId(juce::AudioProcessorParameter& parameter)
{
    // The base parameter type has no id, so the cast reaches for the hosted type. Any other
    // parameter gives an empty string, which never equals the digits of vst3ParameterId, and the
    // comparison fails without a null access.
    auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(&parameter);
    return hosted != nullptr ? hosted->getParameterID() : juce::String();
}
} // namespace

TEST(PluginBundle, CarriesTheInstrumentIdentity)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundleFile().getFullPathName());
    // This has to stop the test, since types[0] of an empty OwnedArray is null and is dereferenced
    // next.
    ASSERT_EQ(types.size(), 1);
    const auto& description = *types[0];
    EXPECT_EQ(description.name, "Velkora Derevovad");
    EXPECT_EQ(description.manufacturerName, "Velkora");
    EXPECT_EQ(description.version, "0.1.0");
    EXPECT_EQ(description.category, "Instrument|Synth");
    EXPECT_TRUE(description.isInstrument);
    EXPECT_EQ(description.numInputChannels, 0);
    EXPECT_EQ(description.numOutputChannels, 2);

    // The SDK version of the class info is a text in the module; make sure the build put the right one there.
    juce::MemoryBlock module;
    // For a bundle called Name.vst3 this reads Name.vst3/Contents/x86_64-linux/Name.so, so the
    // check fits only a 64-bit x86 Linux build.
    ASSERT_TRUE(bundleFile()
                    .getChildFile("Contents/x86_64-linux")
                    .getChildFile(bundleFile().getFileNameWithoutExtension() + ".so")
                    .loadFileAsData(module));
    const std::string sdkVersion("VST 3.8.0");
    const auto* bytes = static_cast<const char*>(module.getData());
    // The view is given the module's full size, because a binary is full of zero bytes and a
    // search that took it for a C string would end at the first one.
    const std::string_view text(bytes, module.getSize());
    // The extra character is the terminating zero that c_str() guarantees, so ten bytes are
    // searched for, not nine. Without it a longer text such as "VST 3.8.01" would match as well.
    EXPECT_NE(text.find(std::string_view(sdkVersion.c_str(), sdkVersion.size() + 1)), std::string_view::npos);
}

TEST(PluginBundle, HasAPoolOfStereoOutputsWithOnlyMainEnabledAndTakesMidiOnly)
{
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->getName(), "Velkora Derevovad");
    EXPECT_EQ(plugin->getBusCount(true), 0);
    // getBus returns null for an index that does not exist, so a wrong count must end the test
    // before the loop.
    ASSERT_EQ(plugin->getBusCount(false), 16);
    for (int index = 0; index < 16; ++index)
    {
        const auto* bus = plugin->getBus(false, index);
        SCOPED_TRACE(index);
        EXPECT_EQ(bus->getName(), index == 0 ? juce::String("MAIN") : "OUT " + juce::String(index));
        // The last enabled layout is asked for because a disabled bus has an empty current layout.
        // Buses 1 to 15 are off and still have to be ready to open as stereo.
        EXPECT_EQ(bus->getLastEnabledLayout(), juce::AudioChannelSet::stereo());
        EXPECT_EQ(bus->isEnabled(), index == 0);
    }
    // Only enabled buses count here: one stereo bus gives 2, not the 32 channels of the whole
    // pool.
    EXPECT_EQ(plugin->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE(plugin->acceptsMidi());
    EXPECT_FALSE(plugin->producesMidi());
}

TEST(PluginBundle, ExposesItsParametersFirstAndInOrder)
{
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    struct Expected
    {
        juce::String id, name, defaultText;
        float defaultValue;
    };
    // The values are the normalised 0 to 1 ones a host sees, so "Output" starts at the top of its
    // range, where its text reads "0.00". The order matters: index 0 is the output, 1 to 8 the MOD
    // knobs, 9 the revision and 10 "play", and other tests pick parameters by these indexes.
    std::vector<Expected> expected{{"outputGain", "Output", "0.00", 1.0f}};
    for (int i = 1; i <= 8; ++i)
        expected.push_back({"modulationSource" + juce::String(i), "MOD " + juce::String(i), "0.0%", 0.0f});
    expected.push_back({"stateRevision", "State Revision", "Internal", 0.0f});
    expected.push_back({"play", "Play", "On", 1.0f});

    const auto& parameters = plugin->getParameters();
    // The host may list further parameters after these eleven; only the leading ones are fixed.
    ASSERT_GE(parameters.size(), static_cast<int>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        auto& parameter = *parameters[static_cast<int>(i)];
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(hostId(parameter), vst3ParameterId(expected[i].id));
        EXPECT_EQ(parameter.getName(64), expected[i].name);
        EXPECT_FLOAT_EQ(parameter.getValue(), expected[i].defaultValue);
        EXPECT_EQ(parameter.getCurrentValueAsText(), expected[i].defaultText);
        EXPECT_TRUE(parameter.isAutomatable());
    }
}

TEST(PluginBundle, ShowsAndReadsParameterTextsThroughTheHost)
{
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    const auto& parameters = plugin->getParameters();
    ASSERT_GE(parameters.size(), 11);
    auto& mod1 = *parameters[1];
    auto& revision = *parameters[9];

    struct Case
    {
        const char* text;
        float value;
    };
    // Text is read as a percentage and limited to the knob's range: "37.5 %" gives 0.375, "-20"
    // stops at 0, and text without a number gives 0.
    for (const auto& c :
         {Case{"37.5 %", 0.375f}, Case{"no digits", 0.0f}, Case{"-20", 0.0f}, Case{"100", 1.0f}})
        EXPECT_NEAR(mod1.getValueForText(c.text), c.value, 1.0e-6f) << c.text;

    mod1.setValue(1.0f);
    EXPECT_EQ(mod1.getText(1.0f, 16), "100.0%");
    // The knob stands at 1.0 while the text for 0.5 is asked for, so this shows that the text
    // follows the argument and not the current value.
    EXPECT_EQ(mod1.getText(0.5f, 16), "50.0%");
    for (const float value : {0.0f, 0.5f, 1.0f})
        EXPECT_EQ(revision.getText(value, 16), "Internal");
}

TEST(PluginBundle, RendersTheDefaultProjectAsSilenceInTime)
{
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(bundleSampleRate, bundleBlockSize);
    velkora::testhost::HostTransport transport;
    transport.sampleRate = bundleSampleRate;
    // One second is 93 whole blocks of 512 (47616 frames) and a rest of 384. The audio length and
    // the transport position must still both come to exactly 48000.
    const auto audio = renderBlocks(*plugin, transport, static_cast<int>(bundleSampleRate), bundleBlockSize);
    plugin->releaseResources();

    ASSERT_EQ(audio.getNumChannels(), 2);
    EXPECT_EQ(audio.getNumSamples(), static_cast<int>(bundleSampleRate));
    EXPECT_EQ(transport.samplePosition, static_cast<juce::int64>(bundleSampleRate));
    // One instrument track without an instrument plays nothing.
    EXPECT_EQ(audio.getMagnitude(0, audio.getNumSamples()), 0.0f);
}

TEST(PluginBundle, SavesItsStateDocumentAndTakesItBack)
{
    auto first = loadPlugin();
    auto second = loadPlugin();
    ASSERT_TRUE(first != nullptr && second != nullptr);
    const auto& parameters = first->getParameters();
    ASSERT_GE(parameters.size(), 11);
    parameters[10]->setValueNotifyingHost(0.0f); // "play" off

    juce::MemoryBlock saved;
    first->getStateInformation(saved);
    // What the host saves is its own wrapping around the plug-in's data, so the plug-in's chunk is
    // taken out before it is examined.
    const auto chunk = pluginChunkFromHostState(saved);
    // JUCE's binary XML starts with a four-byte mark and a four-byte length, so nine bytes are the
    // least that hold anything past the header. Checking the size first also keeps the four-byte
    // read below inside the chunk.
    ASSERT_GE(chunk.getSize(), 9u);
    EXPECT_EQ(std::string(static_cast<const char*>(chunk.getData()), 4), "VC2!");
    const auto document =
        juce::AudioProcessor::getXmlFromBinary(chunk.getData(), static_cast<int>(chunk.getSize()));
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(document->hasTagName("VELKORA_DEREVOVAD_STATE"));
    EXPECT_EQ(document->getIntAttribute("schemaVersion"), 39);
    EXPECT_EQ(document->getIntAttribute("trackCount"), 1);
    // The fallback of -1 tells a missing attribute from a stored 0, which is the value expected
    // here. The track index below needs the same.
    EXPECT_EQ(document->getIntAttribute("play", -1), 0); // the host form carries "play"
    const auto* track = document->getChildByName("TRACK");
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->getIntAttribute("index", -1), 0);
    EXPECT_EQ(track->getIntAttribute("midiInputChannel"), 1);

    // The other instance takes the chunk and goes on working: it renders and saves a valid document.
    second->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    second->prepareToPlay(bundleSampleRate, bundleBlockSize);
    velkora::testhost::HostTransport transport;
    transport.sampleRate = bundleSampleRate;
    const auto audio = renderBlocks(*second, transport, bundleBlockSize * 8, bundleBlockSize);
    second->releaseResources();
    EXPECT_EQ(audio.getMagnitude(0, audio.getNumSamples()), 0.0f);
    juce::MemoryBlock resaved;
    second->getStateInformation(resaved);
    const auto again = pluginChunkFromHostState(resaved);
    const auto reread =
        juce::AudioProcessor::getXmlFromBinary(again.getData(), static_cast<int>(again.getSize()));
    ASSERT_NE(reread, nullptr);
    // The second save only has to be readable and carry the right tag; its contents are not
    // compared with the first.
    EXPECT_TRUE(reread->hasTagName("VELKORA_DEREVOVAD_STATE"));
}
