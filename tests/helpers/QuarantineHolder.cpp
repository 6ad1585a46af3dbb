// Writes a load-quarantine marker in a process of its own, so that tests can see markers held by, or
// left behind by, another process.
//   velkora_quarantine_holder <folder> hold <identity> <stage> <release-file>
//       writes the marker, holds it until <release-file> exists (at most 30 s), releases it, exits 0
//   velkora_quarantine_holder <folder> kill <identity> <stage>
//       writes the marker and dies by SIGKILL, as a host that crashes inside a child's load step
//   velkora_quarantine_holder <folder> write <identity> <stage>
//       writes the marker (the process's first write prunes old markers), releases it, exits 0
#include "hosting/quarantine/QuarantineMarker.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    const std::string mode = argv[2];
    ::setenv("VELKORA_QUARANTINE_DIRECTORY", argv[1], 1);

    const auto marker =
        velkora::writeQuarantineMarker(juce::String::fromUTF8(argv[3]), juce::String::fromUTF8(argv[4]));
    std::printf("%s\n", marker.file.getFullPathName().toRawUTF8());
    std::fflush(stdout);
    if (marker.isEmpty())
        return 3;

    if (mode == "kill")
        std::raise(SIGKILL);
    if (mode == "hold")
    {
        if (argc < 6)
            return 2;
        const juce::File releaseFile(juce::String::fromUTF8(argv[5]));
        for (int waited = 0; waited < 30000 && !releaseFile.exists(); waited += 5)
            juce::Thread::sleep(5);
    }
    marker.release();
    return 0;
}
