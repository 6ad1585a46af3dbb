#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <mutex>

namespace velkora
{

// The inter-process locks this process holds for its live quarantine markers, by the marker file's
// full path. Erasing an entry destroys its lock object, which releases the lock. One per process; it
// dies with the module, releasing whatever it still holds without deleting any file.
class QuarantineLockRegistry
{
public:
    static QuarantineLockRegistry& instance();

    bool holds(const juce::String& markerPath) const;
    // Replaces (and so releases) a lock already stored under the same path.
    void store(const juce::String& markerPath, std::unique_ptr<juce::InterProcessLock> lock);
    void erase(const juce::String& markerPath);

    // Enters the named inter-process lock without waiting. Null when another process holds it, and also
    // when its lock file cannot be opened: the framework reports that case as entered although nothing
    // is locked.
    static std::unique_ptr<juce::InterProcessLock> tryEnter(const juce::String& lockName);

private:
    QuarantineLockRegistry() = default;

    mutable std::mutex mutex;
    std::map<juce::String, std::unique_ptr<juce::InterProcessLock>> locks;
};

} // namespace velkora
