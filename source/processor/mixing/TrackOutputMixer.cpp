/*
 * Adds a track's block to a pair of output channels through two gain ramps and, for a positive
 * delay, a ring buffer. Each ring frame carries a stamp and is heard only while that stamp equals
 * the current generation, so raising the generation empties the line without clearing samples.
 * prepare and growForLatency size the line; mix restarts it when the delay or the engine
 * generation changes. A delay the line is too short for is mixed undelayed until growForLatency
 * has enlarged it.
 */
#include "processor/mixing/TrackOutputMixer.h"

#include "engine/timing/SampleRate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velkora
{

int TrackOutputMixer::capacityForLatency(int latencySamples) noexcept
{
    if (latencySamples <= 0)
        return 0;
    // A latency beyond the largest delay can never be compensated fully; the line is capped like the delay.
    const auto latency = static_cast<std::int64_t>(std::min(latencySamples, maxDelaySamples));
    // The headroom lets a somewhat larger latency fit later without new storage: 1000 samples give
    // 1000 + 250 + 1024 = 2274.
    return static_cast<int>(std::min<std::int64_t>(latency + latency / 4 + 1024, maxDelaySamples));
}

void TrackOutputMixer::prepare(double sampleRate, int latencySamples, std::uint64_t engineGeneration)
{
    // A rate that is no rate ramps as at 44100 Hz; a huge one must not overflow the sample count.
    const auto rampLength = rampLengthSamples(sampleRate, 0.005);
    for (auto* ramp : {&gainLeftRamp, &gainRightRamp})
    {
        ramp->setLength(rampLength);
        ramp->jumpTo(1.0f);
    }
    // The 1.0 set above is not heard, because the first mix jumps to its own gains.
    gainRampsStarted = false;

    // The extra frame lets a delay equal to the capacity still pass the test delay < frames in
    // mix.
    const int frames = capacityForLatency(latencySamples) + 1;
    if (outputDelayBuffer.getNumChannels() != 2 || outputDelayBuffer.getNumSamples() != frames)
        outputDelayBuffer.setSize(2, frames);
    if (!outputDelayBuffer.hasBeenCleared())
        outputDelayBuffer.clear();
    outputDelayStamps.assign(static_cast<std::size_t>(frames), 0);
    outputDelayWritePosition = 0;
    // No clamped delay equals -1, so the next mix takes its delay as a change and restarts the
    // line.
    outputDelaySamples = -1;
    outputDelayGeneration = 1;
    outputDelayEngineGeneration = engineGeneration;
}

void TrackOutputMixer::growForLatency(int latencySamples, const juce::CriticalSection& callbackLock)
{
    if (latencySamples <= 0)
        return;
    const int latency = std::min(latencySamples, maxDelaySamples);
    // A line of n frames serves delays up to n - 1, so a latency equal to the frame count already
    // needs a larger one.
    if (latency < getDelayLineFrames() && !outputDelayStamps.empty())
        return;

    const int frames = capacityForLatency(latency) + 1;
    // Two channels always: the mixer writes both channels of a stereo track into the line.
    juce::AudioBuffer<float> buffer(std::max(2, outputDelayBuffer.getNumChannels()), frames);
    buffer.clear();
    std::vector<std::int32_t> stamps(static_cast<std::size_t>(frames), 0);

    {
        const juce::ScopedLock lock(callbackLock);
        std::swap(outputDelayBuffer, buffer);
        std::swap(outputDelayStamps, stamps);
        outputDelayWritePosition = 0;
        outputDelaySamples = -1;
        bumpGeneration();
    }
    // The old storage goes with buffer and stamps, outside the lock.
}

void TrackOutputMixer::invalidate() noexcept
{
    outputDelaySamples = -1;
    outputDelayWritePosition = 0;
    bumpGeneration();
}

// Adds in unsigned arithmetic because signed overflow is undefined: 2147483647 goes on to
// -2147483648, and -1 would go on to 0, which becomes 1.
void TrackOutputMixer::bumpGeneration() noexcept
{
    // Stamps start at 0 ("never written"), so the generation wraps around but never becomes 0.
    auto next = static_cast<std::int32_t>(static_cast<std::uint32_t>(outputDelayGeneration) + 1u);
    outputDelayGeneration = next == 0 ? 1 : next;
}

void TrackOutputMixer::mix(const juce::AudioBuffer<float>& track, juce::AudioBuffer<float>& output, int start,
                           int count, int outputChannel, int delaySamples, std::uint64_t engineGeneration,
                           float gainLeft, float gainRight, bool audible) noexcept
{
    count = std::min(count, track.getNumSamples());
    if (count <= 0)
        return;

    // A pair or range that does not fit, such as channel -1 for an inactive bus, stops only the
    // writing. The ramps and a delay line in use still advance, so the track is in step when it
    // gets a valid pair.
    const bool writeOutput = outputChannel >= 0 && outputChannel + 1 < output.getNumChannels() &&
                             start >= 0 && start + count <= output.getNumSamples();
    // A muted track fades out over the ramp, because zero is set as a target like other gains.
    if (!audible)
        gainLeft = gainRight = 0.0f;

    if (gainRampsStarted)
    {
        gainLeftRamp.setTarget(gainLeft);
        gainRightRamp.setTarget(gainRight);
    }
    else
    {
        gainLeftRamp.jumpTo(gainLeft);
        gainRightRamp.jumpTo(gainRight);
        gainRampsStarted = true;
    }

    const int delay = std::clamp(delaySamples, 0, maxDelaySamples);
    if (engineGeneration != outputDelayEngineGeneration)
    {
        outputDelayEngineGeneration = engineGeneration;
        // This also sets the delay to -1, so the next test succeeds and stores the delay again.
        invalidate();
    }
    // After a change to a delay the line can serve, the track is silent for that many samples,
    // until the first newly stamped frame is read.
    if (delay != outputDelaySamples)
    {
        outputDelaySamples = delay;
        outputDelayWritePosition = 0;
        bumpGeneration();
    }

    const int channels = std::min(track.getNumChannels(), 2);
    const float* in[2] = {nullptr, nullptr};
    for (int c = 0; c < channels; ++c)
        in[c] = track.getReadPointer(c);
    float* out[2] = {nullptr, nullptr};
    if (writeOutput)
        for (int c = 0; c < channels; ++c)
            out[c] = output.getWritePointer(outputChannel + c, start);

    const int frames = std::min(getDelayLineFrames(), outputDelayBuffer.getNumSamples());
    if (delay > 0 && delay < frames && channels <= outputDelayBuffer.getNumChannels())
    {
        float* line[2] = {nullptr, nullptr};
        for (int c = 0; c < channels; ++c)
            line[c] = outputDelayBuffer.getWritePointer(c);
        auto* stamps = outputDelayStamps.data();
        const auto generation = outputDelayGeneration;

        for (int i = 0; i < count; ++i)
        {
            // As delay < frames, one addition is enough to wrap: with 5 frames, write position 1
            // and delay 3, read goes from -2 to 3, the frame written three samples ago.
            int read = outputDelayWritePosition - delay;
            if (read < 0)
                read += frames;
            // Gains act on samples leaving the line, so a gain change does not wait for the delay.
            const float gains[2] = {gainLeftRamp.next(), gainRightRamp.next()};
            const bool valid = stamps[read] == generation;
            for (int c = 0; c < channels; ++c)
            {
                const float delayed = valid ? line[c][read] : 0.0f;
                line[c][outputDelayWritePosition] = in[c][i];
                if (writeOutput)
                    out[c][i] += delayed * gains[c];
            }
            stamps[outputDelayWritePosition] = generation;
            if (++outputDelayWritePosition == frames)
                outputDelayWritePosition = 0;
        }
        return;
    }

    if (gainLeftRamp.getStepsRemaining() == 0 && gainRightRamp.getStepsRemaining() == 0)
    {
        // Settled gains, the common case: one vector pass per channel, none for a silent one, and none at
        // all for a track that wrote nothing into its buffer since clearing it (an idle track).
        const float gains[2] = {gainLeftRamp.getCurrent(), gainRightRamp.getCurrent()};
        if (writeOutput && !track.hasBeenCleared())
            for (int c = 0; c < channels; ++c)
                if (gains[c] != 0.0f)
                    juce::FloatVectorOperations::addWithMultiply(out[c], in[c], gains[c], count);
        return;
    }

    // Both ramps step once per sample even without output, so they still arrive on time.
    for (int i = 0; i < count; ++i)
    {
        const float gains[2] = {gainLeftRamp.next(), gainRightRamp.next()};
        if (writeOutput)
            for (int c = 0; c < channels; ++c)
                out[c][i] += in[c][i] * gains[c];
    }
}

} // namespace velkora
