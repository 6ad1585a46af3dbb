#include "support/ScopedQuarantineDirectory.h"

#include <hosting/quarantine/QuarantineLockRegistry.h>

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
    removeQuarantineLockFiles(folder);
    folder.deleteRecursively();
}

void removeQuarantineLockFiles(const juce::File& quarantineFolder)
{
    const auto prefix = QuarantineLockRegistry::lockNamePrefix(quarantineFolder);
    for (const auto& file :
         QuarantineLockRegistry::lockFolder().findChildFiles(juce::File::findFiles, false, prefix + "*"))
        file.deleteFile();
}

} // namespace velkora
