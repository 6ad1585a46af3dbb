#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace velkora
{

// An exclusive flock(2) on one quarantine marker file, held while this object keeps the file open.
//
// The lock lives on the marker itself, so a marker needs no lock file anywhere else and leaves nothing
// behind once deleted. The framework's named inter-process lock is no use here: it keeps a lock file in
// /var/tmp for every name it ever locked, and its fcntl locks belong to the whole process, so closing any
// other descriptor of the file in this process (a read of the marker, a probe) silently drops them. A
// flock belongs to the open file it was taken on, and to nothing else.
class QuarantineFileLock
{
public:
    enum class Probe
    {
        free, // the file exists and no running process holds it
        held, // a running process holds it, or it is not a plain file this process may lock
        gone  // there is no such file (any more)
    };

    // Writes bytes to target through a sibling named target + writingSuffix, which is locked from the
    // moment it exists and then renamed, so the target never exists unlocked. Null when the file cannot
    // be made or written; nothing is left behind then. A file system that refuses the lock still gets
    // the file, with no lock held (isLocked false).
    static std::unique_ptr<QuarantineFileLock> createLocked(const juce::File& target, const juce::MemoryBlock& bytes);

    // Never waits. A file its holder deletes before letting go (as release does) reads as gone, never
    // as free, however the probe and the release interleave.
    static Probe probe(const juce::File& file);

    static constexpr const char* writingSuffix = ".writing";

    ~QuarantineFileLock(); // closes the file, which releases the lock

    QuarantineFileLock(const QuarantineFileLock&) = delete;
    QuarantineFileLock& operator=(const QuarantineFileLock&) = delete;

    bool isLocked() const noexcept { return locked; }

private:
    QuarantineFileLock(int descriptorToKeep, bool isHeld) : descriptor(descriptorToKeep), locked(isHeld) {}

    int descriptor;
    bool locked;
};

} // namespace velkora
