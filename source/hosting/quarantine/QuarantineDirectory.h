#pragma once

#include <juce_core/juce_core.h>

namespace velkora
{

// Where load-quarantine markers live: VELKORA_QUARANTINE_DIRECTORY when it holds an absolute path,
// else "Velkora Derevovad/quarantine" in the user's application-data folder. Looked up on every call,
// never created here.
juce::File getQuarantineDirectory();

// The identity's hash as marker file names carry it: juce::String::hashCode64 in lower-case hex
// without leading zeros ("f4046" for "abc", "0" for the empty identity).
juce::String quarantineIdentityHash(const juce::String& identity);

// True for names of the marker form only: 1 to 16 hex digits, "-", 32 hex digits, ".json". Nothing
// else in the folder is ever read or deleted as a marker, whatever folder the variable names.
bool isQuarantineMarkerFileName(const juce::String& fileName);

// The marker files of one identity (by its hash prefix) in the quarantine folder; none when the folder
// does not exist.
juce::Array<juce::File> findQuarantineMarkerFiles(const juce::String& identity);

// Every marker file in the quarantine folder, of any identity.
juce::Array<juce::File> findAllQuarantineMarkerFiles();

} // namespace velkora
