// A route row's MOD SOURCE and DESTINATION menus as models: entries per track kind, command ids, ticks,
// search terms, what each command asks for, the route edits, and the picker's preselected parameter.
#include "editor/matrix/RouteMenus.h"
#include "editor/matrix/RouteValueText.h"
#include "editor/values/ValueText.h"

#include <support/RouteFixtures.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velkora;
using velkora::fixtures::trackRoute;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace
{
using Kind = RouteDestinationChoice::Kind;

// One line per entry: "---" for a separator, "# text" for a header, else "<id> <text>", then " [x]" when
// ticked and " (off)" when disabled.
std::vector<std::string> describe(const std::vector<MenuModel::Item>& items)
{
    std::vector<std::string> lines;
    for (const auto& item : items)
    {
        if (item.kind == MenuModel::ItemKind::separator)
        {
            lines.push_back("---");
            // A separator's text, id and tick are left out, so nothing about them can be checked
            // through these lines.
            continue;
        }
        std::string line = item.kind == MenuModel::ItemKind::sectionHeader
                               ? "# " + item.text.toStdString()
                               : std::to_string(item.commandId) + " " + item.text.toStdString();
        if (item.ticked)
            line += " [x]";
        // Headers are exempt from " (off)", so a header that is not enabled reads the same as one
        // that is. A ticked header would still show " [x]".
        if (!item.enabled && item.kind != MenuModel::ItemKind::sectionHeader)
            line += " (off)";
        lines.push_back(line);
    }
    return lines;
}

// Sets just the id and the target kind; the rest stays at the type's defaults. It suits tests that
// need a route pointing nowhere.
ModulationRoute unassignedRoute()
{
    ModulationRoute route;
    route.id = 4;
    route.targetKind = ModulationTargetKind::unassigned;
    return route;
}

// Builds a catalogue that always has a description, which callers rely on when they dereference
// it. With an empty list it stands for a plug-in that offers no parameters, which is a different
// case from a default-constructed catalogue.
HostedModulationCatalog catalogWith(std::vector<HostedModulationParameterInfo> parameters)
{
    HostedModulationCatalog catalog;
    catalog.childInstallCount = 3;
    catalog.parameterMapGeneration = 7;
    juce::PluginDescription description;
    description.pluginFormatName = "VST3";
    description.manufacturerName = "Fixture Works";
    description.name = "Fake Synth";
    description.fileOrIdentifier = "fake:Fake Synth";
    description.uniqueId = 11;
    description.isInstrument = true;
    catalog.description = description;
    catalog.parameters = std::move(parameters);
    return catalog;
}
} // namespace

TEST(RouteMenus, TheSourceMenuListsTheEightSourcesWithTheRoutesOwnTicked)
{
    // Sources count from 0 in a route and from 1 in the menu: source 2 ticks "3 MOD 3", with
    // command id 3.
    const auto model = makeRouteSourceMenu(trackRoute(1, 2, 0, ModulationDestination::PAN));
    EXPECT_EQ(model.title, "MOD SOURCE");
    EXPECT_FALSE(model.showSearch);
    EXPECT_EQ(model.width, 320);
    EXPECT_EQ(model.visibleRows, 8);
    EXPECT_THAT(describe(model.items), ElementsAre("1 MOD 1", "2 MOD 2", "3 MOD 3 [x]", "4 MOD 4", "5 MOD 5",
                                                   "6 MOD 6", "7 MOD 7", "8 MOD 8"));
}

