#pragma once

#include "engine/voice/SampleAsset.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <mutex>

namespace velkora
{

// The samples some holder (a track, a history entry, the audio thread) still keeps alive, by id, so that
// reading a state reuses them instead of decoding the same bytes again. Never keeps an asset alive itself.
class KnownSampleAssets
{
public:
    void enter(const std::shared_ptr<const SampleAsset>& asset);
    // The live asset of that id; nothing once its last holder let go.
    std::shared_ptr<const SampleAsset> find(const juce::String& id) const;

private:
    mutable std::mutex mutex;
    std::map<juce::String, std::weak_ptr<const SampleAsset>> assets;
};

} // namespace velkora
