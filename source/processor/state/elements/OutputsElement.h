#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

namespace velkora
{

// The OUTPUTS element of a saved state: how many output buses the project asked for. The main bus is
// implied; each further bus is one OUTPUT with its index.
class OutputsElement
{
public:
    // Bus counts beyond this are not representable by the host's bus requests.
    static constexpr int maxBusCount = 1073741823;

    static std::unique_ptr<juce::XmlElement> create(int busCount);

    // The bus count a document asks for: 1 before version 29 (outputs is then absent), else 1 + the
    // number of OUTPUT elements, whose indices must run 1, 2, 3 ... in order.
    static std::optional<int> read(const juce::XmlElement* outputs, int schemaVersion);
};

} // namespace velkora
