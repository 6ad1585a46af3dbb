#pragma once

#include "engine/voice/SampleAsset.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace velkora
{

// The samples some holder (a track, a history entry, the audio thread) still keeps alive, by id, so that
// reading a state or importing a file reuses them instead of decoding the same bytes again. Never keeps an
// asset alive itself.
class KnownSampleAssets
{
public:
    void enter(const std::shared_ptr<const SampleAsset>& asset);
    // The live asset of that id; nothing once its last holder let go.
    std::shared_ptr<const SampleAsset> find(const juce::String& id) const;
    // The live asset with the id of the given one, which is entered when there is none: so one asset
    // stands for equal bytes however many times they are imported.
    std::shared_ptr<const SampleAsset> findOrEnter(const std::shared_ptr<const SampleAsset>& asset);
    // Every asset that still lives.
    std::vector<std::shared_ptr<const SampleAsset>> copyLiving() const;

private:
    // Under the mutex.
    void dropReleased();

    mutable std::mutex mutex;
    std::map<juce::String, std::weak_ptr<const SampleAsset>> assets;
};

} // namespace velkora
