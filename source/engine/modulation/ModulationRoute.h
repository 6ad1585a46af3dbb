#pragma once

#include "engine/modulation/ModulationMath.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace velkora
{

// Names one parameter of a hosted child instrument independently of its index. The field names
// are also the attribute names of the saved form.
struct HostedParameterIdentity
{
    juce::String pluginFormat;
    juce::String pluginManufacturer;
    juce::String pluginName;
    juce::String pluginIdentifier;
    std::int32_t pluginUniqueId = 0;
    std::int32_t pluginDeprecatedUid = 0;
    bool pluginIsInstrument = true; // children are instruments unless a description says otherwise
    juce::String parameterStableId;
    juce::String parameterName;

    // Format and parameter id are set, the plug-in is named by at least one of its ids, and every text
    // is one the saved state keeps as it is (isStorableText).
    bool isComplete() const;
    // Same format, instrument flag, identifier and ids, compared exactly; names do not count.
    bool isSamePlugin(const HostedParameterIdentity& other) const;
    bool isSameParameter(const HostedParameterIdentity& other) const;
};

enum class ModulationTargetKind : std::uint8_t
{
    trackDestination = 0,
    hostedParameter = 1,
    unassigned = 2, // the target is still to be chosen
};

inline constexpr int maxModulationRoutes = 128;

struct ModulationRoute
{
    std::int32_t id = 0;     // 1 and up, unique among the processor's routes
    std::uint8_t source = 0; // MOD source 0 to 7
    std::int32_t track = 0;  // track index
    ModulationDestination destination = ModulationDestination::NOTE;
    float amount = 0.0f; // -1 to 1
    ModulationTargetKind targetKind = ModulationTargetKind::trackDestination;
    HostedParameterIdentity identity; // used by hosted parameter targets
    bool bypassed = false;            // a bypassed route contributes nothing

    // Every field: the amount by its bit pattern, and all of the identity, names included, so that a
    // change of a plug-in's or parameter's display name is a change of the route.
    bool operator==(const ModulationRoute& other) const;
};

// Whether a route can be used with the given number of tracks.
bool isRouteValid(const ModulationRoute& route, int trackCount);

} // namespace velkora
