/*
 * Checks how the modulation matrix is written to XML and which documents its reader accepts. Most
 * tests create a valid matrix with ModulationMatrixElement::create, change or extend it, and pass
 * it to read together with a schema version and a track count. Values are stored as whole basis
 * points, so a fraction is rounded once on the way out and comes back as the rounded value. One
 * fault in a source, a route or the list as a whole makes read return nothing.
 */
#include "processor/state/elements/ModulationMatrixElement.h"

#include "processor/state/elements/ModulationStateNames.h"
#include "support/RouteFixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace velkora
{
namespace
{

using fixtures::trackRoute;

// Starts from a track route and turns it into one that targets a plug-in parameter. The amount of
// -0.25 is exactly -2500 basis points, so the route can be compared whole after a round trip.
ModulationRoute hostedRoute(int id, int source, int track, const juce::String& parameter)
{
    ModulationRoute route = trackRoute(id, source, track, ModulationDestination::NOTE, -0.25f);
    route.targetKind = ModulationTargetKind::hostedParameter;
    route.identity.pluginFormat = "VST3";
    route.identity.pluginManufacturer = "Maker";
    route.identity.pluginName = "Child";
    route.identity.pluginIdentifier = "/plugins/Child.vst3";
    route.identity.pluginUniqueId = 0x1234;
    route.identity.pluginDeprecatedUid = -7;
    route.identity.pluginIsInstrument = true;
    route.identity.parameterStableId = parameter;
    route.identity.parameterName = parameter + " name";
    return route;
}

// All eight sources are zero here, since the tests that use this helper look only at the routes or
// at edits made afterwards.
std::unique_ptr<juce::XmlElement> matrixWith(const std::vector<ModulationRoute>& routes)
{
    return ModulationMatrixElement::create({}, routes);
}

TEST(ModulationMatrixElementTest, WrittenMatrixReadsBackWithItsSourcesAndAssignedRoutes)
{
    // Sits between routes that are saved, so leaving it out must not disturb its neighbours:
    // routes[3] comes back as the third route read.
    ModulationRoute unassigned = trackRoute(3, 2, 0, ModulationDestination::PAN);
    unassigned.targetKind = ModulationTargetKind::unassigned;
    // An amount of -1.0 becomes -10000 basis points, the lowest value these tests write.
    auto bypassed = trackRoute(4, 7, 1, ModulationDestination::PROBABILITY, -1.0f);
    bypassed.bypassed = true;
    // The ids run 9, 2, 3, 4 on purpose: the saved order is that of the list and not of the ids.
    const std::vector<ModulationRoute> routes{trackRoute(9, 0, 1, ModulationDestination::START, 0.12345f),
                                              hostedRoute(2, 1, 0, "cutoff"), unassigned, bypassed};
    const std::array<float, 8> sources{0.0f, 1.0f, 0.5f, 0.03125f, 0.33333f, 0.25f, 0.75f, 0.99999f};

    const auto matrix = ModulationMatrixElement::create(sources, routes);
    EXPECT_EQ(matrix->getNumAttributes(), 8);
    EXPECT_EQ(matrix->getAttributeName(0), "source01BasisPoints");
    EXPECT_EQ(matrix->getAttributeName(7), "source08BasisPoints");
    // Values go to the nearest point: 0.03125 is 312.5 and becomes 313, 0.33333 is 3333.3 and
    // becomes 3333, and 0.99999 is 9999.9 and becomes 10000.
    const std::array<int, 8> expectedPoints{0, 10000, 5000, 313, 3333, 2500, 7500, 10000};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(matrix->getIntAttribute(modulationSourceAttributeName(i)),
                  expectedPoints[static_cast<std::size_t>(i)]);
    ASSERT_EQ(matrix->getNumChildElements(), 3); // the unassigned route is not saved

    const auto* first = matrix->getChildElement(0);
    const juce::StringArray trackOrder{"id",         "source",   "track",      "amountBasisPoints",
                                       "targetKind", "bypassed", "destination"};
    for (int i = 0; i < trackOrder.size(); ++i)
        EXPECT_EQ(first->getAttributeName(i), trackOrder[i]);
    EXPECT_EQ(first->getStringAttribute("amountBasisPoints"), "1235");
    EXPECT_EQ(first->getStringAttribute("destination"), "START");
    const auto* hosted = matrix->getChildElement(1);
    // A hosted route has the first six attributes of a track route, no destination, and nine that
    // identify the plug-in and its parameter: 6 + 9 = 15.
    EXPECT_EQ(hosted->getNumAttributes(), 15);
    EXPECT_EQ(hosted->getStringAttribute("targetKind"), "HOSTED");
    EXPECT_EQ(hosted->getAttributeName(14), "pluginManufacturer");

    // The last argument is the number of tracks, so with 2 the routes may name track 0 or 1.
    const auto read = ModulationMatrixElement::read(*matrix, 39, 2);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->sourceBasisPoints, expectedPoints);
    ASSERT_EQ(read->routes.size(), 3u);
    // The amount of 0.12345 was stored as 1235 and returns as 0.1235, so this route no longer
    // equals the one written and is checked field by field. The other two amounts survive exactly.
    EXPECT_FLOAT_EQ(read->routes[0].amount, 0.1235f);
    EXPECT_EQ(read->routes[0].destination, ModulationDestination::START);
    EXPECT_EQ(read->routes[1], routes[1]);
    EXPECT_EQ(read->routes[1].identity.pluginManufacturer, "Maker");
    EXPECT_EQ(read->routes[2], routes[3]);
}

TEST(ModulationMatrixElementTest, DestinationWordsAreReadFromTheVersionThatIntroducedThem)
{
    struct Case
    {
        const char* word;
        int firstVersion;
    };
    // Each word is tried on both sides of its limit. FADEIN, for example, must be refused in
    // version 32 and read in version 33.
    const Case cases[] = {{"SPEED", 25}, {"START", 26}, {"FADEIN", 33}, {"FADEOUT", 33}, {"PROBABILITY", 35}};
    for (const auto& c : cases)
    {
        // Created with NOTE and then given the word under test, so that nothing but the word can
        // cause the refusal.
        auto matrix = matrixWith({trackRoute(1, 0, 0, ModulationDestination::NOTE)});
        matrix->getChildElement(0)->setAttribute("destination", c.word);
        EXPECT_FALSE(ModulationMatrixElement::read(*matrix, c.firstVersion - 1, 1).has_value()) << c.word;
        const auto read = ModulationMatrixElement::read(*matrix, c.firstVersion, 1);
        ASSERT_TRUE(read.has_value()) << c.word;
        // Turning the destination back into its word proves that it was read as the right one and
        // not merely accepted.
        EXPECT_EQ(stateParameterName(read->routes[0].destination), c.word);
    }
    // The oldest readable documents know the first eight.
    auto oldest = matrixWith({trackRoute(1, 0, 0, ModulationDestination::TRLENGTH)});
    const auto read = ModulationMatrixElement::read(*oldest, 20, 1);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->routes[0].destination, ModulationDestination::TRLENGTH);
}