TEST(RouteMenus, TheDestinationMenuOffersEachTrackKindItsOwnDestinations)
{
    // Track 1 an instrument with a child that offers parameters, track 2 a sample track (no child).
    const auto model = makeRouteDestinationMenu(trackRoute(1, 0, 1, ModulationDestination::FADEIN),
                                                {{false, true}, {true, false}});
    EXPECT_EQ(model.title, "DESTINATION");
    EXPECT_EQ(model.searchLabel, "FIND TRACK OR DESTINATION");
    EXPECT_TRUE(model.showSearch);
    EXPECT_EQ(model.width, 440);
    EXPECT_EQ(model.visibleRows, 10);
    // Each track owns a block of 13 ids, id = 2 + 13 * track + destination. FADE IN is destination
    // 10, so on track index 1 it is 2 + 13 + 10 = 25. Instrument tracks leave out START and the
    // fades but keep the numbering, hence the jump from 10 to 14. A sample track shows NOTE as
    // PITCH.
    EXPECT_THAT(describe(model.items),
                ElementsAreArray({"1 NONE",         "---",           "# TRACK 01",     "2 NOTE",
                                  "3 LENGTH",       "4 VELOCITY",    "5 VOL",          "6 PAN",
                                  "7 LOW CUT",      "8 HIGH CUT",    "9 TR LENGTH",    "10 SPEED",
                                  "14 PROB",        "20001 SYNTH PARAMETER",           "# TRACK 02",
                                  "15 PITCH",       "16 LENGTH",     "17 VELOCITY",    "18 VOL",
                                  "19 PAN",         "20 LOW CUT",    "21 HIGH CUT",    "22 TR LENGTH",
                                  "23 SPEED",       "24 START",      "25 FADE IN [x]", "26 FADE OUT",
                                  "27 PROB",        "20002 SYNTH PARAMETER  / UNAVAILABLE (off)"}));
}

TEST(RouteMenus, TicksFollowWhereTheRoutePoints)
{
    const std::vector<RouteMenuTrack> tracks{{false, true}, {false, true}};
    // Collects all ticked lines, so each expectation below also proves that no second entry is
    // ticked.
    const auto tickedLines = [&tracks](const ModulationRoute& route)
    {
        std::vector<std::string> ticked;
        for (const auto& line : describe(makeRouteDestinationMenu(route, tracks).items))
            if (line.find("[x]") != std::string::npos)
                ticked.push_back(line);
        return ticked;
    };
    EXPECT_THAT(tickedLines(unassignedRoute()), ElementsAre("1 NONE [x]"));
    EXPECT_THAT(tickedLines(trackRoute(1, 0, 1, ModulationDestination::VOLUME)), ElementsAre("18 VOL [x]"));
    // The route keeps its NOTE destination and changes just its target kind. The tick must then
    // move to SYNTH PARAMETER and not also appear on "15 NOTE": the kind decides, and the leftover
    // destination is ignored.
    auto hosted = trackRoute(1, 0, 1, ModulationDestination::NOTE);
    hosted.targetKind = ModulationTargetKind::hostedParameter;
    EXPECT_THAT(tickedLines(hosted), ElementsAre("20002 SYNTH PARAMETER [x]"));
}

// Entry texts such as "PAN" do not contain the track, so the match has to come from the search
// terms. The query has no leading zero although the header reads "TRACK 02", and the tracks on
// either side must not match.
TEST(RouteMenus, SearchingTrackTwoFindsTrackTwosEntriesThroughTheirSearchTerms)
{
    const auto model = makeRouteDestinationMenu(unassignedRoute(), {{false, true}, {false, false}, {true, true}});
    std::vector<int> found;
    for (const auto& match : collectMenuMatches(model.items, "TRACK 2"))
        found.push_back(match.item->commandId);
    // Track index 1 owns ids 15 to 27. It is an instrument, so three of them are absent, which
    // leaves ten destinations plus the synth entry.
    std::vector<int> trackTwo;
    for (int id = 15; id <= 27; ++id)
        if (id != 24 && id != 25 && id != 26) // START and the fades are for sample tracks
            trackTwo.push_back(id);
    trackTwo.push_back(20002); // found, though it cannot be chosen
    EXPECT_EQ(found, trackTwo);
}

