#include "hosting/quarantine/QuarantineLockRegistry.h"

#include <fcntl.h>
#include <unistd.h>

namespace velkora
{

QuarantineLockRegistry& QuarantineLockRegistry::instance()
{
    static QuarantineLockRegistry registry;
    return registry;
}

bool QuarantineLockRegistry::holds(const juce::String& markerPath) const
{
    const std::lock_guard<std::mutex> guard(mutex);
    return locks.find(markerPath) != locks.end();
}

void QuarantineLockRegistry::store(const juce::String& markerPath,
                                   std::unique_ptr<juce::InterProcessLock> lock)
{
    std::unique_ptr<juce::InterProcessLock> replaced;
    const std::lock_guard<std::mutex> guard(mutex);
    auto& slot = locks[markerPath];
    replaced = std::move(slot);
    slot = std::move(lock);
}

void QuarantineLockRegistry::erase(const juce::String& markerPath)
{
    const std::lock_guard<std::mutex> guard(mutex);
    locks.erase(markerPath);
}

// The file the framework's inter-process lock of this name locks on Linux.
static juce::File lockFileFor(const juce::String& lockName)
{
    juce::File folder("/var/tmp");
    if (!folder.isDirectory())
        folder = juce::File("/tmp");
    return folder.getChildFile(lockName);
}

std::unique_ptr<juce::InterProcessLock> QuarantineLockRegistry::tryEnter(const juce::String& lockName)
{
    // Checked before entering: callers never probe a lock this process holds (the registry answers for
    // those first), so opening and closing the file here drops no lock of ours.
    const auto descriptor =
        ::open(lockFileFor(lockName).getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return nullptr;
    ::close(descriptor);

    auto lock = std::make_unique<juce::InterProcessLock>(lockName);
    if (!lock->enter(0))
        return nullptr;
    return lock;
}

} // namespace velkora
