// Restores a saved project in a process of its own and retries the first track's interrupted child
// load, so that tests can see what a host that dies inside the retry leaves behind.
//   velkora_track_child_retrier <quarantine-folder> <state-chunk-file>
//       prints the track's status text after the restore, retries when the track offers it, prints the
//       status text the retry ends with and exits 0 (3 when the restore or the retry did not end in 30 s,
//       4 when the chunk could not be read)
#include "processor/frame/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

namespace
{
void print(const juce::String& text)
{
    std::printf("%s\n", text.toRawUTF8());
    std::fflush(stdout);
}

bool waitFor(const std::function<bool()>& condition)
{
    auto* messageManager = juce::MessageManager::getInstance();
    for (int waited = 0; waited < 30000; waited += 5)
    {
        if (condition())
            return true;
        messageManager->runDispatchLoopUntil(5);
    }
    return condition();
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    ::setenv("VELKORA_QUARANTINE_DIRECTORY", argv[1], 1);

    const juce::ScopedJuceInitialiser_GUI juceInit;
    juce::MemoryBlock chunk;
    if (!juce::File(juce::String::fromUTF8(argv[2])).loadFileAsData(chunk))
        return 4;

    int result = 3;
    {
        velkora::PluginProcessor processor;
        processor.prepareToPlay(48000.0, 512);
        processor.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
        const auto free = [&]
        { return !processor.getHostedEditorStatus(0, processor.getTopologyStamp()).busy; };
        if (waitFor(free))
        {
            print(processor.getTrackStatusText(0));
            if (processor.canRetryTrackLoad(0))
            {
                print("retrying");
                processor.retryTrackLoad(0, processor.getTopologyStamp());
                if (waitFor(free))
                    result = 0;
                print(processor.getTrackStatusText(0));
            }
            else
            {
                result = 0;
            }
        }
        processor.releaseResources();
    }
    return result;
}