TEST(RouteMenus, DestinationCommandsDecodeAgainstTheTrackCountTheMenuWasBuiltWith)
{
    struct Case
    {
        int command;
        int trackCount;
        RouteDestinationChoice expected;
    };
    // With 3 tracks the destination ids run from 2 to 2 + 3 * 13 - 1 = 40, so 41 is the first one
    // refused; with 2 tracks they end at 27, so 28 is refused there. Synth ids are 20001 + track,
    // so 20000 and 20004 lie just outside. A refused id gives a default-constructed choice.
    const Case cases[] = {
        {1, 3, {Kind::unassign, 0, ModulationDestination::NOTE}},
        {2, 3, {Kind::trackDestination, 0, ModulationDestination::NOTE}},
        {14, 3, {Kind::trackDestination, 0, ModulationDestination::PROBABILITY}},
        {15, 3, {Kind::trackDestination, 1, ModulationDestination::NOTE}},
        {27, 3, {Kind::trackDestination, 1, ModulationDestination::PROBABILITY}},
        {28, 3, {Kind::trackDestination, 2, ModulationDestination::NOTE}},
        {40, 3, {Kind::trackDestination, 2, ModulationDestination::PROBABILITY}},
        {41, 3, {}}, // past the last track
        {28, 2, {}}, // a track that was not in the menu
        {20001, 3, {Kind::synthParameter, 0, ModulationDestination::NOTE}},
        {20003, 3, {Kind::synthParameter, 2, ModulationDestination::NOTE}},
        {20004, 3, {}},
        {20000, 3, {}},
        {10001, 3, {}},
        {0, 3, {}},
        {-5, 3, {}},
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.command);
        EXPECT_EQ(decodeRouteDestinationCommand(each.command, each.trackCount), each.expected);
    }
    // The ids the menu gives are the ones decoded.
    EXPECT_EQ(routeTrackDestinationCommand(2, ModulationDestination::PROBABILITY), 40);
    EXPECT_EQ(routeSynthParameterCommand(2), 20003);
}

// Reads the track and destination back from what each entry shows and compares them with its
// decoded id. The last destination id here is 2 + 13 * 1023 + 12 = 13313, below 20001, so the two
// id ranges do not meet.
TEST(RouteMenus, EveryEntryOfTheLargestProjectDecodesToWhatItShows)
{
    // Sample and instrument tracks alternate, so both kinds of entry list reach the last track.
    constexpr int trackCount = 1024;
    std::vector<RouteMenuTrack> tracks;
    // Odd indexes are sample tracks. Every track offers parameters, so the synth entry's text is
    // the plain one compared below, without the UNAVAILABLE suffix.
    for (int t = 0; t < trackCount; ++t)
        tracks.push_back({t % 2 == 1, true});
    const auto model = makeRouteDestinationMenu(unassignedRoute(), tracks);

    // Turns an entry's text back into a destination. PITCH is what sample tracks show for NOTE and
    // is handled after the loop; other text that matches no name fails the expectation there.
    const auto shownDestination = [](const juce::String& text)
    {
        for (int i = 0; i < modulationDestinationCount; ++i)
            if (text == modulationDestinationName(static_cast<ModulationDestination>(i)))
                return static_cast<ModulationDestination>(i);
        EXPECT_EQ(text, "PITCH");
        return ModulationDestination::NOTE;
    };

    int track = -1, commands = 0;
    std::vector<std::string> wrong;
    for (const auto& item : model.items)
    {
        // Headers come before their track's entries, so the last one seen gives the track: "TRACK
        // 01" reads as 1 and becomes index 0. The start value of -1 matches no track.
        if (item.kind == MenuModel::ItemKind::sectionHeader)
            track = item.text.fromFirstOccurrenceOf("TRACK ", false, false).getIntValue() - 1;
        if (item.kind != MenuModel::ItemKind::command || item.commandId == routeNoneCommand)
            continue;
        ++commands;
        const auto shown =
            item.text == "SYNTH PARAMETER"
                ? RouteDestinationChoice{Kind::synthParameter, track, ModulationDestination::NOTE}
                : RouteDestinationChoice{Kind::trackDestination, track, shownDestination(item.text)};
        // Mismatches are gathered and capped at five, so a broken formula gives a short message
        // instead of thousands of lines.
        if (decodeRouteDestinationCommand(item.commandId, trackCount) != shown && wrong.size() < 5)
            wrong.push_back("TRACK " + std::to_string(track + 1) + " / " + item.text.toStdString());
    }
    EXPECT_EQ(track, trackCount - 1);
    // Guards against passing on a short menu: half the tracks have 10 destinations and half have
    // 13, each with one synth entry, so 512 * (11 + 14) = 12800 commands.
    EXPECT_EQ(commands, trackCount / 2 * (11 + 14));
    EXPECT_THAT(wrong, testing::IsEmpty());
}

