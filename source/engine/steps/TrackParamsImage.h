#pragma once

#include "engine/locks/ParameterLockStore.h"
#include "engine/steps/StepMask.h"
#include "engine/steps/StepParamsCopy.h"
#include "engine/steps/StepTypes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace velkora
{

// The step parameters of a whole track for one ParamsScope: the enabled steps (all), every step's
// overrides (all, internal) and every step's locks with the child they belong to (all, synth).
struct TrackParamsImage
{
    std::uint8_t scope = 0;
    std::uint8_t trackKind = 0;
    StepMask enabledSteps;
    std::array<StepOverrideValues, stepsPerPattern> steps{};
    StepLockLists locks{};
    std::optional<juce::PluginDescription> description;
    // The distinct ids of the lock lists, sorted.
    std::vector<juce::String> parameterIds;
};

// Every id non-empty, every value finite and within 0..1, no id twice.
bool validateLockEntries(const std::vector<StepLockEntry>& entries);

// The distinct ids of every list, sorted.
std::vector<juce::String> collectLockParameterIds(const StepLockLists& locks);

} // namespace velkora
