#pragma once

// What a saved project holds of one parameter of its first track's child: the parameter's lock baseline,
// and its value in the child's own saved state (a Fixture Synth state, which keeps each parameter as an
// attribute named by its ID).
#include "HeadlessHost.h"

#include <processor/state/StateReader.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace velkora::testhost
{

struct SavedChildParameter
{
    std::optional<float> baseline;
    std::optional<float> inChildState;
};

inline SavedChildParameter savedChildParameter(const juce::MemoryBlock& chunk, const juce::String& id,
                                               const char* fixtureAttribute)
{
    SavedChildParameter saved;
    const auto read = StateReader::read(chunk.getData(), chunk.getSize(), nullptr, {});
    if (!read.has_value() || read->tracks.empty())
        return saved;
    const auto& track = read->tracks[0].state;
    if (track.parameterLocks != nullptr)
        for (auto* parameter : track.parameterLocks->getChildWithTagNameIterator("PARAMETER"))
            if (parameter->getStringAttribute("id") == id)
                saved.baseline = static_cast<float>(parameter->getDoubleAttribute("baseline"));
    if (track.childState.hasValue())
    {
        const auto own = pluginChunkFromHostState(track.childState->state);
        const auto xml =
            juce::AudioProcessor::getXmlFromBinary(own.getData(), static_cast<int>(own.getSize()));
        if (xml != nullptr && xml->hasAttribute(fixtureAttribute))
            saved.inChildState = static_cast<float>(xml->getDoubleAttribute(fixtureAttribute));
    }
    return saved;
}

// The first track's saved locks and baselines (its PARAMETER_LOCKS element), or none.
inline std::unique_ptr<juce::XmlElement> savedParameterLocks(const juce::MemoryBlock& chunk)
{
    const auto read = StateReader::read(chunk.getData(), chunk.getSize(), nullptr, {});
    if (!read.has_value() || read->tracks.empty() || read->tracks[0].state.parameterLocks == nullptr)
        return nullptr;
    return std::make_unique<juce::XmlElement>(*read->tracks[0].state.parameterLocks);
}

// The first track of `saved` holds the locks and baselines that of `expected` holds.
inline testing::AssertionResult holdsTheLocksOf(const juce::MemoryBlock& saved, const juce::MemoryBlock& expected)
{
    const auto savedLocks = savedParameterLocks(saved);
    const auto expectedLocks = savedParameterLocks(expected);
    if (savedLocks == nullptr || expectedLocks == nullptr)
        return testing::AssertionFailure() << "a save without PARAMETER_LOCKS";
    if (savedLocks->isEquivalentTo(expectedLocks.get(), true))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "saved " << savedLocks->toString().toStdString() << "\nexpected "
                                       << expectedLocks->toString().toStdString();
}

} // namespace velkora::testhost
