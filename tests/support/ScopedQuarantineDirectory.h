#pragma once

#include <juce_core/juce_core.h>

namespace velkora
{

// Points VELKORA_QUARANTINE_DIRECTORY at a fresh absolute temporary folder while it lives, so hosting
// tests never read or write the user's markers; restores the previous value and deletes the folder.
class ScopedQuarantineDirectory
{
public:
    ScopedQuarantineDirectory();
    ~ScopedQuarantineDirectory();
    ScopedQuarantineDirectory(const ScopedQuarantineDirectory&) = delete;
    ScopedQuarantineDirectory& operator=(const ScopedQuarantineDirectory&) = delete;

    const juce::File& directory() const noexcept { return folder; }

private:
    juce::File folder;
    bool hadPrevious = false;
    juce::String previous;
};

} // namespace velkora