TEST(RouteMenus, EditsKeepIdSourceAmountAndBypass)
{
    auto route = trackRoute(9, 5, 2, ModulationDestination::HIGHCUT, -0.25f);
    route.bypassed = true;
    // Checks what all four edits must carry over. The source is checked separately after them,
    // because routeWithSource is meant to change it.
    const auto kept = [&route](const ModulationRoute& edited)
    {
        EXPECT_EQ(edited.id, route.id);
        EXPECT_EQ(edited.amount, route.amount);
        EXPECT_EQ(edited.bypassed, route.bypassed);
    };

    const auto source = routeWithSource(route, 2);
    kept(source);
    EXPECT_EQ(source.source, 2);
    EXPECT_EQ(source.destination, ModulationDestination::HIGHCUT);

    // The temporary catalogue lives until the end of this whole statement, so the description
    // taken from it stays valid through both calls.
    auto hosted = routeToHostedParameter(route, 1, makeHostedParameterTarget(*catalogWith({{"cut", "Cut"}}).description,
                                                                           {"cut", "Cut"}));
    kept(hosted);
    EXPECT_EQ(hosted.source, 5);
    EXPECT_EQ(hosted.track, 1);
    EXPECT_EQ(hosted.targetKind, ModulationTargetKind::hostedParameter);
    EXPECT_EQ(hosted.identity.parameterStableId, "cut");

    // Starts from the hosted route rather than the plain one, so that there is a track and a
    // parameter identity to clear: track 1 must go back to 0 and "cut" to empty.
    const auto none = routeUnassigned(hosted);
    kept(none);
    EXPECT_EQ(none.source, 5);
    EXPECT_EQ(none.targetKind, ModulationTargetKind::unassigned);
    EXPECT_EQ(none.track, 0);
    EXPECT_EQ(none.identity.parameterStableId, "");
    EXPECT_TRUE(none.identity.pluginIsInstrument);

    // Also starts from the hosted route, so the plug-in identity has to be dropped when the target
    // becomes a track destination again.
    const auto pan = routeToTrackDestination(hosted, 0, ModulationDestination::PAN);
    kept(pan);
    EXPECT_EQ(pan.targetKind, ModulationTargetKind::trackDestination);
    EXPECT_EQ(pan.track, 0);
    EXPECT_EQ(pan.destination, ModulationDestination::PAN);
    EXPECT_TRUE(pan.identity.pluginName.isEmpty());
}

TEST(RouteMenus, ThePickerPreselectsTheRoutesParameterOnlyForTheSamePluginOnTheSameTrack)
{
    const auto catalog = catalogWith({{"level", "Level"}, {"cut", "Cut"}});
    // The route uses the second parameter of the list, so a picker that simply chose the first
    // would return "level" and fail.
    auto route = routeToHostedParameter(unassignedRoute(), 1,
                                        makeHostedParameterTarget(*catalog.description, catalog.parameters[1]));
    EXPECT_EQ(preselectedParameterId(route, 1, catalog), "cut");
    EXPECT_EQ(preselectedParameterId(route, 0, catalog), ""); // another track

    // A copy that differs in uniqueId alone: the parameter ids still match, so an empty result
    // shows that the plug-in is compared as well.
    auto other = catalog;
    other.description->uniqueId = 12; // another plug-in on the track
    EXPECT_EQ(preselectedParameterId(route, 1, other), "");
    EXPECT_EQ(preselectedParameterId(routeToTrackDestination(route, 1, ModulationDestination::PAN), 1, catalog), "");
    EXPECT_EQ(preselectedParameterId(route, 1, catalogWith({})), ""); // nothing to pick from

    EXPECT_TRUE(offersSynthParameters(catalog));
    EXPECT_FALSE(offersSynthParameters(catalogWith({})));
    // A default-constructed catalogue has no plug-in filled in at all, and it must be answered
    // with false just like a plug-in without parameters.
    EXPECT_FALSE(offersSynthParameters(HostedModulationCatalog{}));
    // The copy still has the other uniqueId yet counts as the same child, so that field plays no
    // part in this comparison. The parameter map generation does: 8 against 7 makes them differ.
    EXPECT_TRUE(isSameCatalogChild(catalog, other));
    other.parameterMapGeneration = 8;
    EXPECT_FALSE(isSameCatalogChild(catalog, other));
}
