#include "hosting/quarantine/QuarantineMarker.h"

#include "hosting/quarantine/QuarantineDirectory.h"
#include "hosting/quarantine/QuarantineLockRegistry.h"

#include <mutex>

namespace velkora
{

static juce::String lockNameFor(const juce::File& markerFile)
{
    return "velkora-quarantine-" + markerFile.getFileNameWithoutExtension();
}

void QuarantineMarker::release() const
{
    if (isEmpty())
        return;
    QuarantineLockRegistry::instance().erase(file.getFullPathName());
    file.deleteFile();
}

QuarantineMarker writeQuarantineMarker(const juce::String& identity, const juce::String& stage)
{
    static std::once_flag pruned;
    std::call_once(pruned, pruneStaleQuarantineMarkers);

    const auto file = getQuarantineDirectory().getChildFile(quarantineIdentityHash(identity) + "-" +
                                                            juce::Uuid().toString() + ".json");
    if (!file.getParentDirectory().createDirectory())
        return {};

    // Taken before the file exists, so no other process can find the file while its lock is free.
    auto lock = QuarantineLockRegistry::tryEnter(lockNameFor(file));

    auto* object = new juce::DynamicObject();
    object->setProperty("identity", identity);
    object->setProperty("stage", stage);
    object->setProperty("time", juce::Time::getCurrentTime().toISO8601(true));
    const auto text = juce::JSON::toString(juce::var(object), false, 15);

    if (!file.replaceWithText(text, false, false, "\r\n"))
        return {}; // the lock, if entered, is released with its object

    if (lock != nullptr)
        QuarantineLockRegistry::instance().store(file.getFullPathName(), std::move(lock));
    return {file};
}

bool isQuarantineMarkerStale(const juce::File& markerFile)
{
    if (QuarantineLockRegistry::instance().holds(markerFile.getFullPathName()))
        return false;
    return QuarantineLockRegistry::tryEnter(lockNameFor(markerFile)) != nullptr;
}

// The marker's JSON object, or nothing when the text is not one.
static juce::DynamicObject::Ptr readMarkerObject(const juce::File& markerFile)
{
    const auto parsed = juce::JSON::parse(markerFile.loadFileAsString());
    return parsed.getDynamicObject();
}

bool isQuarantineMarkerForIdentity(const juce::File& markerFile, const juce::String& identity)
{
    if (const auto object = readMarkerObject(markerFile))
        if (object->getProperty("identity").toString() != identity)
            return false;
    return isQuarantineMarkerStale(markerFile);
}

bool hasInterruptedQuarantineMarker(const juce::String& identity)
{
    for (const auto& file : findQuarantineMarkerFiles(identity))
        if (isQuarantineMarkerForIdentity(file, identity))
            return true;
    return false;
}

bool hasInterruptedRetryMarker(const juce::String& identity)
{
    for (const auto& file : findQuarantineMarkerFiles(identity))
    {
        const auto object = readMarkerObject(file);
        if (object != nullptr && object->getProperty("identity").toString() == identity &&
            object->getProperty("stage").toString() == "retry" && isQuarantineMarkerStale(file))
            return true;
    }
    return false;
}

void removeQuarantineMarkers(const juce::String& identity)
{
    for (const auto& file : findQuarantineMarkerFiles(identity))
        if (isQuarantineMarkerForIdentity(file, identity))
            file.deleteFile();
}

void pruneStaleQuarantineMarkers()
{
    const auto cutOff = juce::Time::getCurrentTime() - juce::RelativeTime::days(30);
    for (const auto& file : findAllQuarantineMarkerFiles())
        if (file.getLastModificationTime() < cutOff && isQuarantineMarkerStale(file))
            file.deleteFile();
}

} // namespace velkora
