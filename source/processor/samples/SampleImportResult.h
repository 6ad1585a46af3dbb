#pragma once

#include "engine/voice/SampleAsset.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace velkora
{

// Outcome of an import: an asset and an empty message, or no asset and the message for the user.
struct SampleImportResult
{
    std::shared_ptr<const SampleAsset> asset;
    juce::String message;
};

} // namespace velkora
