/*
 * Turns the host's play-head position into a transport record for one block and works out the bar
 * grid around it. The reader predicts where the next block should begin and compares the host's
 * next position with that, so a start, a stop or a jump shows up as startedHere. It must therefore
 * run once per block, in block order. computeBarGrid keeps no memory and takes the record that the
 * reader has filled.
 */
#include "processor/block/HostTransportReader.h"

#include <algorithm>
#include <cmath>

namespace velkora
{

namespace
{

constexpr double defaultTempo = 120.0;

// Beyond these limits the host's position cannot drive the sequencer.
constexpr double largestUsablePpq = 1e9;
constexpr double slowestUsableTempo = 1.0;
constexpr double fastestUsableTempo = 9999.0;

} // namespace

HostTransport HostTransportReader::readHostTransport(
    int blockLength, double sampleRate,
    const juce::Optional<juce::AudioPlayHead::PositionInfo>& position) noexcept
{
    HostTransport transport;
    transport.sampleRate = sampleRate;
    transport.bpm = defaultTempo;
    transport.ppq = 0.0;
    transport.numSamples = blockLength;

    const juce::Optional<double> hostTempo =
        position.hasValue() ? position->getBpm() : juce::Optional<double>{};
    // The upper limit keeps the value times 1000 within an int. A tiny tempo such as 0.0001 would
    // round to 0, which means no tempo, so it is raised to 1.
    if (hostTempo.hasValue() && std::isfinite(*hostTempo) && *hostTempo > 0.0 && *hostTempo <= 2147483.647)
        hostTempoMilliBpm.store(std::max(static_cast<int>(std::llround(*hostTempo * 1000.0)), 1),
                                std::memory_order_relaxed);
    else
        hostTempoMilliBpm.store(0, std::memory_order_relaxed);

    // Without a position the record stays stopped at the default tempo, and startedHere marks the
    // one block in which playing ended.
    if (!position.hasValue())
    {
        transport.startedHere = transportWasPlaying ? 1 : 0;
        transport.startCount = static_cast<std::uint32_t>(transportStartCount);
        transportWasPlaying = false;
        predictedPpqValid = false;
        return transport;
    }

    // A tempo that is no tempo at all (not finite, zero or negative) stops the sequencer like any other
    // unusable tempo, but is never handed on: the record then carries the default tempo.
    const double tempo = hostTempo.hasValue() ? *hostTempo : defaultTempo;
    if (std::isfinite(tempo) && tempo > 0.0)
        transport.bpm = tempo;
    if (const auto ppq = position->getPpqPosition(); ppq.hasValue() && std::isfinite(*ppq))
    {
        transport.ppq = *ppq;
        transport.ppqValid = 1;
    }

    const bool hostPlays = position->getIsPlaying();
    hostTransportPlaying.store(hostPlays, std::memory_order_relaxed);

    const bool usable = hostPlays && transport.ppqValid != 0 && std::abs(transport.ppq) <= largestUsablePpq &&
                        tempo >= slowestUsableTempo && tempo <= fastestUsableTempo &&
                        std::isfinite(sampleRate) && sampleRate > 0.0;
    if (usable)
    {
        transport.playing = 1;
        const double blockBeats = blockLength / (sampleRate * 60.0 / transport.bpm);
        bool jumped = !transportWasPlaying || !predictedPpqValid;
        // The tolerance absorbs rounding in the host's position. With 512 samples at 48000 Hz and
        // 120 BPM a block is 0.0213 quarter notes long, so a deviation up to about 0.0029, or 70
        // samples, is no jump.
        if (!jumped)
            jumped = std::abs(transport.ppq - predictedPpq) > blockBeats * 0.02 + 0.0025;
        transport.startedHere = jumped ? 1 : 0;
        predictedPpq = transport.ppq + blockBeats;
        predictedPpqValid = true;
        // A jump while playing leaves the count alone. The sum is made unsigned so that it wraps
        // instead of overflowing.
        if (!transportWasPlaying)
            transportStartCount = static_cast<int>(static_cast<unsigned>(transportStartCount) + 1u);
        transportWasPlaying = true;
    }
    else
    {
        transport.startedHere = transportWasPlaying ? 1 : 0;
        predictedPpqValid = false;
        transportWasPlaying = false;
    }
    transport.startCount = static_cast<std::uint32_t>(transportStartCount);
    return transport;
}

BarGrid computeBarGrid(const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                       const HostTransport& transport) noexcept
{
    BarGrid grid;
    grid.barLength = 4.0;
    if (position.hasValue())
    {
        if (const auto signature = position->getTimeSignature();
            signature.hasValue() && signature->numerator > 0 && signature->denominator > 0)
        {
            // Measured in quarter notes: 6/8 gives 3, 7/8 gives 3.5.
            const double length = signature->numerator * 4.0 / signature->denominator;
            if (std::isfinite(length) && length > 0.0)
                grid.barLength = length;
        }
        if (const auto loop = position->getLoopPoints();
            position->getIsLooping() && loop.hasValue() && std::isfinite(loop->ppqStart) &&
            std::isfinite(loop->ppqEnd) && loop->ppqEnd > loop->ppqStart)
        {
            grid.loopActive = 1;
            grid.loopStart = loop->ppqStart;
            grid.loopEnd = loop->ppqEnd;
        }
    }

    const double ppq = transport.ppq;
    // floor also holds before zero: in 4/4, position 9.5 gives bar start 8 and position -1 gives
    // -4.
    grid.barStart = std::floor(ppq / grid.barLength) * grid.barLength;
    if (position.hasValue())
    {
        // The host's bar start replaces the computed one, which assumes one signature since zero,
        // but only if it lies within the bar length before the position, give or take 0.0025.
        if (const auto lastBar = position->getPpqPositionOfLastBarStart();
            lastBar.hasValue() && std::isfinite(*lastBar) && *lastBar > ppq - grid.barLength - 0.0025 &&
            *lastBar <= ppq + 0.0025)
            grid.barStart = *lastBar;
    }
    return grid;
}

} // namespace velkora
