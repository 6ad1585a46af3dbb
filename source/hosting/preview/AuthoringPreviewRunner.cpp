#include "hosting/preview/AuthoringPreviewRunner.h"

#include "hosting/audio/MusicalPositionAdvance.h"
#include "hosting/runtime/HostedPluginRuntime.h"
#include "hosting/seams/HostingClock.h"
#include "hosting/threads/ExceptionBarrier.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velkora
{

namespace
{
constexpr int idleWaitMs = 250;
constexpr int midiReserveBytes = 4096;
constexpr int lateWaitMs = 1;
} // namespace

AuthoringPreviewRunner::AuthoringPreviewRunner(HostedPluginRuntime& owner,
                                               std::shared_ptr<juce::AudioPluginInstance> instance)
    : juce::Thread("Velkora hosted editor DSP"), runtime(owner), playHead(std::move(instance))
{
}

AuthoringPreviewRunner::~AuthoringPreviewRunner()
{
    endThread();
    buffer.setSize(0, 0);
    midiBuffer.clear();
    activity.reset();
    playHead.releaseAuthoringInstance();
}

AuthoringPreviewRunner::PreviewPlayHead::PreviewPlayHead(std::shared_ptr<juce::AudioPluginInstance> instance)
    : authoringInstance(std::move(instance))
{
}

juce::Optional<juce::AudioPlayHead::PositionInfo> AuthoringPreviewRunner::PreviewPlayHead::getPosition() const
{
    if (!position.has_value())
        return {};
    return *position;
}

void AuthoringPreviewRunner::PreviewPlayHead::storePublished(const std::optional<PositionInfo>& published,
                                                             std::uint64_t sequence) noexcept
{
    position = published;
    publishedSequence = sequence;
    hasPublishedSequence = true;
}

void AuthoringPreviewRunner::PreviewPlayHead::advance(double sampleRate, int blockSize) noexcept
{
    if (!position.has_value())
        return;

    auto& info = *position;
    const int block = std::max(blockSize, 1);
    const double seconds = static_cast<double>(block) / std::max(sampleRate, 1.0);

    if (const auto hostTime = info.getHostTimeNs())
    {
        const auto step = static_cast<std::uint64_t>(std::llround(seconds * 1e9));
        if (*hostTime <= std::numeric_limits<std::uint64_t>::max() - step)
            info.setHostTimeNs(*hostTime + step);
    }

    if (!info.getIsPlaying())
        return;

    if (const auto samples = info.getTimeInSamples())
    {
        if (*samples <= std::numeric_limits<juce::int64>::max() - block)
            info.setTimeInSamples(*samples + block);
    }

    if (const auto time = info.getTimeInSeconds())
        info.setTimeInSeconds(*time + seconds);

    info = withMusicalTimeAdvanced(info, seconds, true);
}

bool AuthoringPreviewRunner::isOwnThread() const noexcept
{
    return juce::Thread::getCurrentThread() == this;
}

void AuthoringPreviewRunner::endThread()
{
    enabled = false;
    signalThreadShouldExit();
    activity->wake.signal();
    // Waiting for the thread to end from the thread itself would never return: there, the request to
    // exit is all that can be done.
    if (isOwnThread())
    {
        jassertfalse;
        return;
    }
    if (isThreadRunning())
        stopThread(-1);
}

void AuthoringPreviewRunner::start(double sampleRate, int channels, int blockSize)
{
    // The thread cannot restart itself, nor resize the buffers it is rendering with.
    if (isOwnThread())
    {
        jassertfalse;
        return;
    }
    endThread();
    takeSettings(sampleRate, channels, blockSize);
    enabled = true;
    startThread(juce::Thread::Priority::high);
    activity->wake.signal();
}

void AuthoringPreviewRunner::takeSettings(double sampleRate, int channels, int blockSize)
{
    // A NaN fails the comparison too; an infinite rate would make the period 0 and the turns endless.
    const double rate = std::isfinite(sampleRate) && sampleRate > 1.0 ? sampleRate : 1.0;
    const int block = std::max(1, blockSize);
    const int channelCount = std::max(1, channels);

    // Every allocation a turn could need happens here, never during a turn.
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
    // Fixed for the life of the thread: start restarts it with new settings.
    const double periodMs = previewBlockSize.load() * 1000.0 / previewSampleRate.load();
    double deadlineMs = 0.0;

    while (!threadShouldExit())
    {
        if (!isReadyToRender())
        {
            activity->wake.wait(idleWaitMs);
            deadlineMs = 0.0;
            continue;
        }

        const double nowMs = HostingClock::millisecondCounterHiRes();
        if (deadlineMs > nowMs)
        {
            // An editor appearing, a stop or a suspension ends the wait early.
            activity->wake.wait(std::max(1, static_cast<int>(std::ceil(deadlineMs - nowMs))));
            continue;
        }

        // The next turn is due one period after this one starts, whatever this one costs.
        deadlineMs = HostingClock::millisecondCounterHiRes() + periodMs;
        if (!renderTurn())
            continue;

        // A turn that overran its period is not caught up: the next one follows after a breath.
        const double afterMs = HostingClock::millisecondCounterHiRes();
        if (afterMs > deadlineMs)
        {
            deadlineMs = afterMs + periodMs;
            activity->wake.wait(lateWaitMs);
        }
    }
}

bool AuthoringPreviewRunner::isReadyToRender() const noexcept
{
    return !suspended.load() && enabled.load() && activity->visibleEditors.load() >= 1 &&
           playHead.getAuthoringInstance() != nullptr;
}

bool AuthoringPreviewRunner::renderTurn()
{
    auto& instance = *playHead.getAuthoringInstance();
    std::uint64_t changeCount = 0;
    bool wasPending = false;
    {
        const juce::ScopedNoDenormals noDenormals;
        const juce::ScopedLock callbackLock(instance.getCallbackLock());

        if (suspended.load() || !enabled.load() || threadShouldExit())
            return false;
        // A suspended instance renders nothing and settles nothing: the pending flag stays for the pump.
        if (instance.isSuspended())
            return false;

        changeCount = runtime.authoringChangeCount.load();
        wasPending = runtime.authoringChangePending.exchange(false);
        const auto turn = runtime.previewTurn.fetch_add(1);

        {
            // The child's reports during the render are the preview's: the runtime's own, except the
            // value of a gesture that ended without one.
            const HostedPluginRuntime::ScopedPreviewRendering markers(runtime);
            buffer.clear();
            midiBuffer.clear();
            takeHostPosition();

            instance.setPlayHead(&playHead);
            const bool rendered = runBehindExceptionBarrier([&] { instance.processBlock(buffer, midiBuffer); });
            instance.setPlayHead(nullptr);

            runtime.completedPreviewTurn.store(turn + 1, std::memory_order_relaxed);
            if (!rendered)
            {
                // A child that throws while it previews is not previewed again until the runner is
                // started anew; the track's render instance plays on. What this turn took stays pending.
                enabled = false;
                if (wasPending)
                    runtime.authoringChangePending.store(true);
                return false;
            }
            runtime.renderedChangeCount.store(changeCount, std::memory_order_relaxed);
        }
    }

    // Changes made while the turn rendered are not covered by it: leave them pending for the service.
    const bool countMoved = runtime.authoringChangeCount.load() != changeCount;
    if (countMoved)
        runtime.authoringChangePending.store(true);
    if (wasPending || countMoved || runtime.authoringChangePending.load())
        runtime.scheduleAuthoringControlService();
    return true;
}

void AuthoringPreviewRunner::takeHostPosition() noexcept
{
    std::optional<juce::AudioPlayHead::PositionInfo> published;
    std::uint64_t sequence = 0;
    if (runtime.readPublishedHostPosition(published, sequence) && playHead.isNewPublication(sequence))
    {
        playHead.storePublished(published, sequence);
        return;
    }
    // A read torn by the audio thread's writes, or a host that stopped calling the plug-in while its
    // transport plays: the play head moves on by itself.
    playHead.advance(previewSampleRate.load(), previewBlockSize.load());
}

} // namespace velkora
