#include "processor/samples/KnownSampleAssets.h"

namespace velkora
{

void KnownSampleAssets::enter(const std::shared_ptr<const SampleAsset>& asset)
{
    if (asset == nullptr)
        return;
    const std::lock_guard<std::mutex> lock(mutex);
    // Entries of released assets are dropped here, so that the map holds no more than what lives.
    for (auto entry = assets.begin(); entry != assets.end();)
        entry = entry->second.expired() ? assets.erase(entry) : std::next(entry);
    assets[asset->id] = asset;
}

std::shared_ptr<const SampleAsset> KnownSampleAssets::find(const juce::String& id) const
{
    const std::lock_guard<std::mutex> lock(mutex);
    const auto entry = assets.find(id);
    return entry != assets.end() ? entry->second.lock() : nullptr;
}

} // namespace velkora
