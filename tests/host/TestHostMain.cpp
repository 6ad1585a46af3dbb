// Loads a VST 3 bundle headlessly, prints its name, buses, parameters and latency, and renders a few
// seconds (of its default project, or of a saved state chunk) to a WAV file.
//
//   velkora_test_host <bundle.vst3> [state-chunk-file] [--seconds N] [--out file.wav] [--save-state file]
//                     [--settle-ms N]
//
// The state chunk is the plug-in's own chunk, as a DAW saves it; a state that JUCE's hosting wrote itself
// is taken as well. --save-state writes the plug-in's own chunk after the render. --settle-ms turns the
// message loop that long after the state is restored (50 ms by default), so that children it loads have
// their time.

#include "HeadlessHost.h"

#include <iostream>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

int fail(const juce::String& message)
{
    std::cerr << message << std::endl;
    return 1;
}

void settle(int milliseconds = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}
} // namespace

int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    double seconds = 4.0;
    int settleMs = 50;
    juce::File bundle, stateFile, saveStateFile;
    juce::File outFile = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("velkora-render.wav");
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--seconds" && i + 1 < args.size())
            seconds = juce::jlimit(0.1, 600.0, args[++i].getDoubleValue());
        else if (args[i] == "--out" && i + 1 < args.size())
            outFile = juce::File::getCurrentWorkingDirectory().getChildFile(args[++i]);
        else if (args[i] == "--settle-ms" && i + 1 < args.size())
            settleMs = juce::jlimit(0, 600000, args[++i].getIntValue());
        else if (args[i] == "--save-state" && i + 1 < args.size())
            saveStateFile = juce::File::getCurrentWorkingDirectory().getChildFile(args[++i]);
        else if (bundle == juce::File())
            bundle = juce::File::getCurrentWorkingDirectory().getChildFile(args[i]);
        else
            stateFile = juce::File::getCurrentWorkingDirectory().getChildFile(args[i]);
    }
    if (bundle == juce::File())
        return fail("usage: velkora_test_host <bundle.vst3> [state-chunk-file] [--seconds N] [--out file.wav] "
                    "[--save-state file] [--settle-ms N]");

    auto loaded = velkora::testhost::loadBundle(bundle, sampleRate, blockSize);
    if (loaded.instance == nullptr)
        return fail(loaded.error);
    auto& plugin = *loaded.instance;
    settle();

    if (stateFile != juce::File())
    {
        juce::MemoryBlock chunk;
        if (!stateFile.loadFileAsData(chunk))
            return fail("Cannot read " + stateFile.getFullPathName());
        if (velkora::testhost::pluginChunkFromHostState(chunk).isEmpty())
            chunk = velkora::testhost::hostStateFromPluginChunk(chunk);
        plugin.setStateInformation(chunk.getData(), (int) chunk.getSize());
        settle(settleMs);
        std::cout << "Restored state from " << stateFile.getFullPathName() << std::endl;
    }

    for (const auto& line : velkora::testhost::describePlugin(plugin))
        std::cout << line << std::endl;
    std::cout << "Latency: " << plugin.getLatencySamples() << " samples" << std::endl;

    plugin.prepareToPlay(sampleRate, blockSize);
    velkora::testhost::HostTransport transport;
    transport.sampleRate = sampleRate;
    const auto audio = velkora::testhost::renderBlocks(plugin, transport, (int) (seconds * sampleRate), blockSize);
    plugin.releaseResources();

    if (!velkora::testhost::writeWavFile(outFile, audio, sampleRate))
        return fail("Cannot write " + outFile.getFullPathName());
    std::cout << "Rendered " << seconds << " s (peak " << audio.getMagnitude(0, audio.getNumSamples())
              << ") to " << outFile.getFullPathName() << std::endl;
    if (saveStateFile != juce::File())
    {
        juce::MemoryBlock hostState;
        plugin.getStateInformation(hostState);
        const auto chunk = velkora::testhost::pluginChunkFromHostState(hostState);
        if (!saveStateFile.replaceWithData(chunk.getData(), chunk.getSize()))
            return fail("Cannot write " + saveStateFile.getFullPathName());
        std::cout << "Saved state to " << saveStateFile.getFullPathName() << std::endl;
    }
    loaded.instance.reset();
    settle();
    return 0;
}
