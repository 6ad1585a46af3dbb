#pragma once

#include "engine/locks/ParameterLockStore.h"
#include "hosting/runtime/HostedPluginRuntime.h"

#include <vector>

namespace velkora
{

// The lock store's (index, value) pairs as the list the authoring instance is given.
inline std::vector<HostedPluginRuntime::AuthoringParameterValue>
toAuthoringValues(const std::vector<ParameterValueChange>& changes)
{
    std::vector<HostedPluginRuntime::AuthoringParameterValue> values;
    values.reserve(changes.size());
    for (const auto& change : changes)
        values.push_back({change.parameterIndex, change.value});
    return values;
}

} // namespace velkora
