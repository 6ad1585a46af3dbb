// Text from outside the project (file names and paths, a child's description, its parameter ids and
// names) is saved wherever it is stored in a form the reader takes back whole: odd bytes never make the
// writer write a document its own reader refuses.
#include "engine/locks/ParameterLockStore.h"
#include "processor/state/StateXmlScanner.h"
#include "processor/state/elements/ModulationMatrixElement.h"
#include "processor/state/elements/TrackStateElement.h"
#include "support/SavedStateFixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace velkora
{
namespace
{

juce::String bytesText(const std::string& bytes)
{
    return juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size()));
}

std::string bytesOf(const juce::String& text)
{
    return text.toStdString();
}

// Byte sequences that juce::String holds as given but decodes to other characters, or to characters the
// reader refuses as numeric references.
const std::vector<std::pair<const char*, std::string>> oddTexts = {
    {"encoded surrogate", "a\xED\xA0\x80z"}, {"stray continuation byte", "kick 90\xB0"},
    {"overlong slash", "x\xC0\xAFy"},        {"Latin-1", "M\xFCller"},
    {"Shift-JIS", "\x83\x54\x83\x93"},       {"lead without its continuation", "\xC3\x28"},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
};

// Ordinary text beyond ASCII: saved as it is and read back byte for byte.
const std::vector<std::string> ordinaryTexts = {"caf\xC3\xA9", "\xE2\x82\xAC euro", "\xF0\x9F\xA5\x81 drum",
                                                "\xC9\xAE tail"};

ModulationRoute hostedRouteNamed(const juce::String& parameterId)
{
    ModulationRoute route;
    route.id = 1;
    route.source = 2;
    route.track = 0;
    route.amount = 0.5f;
    route.targetKind = ModulationTargetKind::hostedParameter;
    route.identity.pluginFormat = "VST3";
    route.identity.pluginManufacturer = "Maker";
    route.identity.pluginName = "Child";
    route.identity.pluginIdentifier = "/plugins/Child.vst3";
    route.identity.pluginUniqueId = 0x1234;
    route.identity.parameterStableId = parameterId;
    route.identity.parameterName = "Cutoff";
    return route;
}

struct ReadBack
{
    std::optional<SavedTrackState> track;
    std::optional<ModulationMatrixElement::Content> matrix;
    const juce::XmlElement* trackElement = nullptr;
    std::unique_ptr<juce::XmlElement> root;
};

