#include "hosting/preview/AuthoringPreviewRunner.h"

#include <algorithm>

namespace velkora
{

namespace
{
constexpr int idleWaitMs = 250;
constexpr int midiReserveBytes = 4096;
} // namespace

AuthoringPreviewRunner::AuthoringPreviewRunner(HostedPluginRuntime& owner,
                                               std::shared_ptr<juce::AudioPluginInstance> instance)
    : juce::Thread("Velkora hosted editor DSP"), runtime(owner), authoringInstance(std::move(instance))
{
}

AuthoringPreviewRunner::~AuthoringPreviewRunner()
{
    endThread();
    buffer.setSize(0, 0);
    midiBuffer.clear();
    activity.reset();
    authoringInstance.reset();
}

void AuthoringPreviewRunner::endThread()
{
    enabled = false;
    signalThreadShouldExit();
    activity->wake.signal();
    if (isThreadRunning())
        stopThread(-1);
}

void AuthoringPreviewRunner::start(double sampleRate, int channels, int blockSize)
{
    endThread();

    // A NaN fails the comparison too.
    const double rate = sampleRate > 1.0 ? sampleRate : 1.0;
    const int block = std::max(1, blockSize);
    const int channelCount = std::max(1, channels);

    if (buffer.getNumSamples() != block || buffer.getNumChannels() != channelCount)
    {
        buffer.setSize(channelCount, block, false, false, false);
        buffer.clear();
    }
    midiBuffer.clear();
    midiBuffer.ensureSize(midiReserveBytes);

    previewSampleRate = rate;
    previewBlockSize = block;
    previewChannels = channelCount;

    enabled = true;
    startThread(juce::Thread::Priority::high);
    activity->wake.signal();
}

void AuthoringPreviewRunner::stop()
{
    endThread();
}

void AuthoringPreviewRunner::suspend() noexcept
{
    suspended = true;
    activity->wake.signal();
}

void AuthoringPreviewRunner::run()
{
    // Idle until asked to exit; any change of the editors' visibility, a suspension or a stop ends a wait
    // at once. The turns that render the authoring instance while an editor is on screen belong to the
    // hosted editor session.
    while (!threadShouldExit())
        activity->wake.wait(idleWaitMs);
}

} // namespace velkora