TEST(ModulationMatrixElementTest, BrokenMatricesAndRoutesRejectTheWholeMatrix)
{
    using Edit = std::function<void(juce::XmlElement&)>;
    // The return type is spelled out because a lambda would otherwise return a copy of the
    // element, and the edits below would be lost.
    const auto route = [](juce::XmlElement& m) -> juce::XmlElement& { return *m.getChildElement(0); };
    struct Case
    {
        const char* name;
        bool hosted;
        Edit edit;
    };
    // Each edit breaks one rule, and numbers lie just past their limit where there is one: 10001
    // where 10000 is the highest, source 8 where 0 to 7 exist, track 2 where the count is 2. The
    // unique id 2147483648 is one above the largest signed 32-bit value, and is therefore given as
    // text.
    const std::vector<Case> cases{
        {"source value above 10000", false, [](auto& m) { m.setAttribute("source05BasisPoints", 10001); }},
        {"source value negative", false, [](auto& m) { m.setAttribute("source01BasisPoints", -1); }},
        {"ninth matrix attribute", false, [](auto& m) { m.setAttribute("extra", 1); }},
        {"missing source value", false, [](auto& m) { m.removeAttribute("source08BasisPoints"); }},
        {"child not a route", false, [](auto& m) { m.createNewChildElement("ROUTES"); }},
        {"route with a child", false, [&](auto& m) { route(m).createNewChildElement("X"); }},
        {"unknown target kind", false, [&](auto& m) { route(m).setAttribute("targetKind", "track"); }},
        {"no target kind", false, [&](auto& m) { route(m).removeAttribute("targetKind"); }},
        {"eighth track attribute", false, [&](auto& m) { route(m).setAttribute("parameterName", "x"); }},
        {"track route missing destination", false, [&](auto& m) { route(m).removeAttribute("destination"); }},
        {"unknown destination", false, [&](auto& m) { route(m).setAttribute("destination", "GAIN"); }},
        {"id 0", false, [&](auto& m) { route(m).setAttribute("id", 0); }},
        {"source 8", false, [&](auto& m) { route(m).setAttribute("source", 8); }},
        {"amount above 10000", false, [&](auto& m) { route(m).setAttribute("amountBasisPoints", 10001); }},
        {"amount as a real", false, [&](auto& m) { route(m).setAttribute("amountBasisPoints", "0.5"); }},
        {"bypassed 2", false, [&](auto& m) { route(m).setAttribute("bypassed", 2); }},
        {"track beyond the count", false, [&](auto& m) { route(m).setAttribute("track", 2); }},
        {"hosted route with a destination", true,
         [&](auto& m) { route(m).setAttribute("destination", "NOTE"); }},
        {"hosted route missing a name", true, [&](auto& m) { route(m).removeAttribute("pluginName"); }},
        {"empty plug-in format", true, [&](auto& m) { route(m).setAttribute("pluginFormat", ""); }},
        {"empty parameter id", true, [&](auto& m) { route(m).setAttribute("parameterStableId", ""); }},
        {"plug-in named by no id", true,
         [&](auto& m)
         {
             // All three are cleared together because the case is about a plug-in that none of
             // them identifies.
             route(m).setAttribute("pluginUniqueId", 0);
             route(m).setAttribute("pluginDeprecatedUid", 0);
             route(m).setAttribute("pluginIdentifier", "");
         }},
        {"unique id beyond 32 bits", true,
         [&](auto& m) { route(m).setAttribute("pluginUniqueId", "2147483648"); }},
        {"instrument flag 2", true, [&](auto& m) { route(m).setAttribute("pluginIsInstrument", 2); }},
    };
    for (const auto& c : cases)
    {
        auto matrix = matrixWith(
            {c.hosted ? hostedRoute(1, 0, 1, "cutoff") : trackRoute(1, 0, 1, ModulationDestination::NOTE)});
        // Read once before the edit, so that a later refusal can be put down to the edit and not
        // to a matrix that was never valid.
        ASSERT_TRUE(ModulationMatrixElement::read(*matrix, 39, 2).has_value()) << c.name;
        c.edit(*matrix);
        EXPECT_FALSE(ModulationMatrixElement::read(*matrix, 39, 2).has_value()) << c.name;
    }
}

