#pragma once

#include "engine/locks/ParameterLockStore.h"
#include "hosting/runtime/HostedParameterSource.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace velkora
{

// A child parameter that a route can target.
struct HostedModulationParameterInfo
{
    // The stable id that routes and locks use.
    juce::String parameterId;
    juce::String name;
    // 0 to 1.
    float value = 0.0f;
};

// The child parameters a track offers as modulation targets, with the child identity they were taken
// under. Both counters 0, no description and no parameters: no child.
struct HostedModulationCatalog
{
    std::uint64_t childInstallCount = 0;
    std::uint64_t parameterMapGeneration = 0;
    std::optional<juce::PluginDescription> description;
    std::vector<HostedModulationParameterInfo> parameters;
};

// Message thread. The child's mapped parameters in the child's order, each with the value the lock store
// knows for it (else its current value). A child that changes while the catalog is taken (install count
// or parameter-map generation moved) is read again, at most three times; then the empty catalog.
HostedModulationCatalog takeHostedModulationCatalog(const HostedParameterSource& child,
                                                    const ParameterLockStore& locks,
                                                    const std::atomic<std::uint64_t>& childInstallCount);

} // namespace velkora
