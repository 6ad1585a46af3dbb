#pragma once

#include "engine/ModulationMath.h"
#include "engine/ModulationRoute.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace velkora
{

// The saved name of a MOD source's value: "source01BasisPoints" for source index 0 ... "source08BasisPoints".
juce::String modulationSourceAttributeName(int source);

// The saved word of a track destination ("NOTE" ... "PROBABILITY").
const char* stateParameterName(ModulationDestination destination) noexcept;
// The destination a saved word names, when documents of that schema version could carry it.
std::optional<ModulationDestination> parseStateParameterName(const juce::String& word, int schemaVersion);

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
