#include "processor/samples/SampleFolderListing.h"

#include "engine/track/TrackEngine.h"
#include "hosting/text/StoredText.h"

#include <algorithm>
#include <filesystem>

namespace velkora
{
namespace
{
constexpr std::size_t maxNameBytes = 8388608; // 8 MiB of UTF-8

const juce::String folderUnavailable = "The sample source folder is unavailable.";
const juce::String tooManyFiles = "The sample folder contains too many files to browse.";
const juce::String namesTooLarge = "The sample folder names exceed the browser memory limit.";
const char* const supportedExtensions = ".wav;.aif;.aiff;.flac";
} // namespace

bool compareSampleFileNames(const juce::String& a, const juce::String& b)
{
    if (const int natural = a.compareNatural(b, false); natural != 0)
        return natural < 0;
    return a.compare(b) < 0;
}

bool SampleFolderListing::canStepFrom(const SampleFilePath& from) const
{
    if (names.empty())
        return false;
    return names.size() > 1 || names.front() != from.getFileName();
}

std::optional<juce::String> SampleFolderListing::stepFrom(const SampleFilePath& from, int direction) const
{
    if (!canStepFrom(from))
        return std::nullopt;
    const auto& name = from.getFileName();
    auto position = static_cast<std::size_t>(
        std::lower_bound(names.begin(), names.end(), name, compareSampleFileNames) - names.begin());
    if (direction <= 0)
    {
        if (position == 0)
            position = names.size();
        --position;
    }
    else
    {
        if (position < names.size() && names[position] == name)
            ++position;
        position %= names.size();
    }
    return sampleFilePathIn(juce::File(folder).getFullPathName(), names[position]);
}

SampleFolderListing scanSampleFolder(const juce::String& folder, const std::atomic<bool>& cancelled,
                                     const SampleFolderScanLimits& limits)
{
    SampleFolderListing listing;
    listing.folder = folder;
    if (!juce::File::isAbsolutePath(folder) || !juce::File(folder).isDirectory())
    {
        listing.message = folderUnavailable;
        return listing;
    }

    const auto giveUp = [&listing](const juce::String& message)
    {
        listing.names.clear();
        listing.message = message;
        return listing;
    };

    // Every entry comes out of the iterator, hidden ones and sub-folders too, and is skipped here, so that
    // each is seen by the cancel flag and the counts. The entries are read as the file system's own bytes:
    // a name that is not well-formed UTF-8 would decode to another name (or to one the saved state refuses),
    // so it is passed over before any text is made of it, and a step never stops on it.
    int entriesMet = 0;
    int visibleFiles = 0;
    std::size_t nameBytes = 0;
    const auto folderPath = juce::File(folder).getFullPathName();
    std::error_code error;
    for (std::filesystem::directory_iterator entry(std::filesystem::path(folder.toStdString()), error), end;
         !error && entry != end; entry.increment(error))
    {
        if (cancelled.load())
            return giveUp({});
        const std::string raw = entry->path().filename().native();
        std::error_code statError;
        const bool visibleFile = !raw.empty() && raw.front() != '.' && !entry->is_directory(statError);
        if (++entriesMet > limits.entries || (visibleFile && ++visibleFiles > limits.visibleFiles))
            return giveUp(tooManyFiles);
        if (!visibleFile || !isWellFormedUtf8(raw))
            continue;
        auto name = juce::String::fromUTF8(raw.data(), static_cast<int>(raw.size()));
        const auto path = sampleFilePathIn(folderPath, name);
        if (!juce::File(path).hasFileExtension(supportedExtensions) || !isValidSampleSourcePath(path))
            continue;
        nameBytes += name.getNumBytesAsUTF8();
        if (nameBytes > maxNameBytes)
            return giveUp(namesTooLarge);
        listing.names.push_back(std::move(name));
    }
    std::sort(listing.names.begin(), listing.names.end(), compareSampleFileNames);
    return listing;
}

} // namespace velkora
