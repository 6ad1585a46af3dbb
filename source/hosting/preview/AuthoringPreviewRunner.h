#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace velkora
{

class HostedPluginRuntime;

// How many editors of one authoring instance are on screen, and the event that wakes its preview thread
// when that changes. Shared by the runner and every editor made for the instance.
struct AuthoringPreviewActivity
{
    std::atomic<int> visibleEditors{0};
    juce::WaitableEvent wake{false}; // resets itself when a wait returns
};

// The thread that renders a child's authoring instance while its editor is on screen, so that the
// editor shows a living instrument although the host only ever runs the render instance. One runner per
// authoring instance; it keeps the instance alive as long as itself.
//
// Made stopped and disabled. start and stop run on the message thread (never on the runner's own thread)
// and wait for the thread to end. Once suspended (its child taken out of service) it never renders again.
class AuthoringPreviewRunner : public juce::Thread
{
public:
    AuthoringPreviewRunner(HostedPluginRuntime& runtime,
                           std::shared_ptr<juce::AudioPluginInstance> authoringInstance);
    // Stops the thread first.
    ~AuthoringPreviewRunner() override;

    AuthoringPreviewRunner(const AuthoringPreviewRunner&) = delete;
    AuthoringPreviewRunner& operator=(const AuthoringPreviewRunner&) = delete;

    // Stops a running thread, takes the new settings (a rate of 1 Hz at least, block and channels at
    // least 1), sizes the buffers for them and starts the thread again, enabled.
    void start(double sampleRate, int channels, int blockSize);
    // Disables the runner and stops its thread, waiting for as long as it takes.
    void stop();
    // For good: the runner renders nothing more, even when started again. Wakes the thread.
    void suspend() noexcept;

    bool isEnabled() const noexcept { return enabled.load(); }
    bool isSuspended() const noexcept { return suspended.load(); }
    double getPreviewSampleRate() const noexcept { return previewSampleRate.load(); }
    int getPreviewBlockSize() const noexcept { return previewBlockSize.load(); }
    int getPreviewChannels() const noexcept { return previewChannels.load(); }

    const std::shared_ptr<AuthoringPreviewActivity>& getActivity() const noexcept { return activity; }
    const std::shared_ptr<juce::AudioPluginInstance>& getAuthoringInstance() const noexcept
    {
        return authoringInstance;
    }
    HostedPluginRuntime& getRuntime() const noexcept { return runtime; }

    void run() override;

private:
    // Clears the enabled flag and ends the thread: the exit request, then the wake-up its wait needs.
    void endThread();

    HostedPluginRuntime& runtime;
    std::shared_ptr<juce::AudioPluginInstance> authoringInstance;
    std::shared_ptr<AuthoringPreviewActivity> activity = std::make_shared<AuthoringPreviewActivity>();
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midiBuffer;
    std::atomic<bool> enabled{false};
    std::atomic<bool> suspended{false};
    std::atomic<double> previewSampleRate{44100.0};
    std::atomic<int> previewBlockSize{512};
    std::atomic<int> previewChannels{0};
};

} // namespace velkora
