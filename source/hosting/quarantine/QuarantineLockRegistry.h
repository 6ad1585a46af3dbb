#pragma once

#include "hosting/quarantine/QuarantineFileLock.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <mutex>

namespace velkora
{

// The locks this process holds on its live quarantine markers, by the marker file's full path. One per
// process; it dies with the module, releasing whatever it still holds without deleting any file.
class QuarantineLockRegistry
{
public:
    static QuarantineLockRegistry& instance();

    bool holds(const juce::String& markerPath) const;
    // Replaces (and so releases) a lock already stored under the same path.
    void store(const juce::String& markerPath, std::unique_ptr<QuarantineFileLock> lock);
    // Hands the lock over to the caller, which deletes the marker before dropping it. Null when none.
    std::unique_ptr<QuarantineFileLock> take(const juce::String& markerPath);

private:
    QuarantineLockRegistry() = default;

    mutable std::mutex mutex;
    std::map<juce::String, std::unique_ptr<QuarantineFileLock>> locks;
};

} // namespace velkora
