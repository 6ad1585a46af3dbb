/*
 * Keeps each stored lock object alive in a map under one mutex, so its file stays open until the
 * lock is taken out, replaced or destroyed with the registry.
 */
#include "hosting/quarantine/QuarantineLockRegistry.h"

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

void QuarantineLockRegistry::store(const juce::String& markerPath, std::unique_ptr<QuarantineFileLock> lock)
{
    // Declared before the guard, so it is destroyed after the mutex is released: the old file
    // closes outside the lock.
    std::unique_ptr<QuarantineFileLock> replaced;
    const std::lock_guard<std::mutex> guard(mutex);
    auto& slot = locks[markerPath];
    replaced = std::move(slot);
    slot = std::move(lock);
}

std::unique_ptr<QuarantineFileLock> QuarantineLockRegistry::take(const juce::String& markerPath)
{
    const std::lock_guard<std::mutex> guard(mutex);
    const auto found = locks.find(markerPath);
    if (found == locks.end())
        return nullptr;
    // Moved out first, since erasing the entry would destroy the lock.
    auto lock = std::move(found->second);
    locks.erase(found);
    return lock;
}

} // namespace velkora
