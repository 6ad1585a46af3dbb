/*
 * Takes a consistent picture of a child's mapped parameters with no lock of its own. Both counters
 * are read first and compared again after the list is built, so a list mixed from two states of
 * the child is thrown away and read anew.
 */
#include "engine/modulation/HostedModulationCatalog.h"

namespace velkora
{

HostedModulationCatalog takeHostedModulationCatalog(const HostedParameterSource& child,
                                                    const ParameterLockStore& locks,
                                                    const std::atomic<std::uint64_t>& childInstallCount)
{
    constexpr int attempts = 3;
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        HostedModulationCatalog catalog;
        catalog.childInstallCount = childInstallCount.load();
        catalog.parameterMapGeneration = child.getParameterMapGeneration();
        catalog.description = child.getChildDescription();
        // A child without a description still gives a catalog with its counters, but with an empty
        // parameter list.
        if (catalog.description.has_value())
        {
            for (const auto& parameter : child.getAuthoringParameters())
            {
                if (!parameter.mapped)
                    continue;
                const float value =
                    locks.knownParameterValue(parameter.parameterId).value_or(parameter.value);
                catalog.parameters.push_back({parameter.parameterId, parameter.name, value});
            }
        }

        if (childInstallCount.load() == catalog.childInstallCount &&
            child.getParameterMapGeneration() == catalog.parameterMapGeneration)
            return catalog;
    }
    // The child kept changing in each attempt, so the caller gets the same result as for no child.
    return {};
}

} // namespace velkora
