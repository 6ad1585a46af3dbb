#pragma once

#include "hosting/runtime/AuthoringParameter.h"
#include "hosting/runtime/RenderParameterBinding.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace velkora
{

// What a track engine reads of its child's parameters: the loaded child, its parameter table with the
// generation of that table, and the binding of parameter indices to the render child. The hosted
// runtime answers these; the engine's route resolution, modulation catalog and render bindings only
// see this interface.
class HostedParameterSource
{
public:
    virtual ~HostedParameterSource() = default;

    // The loaded child's description; empty without a child.
    virtual std::optional<juce::PluginDescription> getChildDescription() const = 0;
    // The authoring instance's parameters in the child's order, with live values.
    virtual std::vector<AuthoringParameter> getAuthoringParameters() const = 0;
    // Raised whenever the parameter table is rebuilt or detached.
    virtual std::uint64_t getParameterMapGeneration() const noexcept = 0;
    // Message thread. Fills binding with the render node, its child and one entry per index, in order;
    // false (binding unchanged) when there is no render child or an index names no mapped parameter
    // with a render counterpart. An empty list without a render node succeeds with an empty binding.
    virtual bool bindRenderParameters(const std::vector<int>& parameterIndices,
                                      RenderParameterBinding& binding) = 0;
};

} // namespace velkora
