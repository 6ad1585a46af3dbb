#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace velkora
{

// The inter-process locks this process holds for its live quarantine markers.
//
// Markers of one identity in one quarantine folder form a group, and a group's markers share a lock:
// the framework keeps every lock file it ever made, so locks are named by what was hosted, never by a
// marker's own fresh id. A group has a few lock slots ("<group>-0", "<group>-1", ...), so that processes
// loading the same child at the same moment each hold one; a process holds at most one slot per group,
// from the first live marker of the group to the release of its last. A marker no process holds a slot
// of its group for is stale. One registry per process; it dies with the module, releasing whatever it
// still holds without deleting any file.
class QuarantineLockRegistry
{
public:
    // Lock slots per group: the most processes that can hold markers of one child at once.
    static constexpr int slotsPerGroup = 64;

    static QuarantineLockRegistry& instance();

    // Holds the marker's group lock for it: the slot this process holds already, else the first slot
    // that no process holds. False when none could be entered; the marker then has no lock.
    bool enter(const juce::File& markerFile);
    // Forgets the marker; its group's lock is released with the group's last marker. Harmless for a
    // marker it does not hold.
    void leave(const juce::File& markerFile);
    // The marker is live in this process.
    bool holds(const juce::File& markerFile) const;
    // Another running process holds a slot of the marker's group. A slot whose lock file cannot be
    // opened counts as held.
    bool isGroupHeldElsewhere(const juce::File& markerFile) const;

    // The folder of the framework's lock files on Linux: /var/tmp, or /tmp without it.
    static juce::File lockFolder();
    // The lock files of every group of markers in a quarantine folder start with this name.
    static juce::String lockNamePrefix(const juce::File& quarantineFolder);

private:
    QuarantineLockRegistry() = default;

    struct HeldGroup
    {
        int slot = 0;
        std::unique_ptr<juce::InterProcessLock> lock;
        std::set<juce::String> markers;
    };

    static juce::String groupNameOf(const juce::File& markerFile);
    static juce::String slotName(const juce::String& group, int slot);
    // Enters the named lock without waiting: null when another process holds it, and also when its lock
    // file cannot be opened (the framework reports that case as entered although nothing is locked).
    // Never called for a slot this process holds: closing the probe would drop that lock.
    static std::unique_ptr<juce::InterProcessLock> tryEnter(const juce::String& lockName);

    mutable std::mutex mutex;
    std::map<juce::String, HeldGroup> groups;       // by group name
    std::map<juce::String, juce::String> markerGroups; // marker file's full path to its group name
};

} // namespace velkora
