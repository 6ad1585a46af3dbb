/*
 * Maps sample ids to weak references under one mutex, so that an asset still in memory can be
 * handed out again. Readers lock each reference and pass over the dead ones; the dead entries are
 * swept out when an asset is entered.
 */
#include "processor/samples/KnownSampleAssets.h"

namespace velkora
{

void KnownSampleAssets::dropReleased()
{
    // Entries of released assets are dropped, so that the map holds no more than what lives.
    for (auto entry = assets.begin(); entry != assets.end();)
        entry = entry->second.expired() ? assets.erase(entry) : std::next(entry);
}

void KnownSampleAssets::enter(const std::shared_ptr<const SampleAsset>& asset)
{
    if (asset == nullptr)
        return;
    const std::lock_guard<std::mutex> lock(mutex);
    dropReleased();
    // Replaces a living entry of the same id, unlike findOrEnter; the earlier asset stays with its
    // holders but is no longer found here.
    assets[asset->id] = asset;
}

std::shared_ptr<const SampleAsset> KnownSampleAssets::find(const juce::String& id) const
{
    const std::lock_guard<std::mutex> lock(mutex);
    const auto entry = assets.find(id);
    return entry != assets.end() ? entry->second.lock() : nullptr;
}

std::shared_ptr<const SampleAsset>
KnownSampleAssets::findOrEnter(const std::shared_ptr<const SampleAsset>& asset)
{
    if (asset == nullptr)
        return nullptr;
    const std::lock_guard<std::mutex> lock(mutex);
    // Search and entry share one lock, so two threads bringing the same id cannot both enter
    // theirs.
    if (const auto entry = assets.find(asset->id); entry != assets.end())
        if (auto living = entry->second.lock())
            return living;
    dropReleased();
    assets[asset->id] = asset;
    return asset;
}

std::vector<std::shared_ptr<const SampleAsset>> KnownSampleAssets::copyLiving() const
{
    std::vector<std::shared_ptr<const SampleAsset>> living;
    const std::lock_guard<std::mutex> lock(mutex);
    living.reserve(assets.size());
    for (const auto& [id, weak] : assets)
        if (auto asset = weak.lock())
            living.push_back(std::move(asset));
    return living;
}

} // namespace velkora
