/*
 * Stores a bus count as a run of numbered OUTPUT children and recovers it by walking them, with
 * the first bus never written.
 */
#include "processor/state/elements/OutputsElement.h"

#include "processor/state/elements/TrackStateCodecs.h"

#include <algorithm>

namespace velkora
{

std::unique_ptr<juce::XmlElement> OutputsElement::create(int busCount)
{
    auto outputs = std::make_unique<juce::XmlElement>("OUTPUTS");
    // Four buses write indices 1, 2 and 3; a count of 1 or less leaves the element empty.
    for (int index = 1; index < std::min(busCount, maxBusCount); ++index)
        outputs->createNewChildElement("OUTPUT")->setAttribute("index", index);
    return outputs;
}

std::optional<int> OutputsElement::read(const juce::XmlElement* outputs, int schemaVersion)
{
    if (schemaVersion < 29)
        return outputs == nullptr ? std::optional(1) : std::nullopt;
    if (outputs == nullptr || outputs->getNumAttributes() != 0)
        return std::nullopt;

    int expected = 1;
    for (auto* child = outputs->getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        if (expected >= maxBusCount || !child->hasTagName("OUTPUT") || child->getNumAttributes() != 1 ||
            child->getFirstChildElement() != nullptr || !child->hasAttribute("index"))
            return std::nullopt;
        // Each index must equal its position, so gaps, repeats and swapped elements all fail.
        if (readIntAttribute(*child, "index", expected, expected) != expected)
            return std::nullopt;
        ++expected;
    }
    // Without children this is still 1, the main bus alone; three OUTPUT elements give 4.
    return expected;
}

} // namespace velkora
