// Writes load-quarantine markers in a process of its own, so that tests can see markers held by, or
// left behind by, another process. A mode that writes a marker prints its path first.
//   velkora_quarantine_holder <folder> hold <identity> <stage> <release-file>
//       writes the marker, holds it until <release-file> exists (at most 30 s), releases it, exits 0
//   velkora_quarantine_holder <folder> kill <identity> <stage>
//       writes the marker and dies by SIGKILL, as a host that crashes inside a child's load step
//   velkora_quarantine_holder <folder> write <identity> <stage>
//       writes the marker (the process's first write prunes old markers), releases it, exits 0
//   velkora_quarantine_holder <folder> churn <identity> <stage> <milliseconds>
//       writes and releases markers one after another for that long, then prints how many and exits 0
//   velkora_quarantine_holder <folder> check <identity>
//       writes nothing; exits 1 when the identity has an interrupted marker, else 0
#include "hosting/quarantine/QuarantineMarker.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const std::string mode = argv[2];
    ::setenv("VELKORA_QUARANTINE_DIRECTORY", argv[1], 1);
    const auto identity = juce::String::fromUTF8(argv[3]);
    if (mode == "check")
        return velkora::hasInterruptedQuarantineMarker(identity) ? 1 : 0;
    if (argc < 5)
        return 2;
    const auto stage = juce::String::fromUTF8(argv[4]);

    const auto marker = velkora::writeQuarantineMarker(identity, stage);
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

    if (mode == "churn")
    {
        if (argc < 6)
            return 2;
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(std::atoi(argv[5]));
        int rounds = 1;
        for (; juce::Time::getMillisecondCounter() < end; ++rounds)
        {
            const auto next = velkora::writeQuarantineMarker(identity, stage);
            if (next.isEmpty())
                return 3;
            next.release();
        }
        std::printf("%d\n", rounds);
    }
    return 0;
}