TEST(ModulationMatrixElementTest, RouteIdsAndTargetsMustBeUniqueAndTheListIsBounded)
{
    const auto note = ModulationDestination::NOTE;
    struct Case
    {
        const char* name;
        std::vector<ModulationRoute> routes;
        bool accepted;
    };
    // Routes clash if they share an id, or if they share source, track and target. The first case
    // differs in source, so only the id can be at fault; the second has distinct ids, so only the
    // target can.
    const std::vector<Case> cases{
        {"same id", {trackRoute(5, 0, 0, note), trackRoute(5, 1, 0, note)}, false},
        {"same source, track and destination", {trackRoute(1, 0, 0, note), trackRoute(2, 0, 0, note)}, false},
        {"different sources", {trackRoute(1, 0, 0, note), trackRoute(2, 1, 0, note)}, true},
        {"different tracks", {trackRoute(1, 0, 0, note), trackRoute(2, 0, 1, note)}, true},
        {"same hosted parameter", {hostedRoute(1, 0, 0, "cutoff"), hostedRoute(2, 0, 0, "cutoff")}, false},
        {"other hosted parameter", {hostedRoute(1, 0, 0, "cutoff"), hostedRoute(2, 0, 0, "res")}, true},
        {"hosted and track target", {hostedRoute(1, 0, 0, "cutoff"), trackRoute(2, 0, 0, note)}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModulationMatrixElement::read(*matrixWith(c.routes), 39, 2).has_value(), c.accepted)
            << c.name;

    std::vector<ModulationRoute> full;
    // Eight sources on 16 tracks give 128 different pairs, so no two routes clash. The last one, i
    // = 127, has id 128, source 7 and track 15, which is why read is given 16 tracks.
    for (int i = 0; i < 128; ++i)
        full.push_back(trackRoute(i + 1, i % 8, i / 8, note));
    const auto read = ModulationMatrixElement::read(*matrixWith(full), 39, 16);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->routes.size(), 128u);
    // Has a new id and a destination not used so far, so the length of the list is all that can
    // make the reader refuse it.
    full.push_back(trackRoute(129, 0, 0, ModulationDestination::PAN));
    EXPECT_FALSE(ModulationMatrixElement::read(*matrixWith(full), 39, 16).has_value());
}

} // namespace
} // namespace velkora
