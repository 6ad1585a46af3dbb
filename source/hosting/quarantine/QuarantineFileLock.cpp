#include "hosting/quarantine/QuarantineFileLock.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkora
{

namespace
{
int lockRetryingOnSignal(int descriptor, int operation)
{
    int result;
    do
        result = ::flock(descriptor, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

bool writeAll(int descriptor, const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const char*>(bytes.getData());
    size_t written = 0;
    while (written < bytes.getSize())
    {
        const auto result = ::write(descriptor, data + written, bytes.getSize() - written);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            return false;
        written += static_cast<size_t>(result);
    }
    return true;
}
} // namespace

std::unique_ptr<QuarantineFileLock> QuarantineFileLock::createLocked(const juce::File& target,
                                                                     const juce::MemoryBlock& bytes)
{
    const auto writing = target.getFullPathName() + writingSuffix;
    const auto descriptor = ::open(writing.toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (descriptor < 0)
        return nullptr;

    // Nobody can know the writing name yet, so on a file system with locks this always succeeds.
    const bool locked = lockRetryingOnSignal(descriptor, LOCK_EX | LOCK_NB) == 0;
    if (!writeAll(descriptor, bytes) || std::rename(writing.toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        ::unlink(writing.toRawUTF8());
        ::close(descriptor);
        return nullptr;
    }
    return std::unique_ptr<QuarantineFileLock>(new QuarantineFileLock(descriptor, locked));
}

QuarantineFileLock::Probe QuarantineFileLock::probe(const juce::File& file)
{
    const auto path = file.getFullPathName();
    // Non-blocking, so a pipe named like a marker cannot stall the open; never through a link.
    const auto descriptor = ::open(path.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0)
        return errno == ENOENT ? Probe::gone : Probe::held;

    auto answer = Probe::held;
    struct stat opened {};
    // Shared, so that two processes probing the same stale marker do not take each other for its holder.
    if (::fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) &&
        lockRetryingOnSignal(descriptor, LOCK_SH | LOCK_NB) == 0)
    {
        // The holder may have let go just now; a holder deletes the file before that, so the file this
        // probe opened must still be the one under the name.
        struct stat named {};
        const bool stillThere = ::fstat(descriptor, &opened) == 0 && opened.st_nlink > 0 &&
                                ::lstat(path.toRawUTF8(), &named) == 0 && named.st_dev == opened.st_dev &&
                                named.st_ino == opened.st_ino;
        answer = stillThere ? Probe::free : Probe::gone;
    }
    ::close(descriptor);
    return answer;
}

QuarantineFileLock::~QuarantineFileLock()
{
    ::close(descriptor);
}

} // namespace velkora
