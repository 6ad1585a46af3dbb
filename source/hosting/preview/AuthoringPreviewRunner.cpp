#include "hosting/preview/AuthoringPreviewRunner.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velkora
{

namespace
{
constexpr int idleWaitMs = 250;
constexpr int midiReserveBytes = 4096;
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

    const auto bpm = info.getBpm();
    const auto ppqPosition = info.getPpqPosition();
    if (!bpm || !ppqPosition || !std::isfinite(*bpm) || *bpm <= 0.0 || !std::isfinite(*ppqPosition))
        return;

    double ppq = *ppqPosition + *bpm * seconds / 60.0;
    if (const auto loop = info.getLoopPoints(); info.getIsLooping() && loop)
    {
        const double loopLength = loop->ppqEnd - loop->ppqStart;
        if (loopLength > 0.0 && ppq >= loop->ppqEnd)
            ppq = loop->ppqStart + std::fmod(ppq - loop->ppqStart, loopLength);
    }
    info.setPpqPosition(ppq);

    const auto signature = info.getTimeSignature();
    const auto barStart = info.getPpqPositionOfLastBarStart();
    if (!signature || !barStart || signature->numerator <= 0 || signature->denominator <= 0)
        return;
    const double barLength = signature->numerator * 4.0 / signature->denominator;
    if (!std::isfinite(barLength) || barLength <= 0.0)
        return;

    // The small bias keeps a PPQ that lands on a bar line, give or take rounding, in the new bar.
    const double bars = std::floor((ppq - *barStart) / barLength + 1e-10);
    // Outside this range the bar cannot be counted as an integer: leave the bar where it was.
    constexpr double integerLimit = 9.2e18;
    if (!std::isfinite(bars) || bars == 0.0 || std::abs(bars) >= integerLimit)
        return;
    const auto k = static_cast<juce::int64>(bars);

    info.setPpqPositionOfLastBarStart(*barStart + static_cast<double>(k) * barLength);
    if (const auto barCount = info.getBarCount())
    {
        juce::int64 moved = 0;
        if (!__builtin_add_overflow(*barCount, k, &moved))
            info.setBarCount(moved);
    }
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
