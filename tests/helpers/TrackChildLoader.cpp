// Loads a child into a track engine in a process of its own, so that tests can see what a host that
// dies inside the load leaves behind.
//   velkora_track_child_loader <quarantine-folder> <plug-in file>
//       loads the file's first instrument, prints the track's final status text and exits 0 (3 when the
//       load did not end within 30 s)
#include "engine/track/TrackEngine.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    ::setenv("VELKORA_QUARANTINE_DIRECTORY", argv[1], 1);

    const juce::ScopedJuceInitialiser_GUI juceInit;
    int result = 3;
    {
        velkora::TrackEngine engine([] {}, 1, [](bool, std::uint64_t) {}, [](bool, bool) {});
        engine.prepareToPlay(48000.0, 256, 2);
        engine.loadPluginFromFile(juce::File(juce::String::fromUTF8(argv[2])));
        auto* messageManager = juce::MessageManager::getInstance();
        for (int waited = 0; waited < 30000 && engine.isChildOperationBusy(); waited += 5)
            messageManager->runDispatchLoopUntil(5);
        if (!engine.isChildOperationBusy())
            result = 0;
        std::printf("%s\n", engine.getStatusText().toRawUTF8());
        std::fflush(stdout);
    }
    return result;
}
