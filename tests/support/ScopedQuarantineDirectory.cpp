/*
 * Sets the variable once the folder has been requested, and on destruction resets it before
 * deleting the folder, so it does not name a folder already removed.
 */
#include "support/ScopedQuarantineDirectory.h"

#include <cstdlib>

namespace velkora
{

namespace
{
constexpr const char* variableName = "VELKORA_QUARANTINE_DIRECTORY";
}

ScopedQuarantineDirectory::ScopedQuarantineDirectory()
    : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                 .getChildFile("velkora-quarantine-" + juce::Uuid().toString()))
{
    if (const char* existing = std::getenv(variableName))
    {
        hadPrevious = true;
        // Copied into a string, because setenv may invalidate the pointer from getenv.
        previous = existing;
    }
    folder.createDirectory();
    ::setenv(variableName, folder.getFullPathName().toRawUTF8(), 1);
}

ScopedQuarantineDirectory::~ScopedQuarantineDirectory()
{
    if (hadPrevious)
        ::setenv(variableName, previous.toRawUTF8(), 1);
    else
        ::unsetenv(variableName);
    folder.deleteRecursively();
}

} // namespace velkora
