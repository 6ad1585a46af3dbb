/*
 * Translates modulation destinations to and from the words of a saved document through one table,
 * whose row number is the destination's numeric value. Writing indexes the table and reading
 * searches it, so a moved row would change both directions and every later row with it.
 */
#include "processor/state/elements/ModulationStateNames.h"

#include <array>

namespace velkora
{
namespace
{

struct DestinationWord
{
    const char* word;
    int firstSchemaVersion;
};

// In destination order; the version is the first schema that may carry the word.
constexpr std::array<DestinationWord, modulationDestinationCount> destinationWords{{
    {"NOTE", 0},
    {"LENGTH", 0},
    {"VELOCITY", 0},
    {"VOLUME", 0},
    {"PAN", 0},
    {"LOWCUT", 0},
    {"HIGHCUT", 0},
    {"TRLENGTH", 0},
    {"SPEED", 25},
    {"START", 26},
    {"FADEIN", 33},
    {"FADEOUT", 33},
    {"PROBABILITY", 35},
}};

} // namespace

juce::String stateParameterName(ModulationDestination destination)
{
    // As an unsigned index, a negative value becomes very large, so one upper bound covers both
    // ends.
    const auto index = static_cast<std::size_t>(destination);
    return index < destinationWords.size() ? juce::String(destinationWords[index].word) : juce::String();
}

std::optional<ModulationDestination> parseStateParameterName(int schemaVersion, const juce::String& word)
{
    for (std::size_t index = 0; index < destinationWords.size(); ++index)
        if (word == destinationWords[index].word)
        {
            // A known word in too old a document ends the search: SPEED gives nothing in version
            // 24 and index 8 in version 25.
            if (schemaVersion < destinationWords[index].firstSchemaVersion)
                return std::nullopt;
            return static_cast<ModulationDestination>(index);
        }
    return std::nullopt;
}

juce::String modulationSourceAttributeName(int sourceIndex)
{
    return "source" + juce::String(sourceIndex + 1).paddedLeft('0', 2) + "BasisPoints";
}

bool isSampleOnlyDestination(ModulationDestination destination) noexcept
{
    return destination == ModulationDestination::START || destination == ModulationDestination::FADEIN ||
           destination == ModulationDestination::FADEOUT;
}

} // namespace velkora
