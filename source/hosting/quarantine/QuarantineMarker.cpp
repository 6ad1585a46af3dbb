#include "hosting/quarantine/QuarantineMarker.h"

#include "hosting/quarantine/QuarantineDirectory.h"
#include "hosting/quarantine/QuarantineFileLock.h"
#include "hosting/quarantine/QuarantineLockRegistry.h"

#include <mutex>

namespace velkora
{

void QuarantineMarker::release() const
{
    if (isEmpty())
        return;
    const auto lock = QuarantineLockRegistry::instance().take(file.getFullPathName());
    // Deleted while still locked: a process that finds the file as it goes gets the lock only once the
    // file is gone, so it never takes a step that ended for a crash.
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

    auto* object = new juce::DynamicObject();
    object->setProperty("identity", identity);
    object->setProperty("stage", stage);
    object->setProperty("time", juce::Time::getCurrentTime().toISO8601(true));
    const auto text = juce::JSON::toString(juce::var(object), false, 15);
    // The bytes the framework's replaceWithText (text, false, false, "\r\n") writes.
    juce::MemoryOutputStream bytes;
    bytes.writeText(text, false, false, "\r\n");

    auto lock = QuarantineFileLock::createLocked(file, bytes.getMemoryBlock());
    if (lock == nullptr)
        return {};
    QuarantineLockRegistry::instance().store(file.getFullPathName(), std::move(lock));
    return {file};
}

bool isQuarantineMarkerStale(const juce::File& markerFile)
{
    if (QuarantineLockRegistry::instance().holds(markerFile.getFullPathName()))
        return false;
    return QuarantineFileLock::probe(markerFile) == QuarantineFileLock::Probe::free;
}

// The marker's JSON object, or nothing when the text is not one.
static juce::DynamicObject::Ptr readMarkerObject(const juce::File& markerFile)
{
    const auto parsed = juce::JSON::parse(markerFile.loadFileAsString());
    return parsed.getDynamicObject();
}

// Staleness is asked before the file is read: a marker a process holds is never opened for reading, and
// a file that is no plain file is never read at all.
bool isQuarantineMarkerForIdentity(const juce::File& markerFile, const juce::String& identity)
{
    if (!isQuarantineMarkerStale(markerFile))
        return false;
    const auto object = readMarkerObject(markerFile);
    return object == nullptr || object->getProperty("identity").toString() == identity;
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
        if (!isQuarantineMarkerStale(file))
            continue;
        const auto object = readMarkerObject(file);
        if (object != nullptr && object->getProperty("identity").toString() == identity &&
            object->getProperty("stage").toString() == "retry")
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
    auto candidates = findAllQuarantineMarkerFiles();
    // A host that died between creating a marker and naming it leaves the half-written file.
    const juce::String writingSuffix = QuarantineFileLock::writingSuffix;
    const auto directory = getQuarantineDirectory();
    if (directory.isDirectory())
        for (const auto& file : directory.findChildFiles(juce::File::findFiles, false, "*.json" + writingSuffix))
            if (isQuarantineMarkerFileName(file.getFileName().dropLastCharacters(writingSuffix.length())))
                candidates.add(file);

    for (const auto& file : candidates)
        if (file.getLastModificationTime() < cutOff && isQuarantineMarkerStale(file))
            file.deleteFile();
}

} // namespace velkora
