#include "hosting/quarantine/QuarantineLockRegistry.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace velkora
{

QuarantineLockRegistry& QuarantineLockRegistry::instance()
{
    static QuarantineLockRegistry registry;
    return registry;
}

juce::File QuarantineLockRegistry::lockFolder()
{
    juce::File folder("/var/tmp");
    if (!folder.isDirectory())
        folder = juce::File("/tmp");
    return folder;
}

juce::String QuarantineLockRegistry::lockNamePrefix(const juce::File& quarantineFolder)
{
    // The folder as the file system resolves it, so that processes spelling one folder differently
    // (through a link, say) still share its locks.
    auto path = quarantineFolder.getFullPathName();
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical(std::filesystem::path(path.toStdString()), error);
    if (!error)
        path = juce::String(resolved.string());
    return "velkora-quarantine-" + juce::String::toHexString(static_cast<juce::uint64>(path.hashCode64())) + "-";
}

juce::String QuarantineLockRegistry::groupNameOf(const juce::File& markerFile)
{
    // A marker's name starts with its identity's hash and a dash.
    return lockNamePrefix(markerFile.getParentDirectory()) +
           markerFile.getFileName().upToFirstOccurrenceOf("-", false, false);
}

juce::String QuarantineLockRegistry::slotName(const juce::String& group, int slot)
{
    return group + "-" + juce::String(slot);
}

std::unique_ptr<juce::InterProcessLock> QuarantineLockRegistry::tryEnter(const juce::String& lockName)
{
    const auto descriptor = ::open(lockFolder().getChildFile(lockName).getFullPathName().toRawUTF8(),
                                   O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return nullptr;
    ::close(descriptor);

    auto lock = std::make_unique<juce::InterProcessLock>(lockName);
    if (!lock->enter(0))
        return nullptr;
    return lock;
}

bool QuarantineLockRegistry::enter(const juce::File& markerFile)
{
    const auto path = markerFile.getFullPathName();
    const auto group = groupNameOf(markerFile);
    // Slots are entered and probed under the mutex only, so no probe ever opens a slot this process
    // holds or is taking.
    const std::lock_guard<std::mutex> guard(mutex);
    if (const auto found = groups.find(group); found != groups.end())
    {
        found->second.markers.insert(path);
        markerGroups[path] = group;
        return true;
    }
    for (int slot = 0; slot < slotsPerGroup; ++slot)
        if (auto lock = tryEnter(slotName(group, slot)))
        {
            auto& held = groups[group];
            held.slot = slot;
            held.lock = std::move(lock);
            held.markers.insert(path);
            markerGroups[path] = group;
            return true;
        }
    return false;
}

void QuarantineLockRegistry::leave(const juce::File& markerFile)
{
    const std::lock_guard<std::mutex> guard(mutex);
    const auto marker = markerGroups.find(markerFile.getFullPathName());
    if (marker == markerGroups.end())
        return;
    const auto group = groups.find(marker->second);
    if (group != groups.end())
    {
        group->second.markers.erase(marker->first);
        if (group->second.markers.empty())
            groups.erase(group); // destroys the lock object, which releases the slot
    }
    markerGroups.erase(marker);
}

bool QuarantineLockRegistry::holds(const juce::File& markerFile) const
{
    const std::lock_guard<std::mutex> guard(mutex);
    return markerGroups.find(markerFile.getFullPathName()) != markerGroups.end();
}

bool QuarantineLockRegistry::isGroupHeldElsewhere(const juce::File& markerFile) const
{
    const auto group = groupNameOf(markerFile);
    const std::lock_guard<std::mutex> guard(mutex);
    const auto held = groups.find(group);
    const int ownSlot = held != groups.end() ? held->second.slot : -1;
    for (int slot = 0; slot < slotsPerGroup; ++slot)
    {
        const auto name = slotName(group, slot);
        // A slot without a lock file was never taken, so nobody holds it; probing it would make one.
        if (slot == ownSlot || !lockFolder().getChildFile(name).existsAsFile())
            continue;
        if (tryEnter(name) == nullptr)
            return true;
    }
    return false;
}

} // namespace velkora
