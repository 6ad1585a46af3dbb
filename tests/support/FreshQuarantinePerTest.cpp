/*
 * Writes a marker file straight into the quarantine folder, taking no lock on it.
 */
#include "support/FreshQuarantinePerTest.h"

#include <hosting/quarantine/QuarantineDirectory.h>

namespace velkora
{

void leaveStaleQuarantineMarker(const juce::String& identity, const juce::String& stage)
{
    const auto folder = getQuarantineDirectory();
    folder.createDirectory();
    // The new Uuid gives each call its own file, so several markers for one identity can coexist.
    folder.getChildFile(quarantineIdentityHash(identity) + "-" + juce::Uuid().toString() + ".json")
        .replaceWithText("{\n  \"identity\": " + juce::JSON::toString(identity) + ",\n  \"stage\": \"" +
                         stage + "\",\n  \"time\": \"x\"\n}");
}

} // namespace velkora
