/*
 * Turns an identity into a marker name prefix and lists the marker files in the quarantine folder.
 * Both searches share one helper, which looks the folder up anew, filters by wildcard and then
 * lets the strict name check decide.
 */
#include "hosting/quarantine/QuarantineDirectory.h"

namespace velkora
{

juce::File getQuarantineDirectory()
{
    const auto configured = juce::SystemStats::getEnvironmentVariable("VELKORA_QUARANTINE_DIRECTORY", {});
    // A relative value would resolve against whatever the host's working folder is, and the prune
    // deletes files there: only an absolute path is taken.
    if (configured.isNotEmpty() && juce::File::isAbsolutePath(configured))
        return juce::File(configured);
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Velkora Derevovad")
        .getChildFile("quarantine");
}

juce::String quarantineIdentityHash(const juce::String& identity)
{
    // Taken as unsigned, the 64-bit hash prints as at most 16 digits, the longest prefix the name
    // check accepts.
    return juce::String::toHexString(static_cast<juce::uint64>(identity.hashCode64()));
}

static bool isLowerHex(juce::juce_wchar c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool isQuarantineMarkerFileName(const juce::String& fileName)
{
    if (!fileName.endsWith(".json"))
        return false;
    const auto stem = fileName.dropLastCharacters(5);
    const auto dash = stem.indexOfChar('-');
    // Also rejects a missing dash (-1). "f4046-" plus 32 digits passes: the stem has 38
    // characters, the dash is at 5, and 38 - 5 - 1 = 32.
    if (dash < 1 || dash > 16 || stem.length() - dash - 1 != 32)
        return false;
    for (int i = 0; i < stem.length(); ++i)
        if (i != dash && !isLowerHex(stem[i]))
            return false;
    return true;
}

static juce::Array<juce::File> findMarkerFiles(const juce::String& pattern)
{
    juce::Array<juce::File> markers;
    const auto directory = getQuarantineDirectory();
    if (!directory.isDirectory())
        return markers;
    // The wildcard alone would let unrelated JSON files through.
    for (const auto& file : directory.findChildFiles(juce::File::findFiles, false, pattern))
        if (isQuarantineMarkerFileName(file.getFileName()))
            markers.add(file);
    return markers;
}

juce::Array<juce::File> findQuarantineMarkerFiles(const juce::String& identity)
{
    // The dash keeps "f4046" from matching a longer hash that starts the same.
    return findMarkerFiles(quarantineIdentityHash(identity) + "-*.json");
}

juce::Array<juce::File> findAllQuarantineMarkerFiles()
{
    return findMarkerFiles("*.json");
}

} // namespace velkora
