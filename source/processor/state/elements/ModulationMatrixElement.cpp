/*
 * Turns the modulation matrix into a MODULATION_MATRIX element and back. create writes one integer
 * attribute per source and then the routes as ROUTE children in their given order. read hands each
 * child to readRoute, which judges it alone, and then compares the result with the routes gathered
 * so far. Nothing is repaired on reading: the first bad attribute, count or route makes the whole
 * matrix come back empty-handed. The two directions must change together, since readRoute demands
 * exactly the attributes that create writes.
 */
#include "processor/state/elements/ModulationMatrixElement.h"

#include "processor/routes/ProcessorRoutes.h"
#include "processor/state/StateRoot.h"
#include "processor/state/elements/ModulationStateNames.h"
#include "processor/state/elements/TrackStateCodecs.h"

#include <algorithm>
#include <limits>

namespace velkora
{
namespace
{

// Fractions are saved as whole numbers on this scale: 0.25 becomes 2500 and 1.0 becomes 10000.
constexpr int basisPointsPerUnit = 10000;
// Both counts include the six attributes that the two kinds share: a track route adds its
// destination, a hosted route nine that describe the parameter and its plugin. A new attribute in
// create needs a new count and a new name in the lists below.
constexpr int trackRouteAttributeCount = 7;
constexpr int hostedRouteAttributeCount = 15;

// Reads one ROUTE, or nothing if any part is wrong. The kind comes first because it decides which
// attributes are allowed.
std::optional<ModulationRoute> readRoute(const juce::XmlElement& element, int schemaVersion, int trackCount)
{
    if (!element.hasTagName("ROUTE") || element.getFirstChildElement() != nullptr ||
        !element.hasAttribute("targetKind"))
        return std::nullopt;

    const auto kind = element.getStringAttribute("targetKind");
    ModulationRoute route;
    if (kind == "TRACK")
    {
        // The count alone would let a foreign name take the place of a known one, so the names are
        // tested as well. A track route that also carries a plugin attribute has eight and is
        // refused.
        if (element.getNumAttributes() != trackRouteAttributeCount ||
            !hasOnlyKnownAttributes(element, {"id", "source", "track", "amountBasisPoints", "targetKind",
                                              "bypassed", "destination"}))
            return std::nullopt;
        route.targetKind = ModulationTargetKind::trackDestination;
    }
    else if (kind == "HOSTED")
    {
        if (element.getNumAttributes() != hostedRouteAttributeCount ||
            !hasOnlyKnownAttributes(element,
                                    {"id", "source", "track", "amountBasisPoints", "targetKind", "bypassed",
                                     "parameterStableId", "parameterName", "pluginFormat", "pluginIdentifier",
                                     "pluginUniqueId", "pluginDeprecatedUid", "pluginIsInstrument",
                                     "pluginName", "pluginManufacturer"}))
            return std::nullopt;
        route.targetKind = ModulationTargetKind::hostedParameter;
    }
    else
    {
        return std::nullopt;
    }

    // Each value is read only if the one before it was accepted, so a failure runs through to
    // track, and the single test below stands for all five.
    const auto id = readIntAttribute(element, "id", 1, std::numeric_limits<std::int32_t>::max());
    const auto source = id ? readIntAttribute(element, "source", 0, modulationSourceCount - 1) : std::nullopt;
    const auto amount =
        source ? readIntAttribute(element, "amountBasisPoints", -basisPointsPerUnit, basisPointsPerUnit)
               : std::nullopt;
    const auto bypassed = amount ? readIntAttribute(element, "bypassed", 0, 1) : std::nullopt;
    // Tracks are numbered from 0: with a trackCount of 4 the values 0 to 3 are accepted and 4 is
    // refused.
    const auto track = bypassed ? readIntAttribute(element, "track", 0, trackCount - 1) : std::nullopt;
    if (!track)
        return std::nullopt;
    route.id = *id;
    route.source = static_cast<std::uint8_t>(*source);
    // Undoes the scaling of create: 2500 gives 0.25 and -10000 gives -1.
    route.amount = static_cast<float>(*amount) / static_cast<float>(basisPointsPerUnit);
    route.bypassed = *bypassed == 1;
    route.track = *track;

    // Only the member that belongs to the kind is filled; the other keeps its default.
    if (route.targetKind == ModulationTargetKind::trackDestination)
    {
        const auto destination =
            parseStateParameterName(schemaVersion, element.getStringAttribute("destination"));
        if (!destination)
            return std::nullopt;
        route.destination = *destination;
    }
    else
    {
        auto& identity = route.identity;
        identity.parameterStableId = element.getStringAttribute("parameterStableId");
        identity.parameterName = element.getStringAttribute("parameterName");
        identity.pluginFormat = element.getStringAttribute("pluginFormat");
        identity.pluginIdentifier = element.getStringAttribute("pluginIdentifier");
        identity.pluginName = element.getStringAttribute("pluginName");
        identity.pluginManufacturer = element.getStringAttribute("pluginManufacturer");
        // Accepts the full 32-bit range, negative numbers included, because these two identifiers
        // have no narrower limits here.
        const auto full = [&element](const char* name)
        {
            return readIntAttribute(element, name, std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max());
        };
        // The same chain as above: instrument holds a value only if all three reads succeeded.
        const auto uniqueId = full("pluginUniqueId");
        const auto deprecatedUid = uniqueId ? full("pluginDeprecatedUid") : std::nullopt;
        const auto instrument =
            deprecatedUid ? readIntAttribute(element, "pluginIsInstrument", 0, 1) : std::nullopt;
        if (!instrument)
            return std::nullopt;
        identity.pluginUniqueId = *uniqueId;
        identity.pluginDeprecatedUid = *deprecatedUid;
        identity.pluginIsInstrument = *instrument == 1;
        // Asked once the identity is filled in completely. create applies the same test before
        // writing, so it does not produce a route that fails here.
        if (!identity.isComplete())
            return std::nullopt;
    }

    // Comes last because it looks at the finished route. Clashes with other routes are left to
    // read, which knows the list.
    if (!isRouteValid(route, trackCount))
        return std::nullopt;
    return route;
}

} // namespace

std::unique_ptr<juce::XmlElement>
ModulationMatrixElement::create(const std::array<float, sourceCount>& sourceValues,
                                const std::vector<ModulationRoute>& routes)
{
    auto matrix = std::make_unique<juce::XmlElement>("MODULATION_MATRIX");
    for (int source = 0; source < sourceCount; ++source)
    {
        // The clamp keeps the saved number within the 0 to 10000 that read accepts: 1.2 is saved
        // as 10000 and -0.1 as 0. A value in between is rounded, so 0.12346 becomes 1235.
        const double value =
            std::clamp(static_cast<double>(sourceValues[static_cast<std::size_t>(source)]), 0.0, 1.0);
        matrix->setAttribute(modulationSourceAttributeName(source),
                             roundToSavedInteger(value * basisPointsPerUnit));
    }

    for (const auto& route : routes)
    {
        // An incomplete target (one whose texts would not read back whole among them) is not written:
        // the reader would refuse the whole document for it.
        if (route.targetKind == ModulationTargetKind::unassigned ||
            (route.targetKind == ModulationTargetKind::hostedParameter && !route.identity.isComplete()))
            continue;
        auto* element = matrix->createNewChildElement("ROUTE");
        element->setAttribute("id", route.id);
        element->setAttribute("source", static_cast<int>(route.source));
        element->setAttribute("track", route.track);
        element->setAttribute("amountBasisPoints",
                              roundToSavedInteger(static_cast<double>(route.amount) * basisPointsPerUnit));
        // Unassigned routes were skipped above, so they cannot end up labelled as TRACK here.
        const bool hosted = route.targetKind == ModulationTargetKind::hostedParameter;
        element->setAttribute("targetKind", hosted ? "HOSTED" : "TRACK");
        // Written as a number because readRoute takes only the integers 0 and 1.
        element->setAttribute("bypassed", route.bypassed ? 1 : 0);
        if (hosted)
        {
            const auto& identity = route.identity;
            element->setAttribute("parameterStableId", identity.parameterStableId);
            element->setAttribute("parameterName", identity.parameterName);
            element->setAttribute("pluginFormat", identity.pluginFormat);
            element->setAttribute("pluginIdentifier", identity.pluginIdentifier);
            element->setAttribute("pluginUniqueId", identity.pluginUniqueId);
            element->setAttribute("pluginDeprecatedUid", identity.pluginDeprecatedUid);
            element->setAttribute("pluginIsInstrument", identity.pluginIsInstrument ? 1 : 0);
            element->setAttribute("pluginName", identity.pluginName);
            element->setAttribute("pluginManufacturer", identity.pluginManufacturer);
        }
        else
        {
            element->setAttribute("destination", stateParameterName(route.destination));
        }
    }
    return matrix;
}

std::optional<ModulationMatrixElement::Content>
ModulationMatrixElement::read(const juce::XmlElement& matrix, int schemaVersion, int trackCount)
{
    // The loop below needs every source by name, so an exact count leaves no room for an
    // additional attribute.
    if (matrix.getNumAttributes() != sourceCount)
        return std::nullopt;
    Content content;
    for (int source = 0; source < sourceCount; ++source)
    {
        // Stays an integer in basis points, while readRoute turns a route's amount into a
        // fraction. To get the values that create takes, the caller divides by 10000.
        const auto value =
            readIntAttribute(matrix, modulationSourceAttributeName(source), 0, basisPointsPerUnit);
        if (!value)
            return std::nullopt;
        content.sourceBasisPoints[static_cast<std::size_t>(source)] = *value;
    }

    // Every child has to be a valid ROUTE; one with another name refuses the matrix instead of
    // being passed over.
    for (auto* child = matrix.getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        // Checked before the route is read, so that a long list is refused without reading it all.
        if (static_cast<int>(content.routes.size()) >= maxModulationRoutes)
            return std::nullopt;
        auto route = readRoute(*child, schemaVersion, trackCount);
        if (!route)
            return std::nullopt;
        // Two routes with the same id refuse the matrix even if their sources and targets differ.
        // The separate duplicate test below covers routes whose ids differ.
        const bool idTaken =
            std::any_of(content.routes.begin(), content.routes.end(),
                        [&route](const ModulationRoute& other) { return other.id == route->id; });
        if (idTaken || isDuplicateRoute(content.routes, *route))
            return std::nullopt;
        // Moved only after both checks, which still need the route's contents.
        content.routes.push_back(std::move(*route));
    }
    // A matrix without routes is valid and gives an empty list.
    return content;
}

} // namespace velkora
