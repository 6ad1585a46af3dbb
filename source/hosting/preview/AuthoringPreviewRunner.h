#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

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
    // The play head a preview turn hands to the authoring instance. It reports the host's last published
    // position and, while the host publishes nothing new (a host that stopped calling the plug-in while
    // its transport plays), moves that position on by itself one block per turn. It also holds the
    // authoring instance, which keeps the instance alive as long as the runner.
    class PreviewPlayHead : public juce::AudioPlayHead
    {
    public:
        explicit PreviewPlayHead(std::shared_ptr<juce::AudioPluginInstance> authoringInstance);

        juce::Optional<PositionInfo> getPosition() const override;

        // Takes a position the host published under `sequence` (an empty one: the host gave none).
        void storePublished(const std::optional<PositionInfo>& position, std::uint64_t sequence) noexcept;
        // True when `sequence` names a publication this play head has not copied yet.
        bool isNewPublication(std::uint64_t sequence) const noexcept
        {
            return !hasPublishedSequence || sequence != publishedSequence;
        }

        // Moves the stored position on by one block: the host time always; the samples, seconds, PPQ
        // (wrapped inside a loop) and bar start only while the transport plays. A field that would
        // overflow stays where it is.
        void advance(double sampleRate, int blockSize) noexcept;

        const std::optional<PositionInfo>& getStoredPosition() const noexcept { return position; }
        const std::shared_ptr<juce::AudioPluginInstance>& getAuthoringInstance() const noexcept
        {
            return authoringInstance;
        }
        void releaseAuthoringInstance() noexcept { authoringInstance.reset(); }

    private:
        std::optional<PositionInfo> position;
        std::uint64_t publishedSequence = 0;
        bool hasPublishedSequence = false;
        std::shared_ptr<juce::AudioPluginInstance> authoringInstance;
    };

    AuthoringPreviewRunner(HostedPluginRuntime& runtime,
                           std::shared_ptr<juce::AudioPluginInstance> authoringInstance);
    // Stops the thread first.
    ~AuthoringPreviewRunner() override;

    AuthoringPreviewRunner(const AuthoringPreviewRunner&) = delete;
    AuthoringPreviewRunner& operator=(const AuthoringPreviewRunner&) = delete;

    // Stops a running thread, takes the new settings (a finite rate of 1 Hz at least, block and channels at
    // least 1), sizes the buffers for them and starts the thread again, enabled. Never from the runner's
    // own thread (a fault: there it does nothing).
    void start(double sampleRate, int channels, int blockSize);
    // Disables the runner and stops its thread, waiting for as long as it takes. Never from the runner's
    // own thread (a fault: there it only asks the thread to end).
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
        return playHead.getAuthoringInstance();
    }
    HostedPluginRuntime& getRuntime() const noexcept { return runtime; }

    void run() override;

private:
    // Clears the enabled flag and ends the thread: the exit request, then the wake-up its wait needs.
    void endThread();
    bool isOwnThread() const noexcept;
    // The usable rate, block size and channel count of start, and buffers sized for them.
    void takeSettings(double sampleRate, int channels, int blockSize);
    // Enabled, not suspended, and an editor of the instance on screen.
    bool isReadyToRender() const noexcept;
    // One block of the authoring instance under its callback lock, then the settlement's service; false
    // when it rendered nothing (stopped, suspended, or the instance itself suspended).
    bool renderTurn();
    // The host's newest published position, or the play head's own advance when there is none.
    void takeHostPosition() noexcept;

    friend struct AuthoringPreviewRunnerTestAccess;

    HostedPluginRuntime& runtime;
    PreviewPlayHead playHead;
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
