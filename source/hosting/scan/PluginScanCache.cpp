/*
 * Lists the plug-ins in a file, and remembers the answer together with the bundle's newest
 * modification time. A call first takes that time and looks the path up; on a miss or a changed
 * time it asks the formats and stores what they found. The mutex guards only the lookup and the
 * store.
 */
#include "hosting/scan/PluginScanCache.h"

#include <map>
#include <mutex>

namespace velkora
{

namespace
{
struct ScanCacheEntry
{
    juce::Time modificationTime;
    std::vector<juce::PluginDescription> descriptions;
};

struct ScanCache
{
    std::mutex mutex;
    std::map<juce::String, ScanCacheEntry> entries;
};

ScanCache& pluginScanCache()
{
    static ScanCache cache;
    return cache;
}
} // namespace

juce::Time newestBundleModificationTime(const juce::File& bundle)
{
    // Starts at the zero time, so a bundle with no existing part yields that.
    juce::Time newest;
    const auto take = [&newest](const juce::File& file)
    {
        if (file.exists())
            newest = juce::jmax(newest, file.getLastModificationTime());
    };

    take(bundle);
    const auto contents = bundle.getChildFile("Contents");
    take(contents);
    take(contents.getChildFile("Info.plist"));
    for (const auto* architecture : {"MacOS", "x86_64-win", "arm64-win", "x86_64-linux", "aarch64-linux"})
    {
        const auto folder = contents.getChildFile(architecture);
        take(folder);
        // Files are looked at one by one because rewriting a binary in place need not change its
        // folder's time.
        if (folder.isDirectory())
            for (const auto& entry : juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFiles))
                take(entry.getFile());
    }
    return newest;
}

std::vector<juce::PluginDescription> scanPluginFile(juce::AudioPluginFormatManager& formats,
                                                    const juce::String& path)
{
    const bool cacheable = juce::File::isAbsolutePath(path);
    juce::Time modificationTime;
    auto& cache = pluginScanCache();

    if (cacheable)
    {
        // Taken before the scan: if the bundle is replaced while it is being scanned, the stored
        // time is the older one and the next call scans again.
        modificationTime = newestBundleModificationTime(juce::File(path));
        const std::lock_guard<std::mutex> guard(cache.mutex);
        const auto found = cache.entries.find(path);
        // Compared for equality, not for newer, so putting back an older build with an earlier
        // time also causes a scan.
        if (found != cache.entries.end() && found->second.modificationTime == modificationTime)
            return found->second.descriptions;
    }

    // The cache's mutex is not held here: a scan loads the module and may take long.
    std::vector<juce::PluginDescription> result;
    for (auto* format : formats.getFormats())
    {
        if (format == nullptr || !format->fileMightContainThisPluginType(path))
            continue;
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile(found, path);
        for (const auto* description : found)
            if (description != nullptr)
                result.push_back(*description);
    }

    // An empty result is left out so that a file that gave nothing is tried again on the next
    // call.
    if (cacheable && !result.empty())
    {
        const std::lock_guard<std::mutex> guard(cache.mutex);
        cache.entries[path] = {modificationTime, result};
    }
    return result;
}

} // namespace velkora
