#pragma once

#include "engine/modulation/ModulationMath.h"
#include "engine/modulation/ModulationRoute.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace velkora
{

// The MODULATION_MATRIX element of a saved state: the eight MOD source values and the modulation routes.
class ModulationMatrixElement
{
public:
    static constexpr int sourceCount = modulationSourceCount;
    using SourceBasisPoints = std::array<int, sourceCount>;

    struct Content
    {
        SourceBasisPoints sourceBasisPoints{};
        std::vector<ModulationRoute> routes;
    };

    // The source values (0 to 1) in basis points, then one ROUTE per assigned route in list order;
    // routes still without a target are not saved.
    static std::unique_ptr<juce::XmlElement> create(const std::array<float, sourceCount>& sourceValues,
                                                    const std::vector<ModulationRoute>& routes);

    // The eight source values and every route, each checked against the version and the track count;
    // nothing when any rule is broken.
    static std::optional<Content> read(const juce::XmlElement& matrix, int schemaVersion, int trackCount);
};

} // namespace velkora