// Writes a whole document holding the track and the route, then reads it as the reader does: the
// pre-parse check on the single-line text first, then the elements.
ReadBack writeAndRead(const SavedTrackState& content, const ModulationRoute& route)
{
    auto root = fixtures::documentRoot({content});
    root->replaceChildElement(root->getChildByName("MODULATION_MATRIX"),
                              ModulationMatrixElement::create({}, {route}).release());
    const auto text = root->toString(juce::XmlElement::TextFormat().singleLine()).toStdString();
    ReadBack result;
    EXPECT_TRUE(StateXmlScanner::isAcceptable(text, 8)) << text;
    result.root = juce::parseXML(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    if (result.root == nullptr)
        return result;
    result.trackElement = result.root->getChildByName("TRACK");
    juce::String message;
    result.track = readTrackState(*result.trackElement, 39, &message);
    EXPECT_TRUE(result.track.has_value()) << message;
    result.matrix = ModulationMatrixElement::read(*result.root->getChildByName("MODULATION_MATRIX"), 39, 1);
    EXPECT_TRUE(result.matrix.has_value());
    return result;
}

TEST(OutsideTextRoundTrip, EveryOddTextWhereverOutsideTextIsStoredReadsBackWhole)
{
    using Description = juce::PluginDescription;
    const std::pair<const char*, juce::String Description::*> descriptionFields[] = {
        {"name", &Description::name},
        {"descriptive name", &Description::descriptiveName},
        {"format", &Description::pluginFormatName},
        {"category", &Description::category},
        {"manufacturer", &Description::manufacturerName},
        {"version", &Description::version},
        {"file", &Description::fileOrIdentifier}};
    const std::pair<const char*, juce::String HostedParameterIdentity::*> routeFields[] = {
        {"parameter id", &HostedParameterIdentity::parameterStableId},
        {"parameter name", &HostedParameterIdentity::parameterName},
        {"plug-in name", &HostedParameterIdentity::pluginName},
        {"plug-in manufacturer", &HostedParameterIdentity::pluginManufacturer},
        {"plug-in identifier", &HostedParameterIdentity::pluginIdentifier},
        {"plug-in format", &HostedParameterIdentity::pluginFormat}};

    for (const auto& [what, bytes] : oddTexts)
    {
        SCOPED_TRACE(what);
        const auto odd = bytesText(bytes);
        {
            SCOPED_TRACE("sample name and path");
            auto content = fixtures::sampleTrack();
            content.sampleName = odd;
            content.sampleSourcePath = "/samples/" + odd + ".wav";
            const auto read = writeAndRead(content, hostedRouteNamed("cutoff"));
            ASSERT_TRUE(read.track.has_value());
            // The sample stays; a name that cannot be kept is saved as the default one, the path not at all.
            EXPECT_EQ(read.track->sampleAssetId, fixtures::assetIdA);
            EXPECT_EQ(read.track->sampleName, "Sample");
            EXPECT_EQ(read.track->sampleSourcePath, "");
        }
        for (const auto& [field, member] : descriptionFields)
        {
            SCOPED_TRACE(juce::String("child description ") + field);
            auto content = fixtures::instrumentTrack();
            content.childState->description.*member = odd;
            const auto read = writeAndRead(content, hostedRouteNamed("cutoff"));
            ASSERT_TRUE(read.track.has_value());
            // A description that would not read back is not saved: the track is saved without its child.
            EXPECT_FALSE(read.track->childState.hasValue());
            EXPECT_EQ(read.trackElement->getChildByName("PLUGIN"), nullptr);
        }
        for (const auto& [field, member] : routeFields)
        {
            SCOPED_TRACE(juce::String("route ") + field);
            auto route = hostedRouteNamed("cutoff");
            route.identity.*member = odd;
            EXPECT_FALSE(route.identity.isComplete());
            const auto read = writeAndRead(fixtures::instrumentTrack(), route);
            ASSERT_TRUE(read.matrix.has_value());
            EXPECT_TRUE(read.matrix->routes.empty());
        }
        {
            SCOPED_TRACE("locked parameter id");
            // The store takes no parameter whose id would not read back, and the reader refuses one.
            ParameterLockStore store;
            EXPECT_FALSE(store.replaceKnownParameters({{odd, 0, 0.25f}}, false, false));
            EXPECT_FALSE(store.setLock(odd, 0, 3, 0.75f));
            auto locks = std::make_unique<juce::XmlElement>("PARAMETER_LOCKS");
            auto* parameter = locks->createNewChildElement("PARAMETER");
            parameter->setAttribute("id", odd);
            parameter->setAttribute("baseline", "0.25");
            ParameterLockLanes lanes;
            EXPECT_FALSE(parseParameterLocksXml(locks.get(), lanes, stepsPerPattern));
        }
    }
}

TEST(OutsideTextRoundTrip, OrdinaryTextIsSavedAsItIsAndReadsBackByteForByte)
{
    for (const auto& bytes : ordinaryTexts)
    {
        SCOPED_TRACE(bytes);
        const auto text = bytesText(bytes);

        auto sample = fixtures::sampleTrack();
        sample.sampleName = text;
        sample.sampleSourcePath = "/samples/" + text + ".wav";
        const auto readSample = writeAndRead(sample, hostedRouteNamed(text));
        ASSERT_TRUE(readSample.track.has_value());
        EXPECT_EQ(bytesOf(readSample.track->sampleName), bytes);
        EXPECT_EQ(bytesOf(readSample.track->sampleSourcePath), "/samples/" + bytes + ".wav");
        ASSERT_EQ(readSample.matrix->routes.size(), 1u);
        EXPECT_EQ(bytesOf(readSample.matrix->routes[0].identity.parameterStableId), bytes);

        auto instrument = fixtures::instrumentTrack();
        instrument.childState->description.name = text;
        instrument.childState->description.fileOrIdentifier = "/plugins/" + text + ".vst3";
        ParameterLockStore store;
        ASSERT_TRUE(store.replaceKnownParameters({{text, 0, 0.25f}}, false, false));
        ASSERT_TRUE(store.setLock(text, 0, 3, 0.75f));
        instrument.parameterLocks = store.createXml();
        const auto readInstrument = writeAndRead(instrument, hostedRouteNamed("cutoff"));
        ASSERT_TRUE(readInstrument.track.has_value());
        ASSERT_TRUE(readInstrument.track->childState.hasValue());
        EXPECT_EQ(bytesOf(readInstrument.track->childState->description.name), bytes);
        EXPECT_EQ(bytesOf(readInstrument.track->childState->description.fileOrIdentifier),
                  "/plugins/" + bytes + ".vst3");
        const auto* parameter = readInstrument.track->parameterLocks->getChildByName("PARAMETER");
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(bytesOf(parameter->getStringAttribute("id")), bytes);
    }
}

} // namespace
} // namespace velkora
