/*
 * Holds what a note needs between render calls and changes it when the note starts, is edited or
 * ends. A jump in the signal is hidden by keeping the last output frame and letting the render
 * blend away from it over the ramp length, so a voice that is no longer active can still sound.
 * Gain and fade edits glide separately and leave the read position alone. The rate and the ramps
 * are counted in output samples, so prepare resets the playback state.
 */
#include "engine/voice/SampleVoice.h"

#include "engine/voice/SampleRegion.h"

#include <algorithm>
#include <cmath>

namespace velkora
{
namespace
{

float clampPercentToFraction(float percent)
{
    return std::isfinite(percent) ? std::clamp(percent, 0.0f, 100.0f) * 0.01f : 0.0f;
}

bool isPositiveFinite(double value)
{
    return std::isfinite(value) && value > 0.0;
}

} // namespace

double SampleVoice::largestBelow(double value)
{
    // regionEnd is exclusive, so this is the highest position a forward read may be clamped to.
    return std::nextafter(value, -std::numeric_limits<double>::infinity());
}

bool SampleVoice::hasPlayableAudio(const SampleAsset* asset)
{
    return asset != nullptr && asset->getNumFrames() > 0 && asset->getNumChannels() > 0 &&
           isPositiveFinite(asset->sampleRate);
}

SamplePlaybackMode SampleVoice::validMode(SamplePlaybackMode requested)
{
    // An enum can carry a number without an enumerator; above 3 it plays as a one-shot.
    return static_cast<std::uint8_t>(requested) <= 3 ? requested : SamplePlaybackMode::oneShot;
}

void SampleVoice::prepare(double sampleRate)
{
    outputSampleRate = isPositiveFinite(sampleRate) ? sampleRate : 44100.0;
    // 22050 Hz gives 220.5, hence 221 samples. The limit is tested before the cast because an
    // out-of-range double to int conversion is undefined.
    const double samples = std::ceil(outputSampleRate * 0.01);
    ramp = samples >= static_cast<double>(std::numeric_limits<std::int32_t>::max())
               ? std::numeric_limits<std::int32_t>::max()
               : std::max(1, static_cast<int>(samples));
    resetPlayback();
}

void SampleVoice::resetPlayback()
{
    gain = gainTarget = 1.0f;
    gainStep = 0.0f;
    gainRampRemaining = 0;
    rate = 1.0;
    position = regionStart = regionEnd = loopPhase = 0.0;
    samplesPlayed = 0;
    syncLengthSeconds = syncLengthBeats = 0.0;
    mode = SamplePlaybackMode::oneShot;
    loopCrossfadeFrame = {};
    loopCrossfadeRemaining = loopCrossfadeLength = 0;
    fadeIn = fadeOut = fadeJump = 0.0f;
    fadeJumpRemaining = 0;
    lastOutput = {};
    releaseFrame = {};
    releaseRemaining = releaseLength = 0;
    active = false;
}

void SampleVoice::startRamp()
{
    // lastOutput already contains any ramp still running, so a second event in mid-ramp continues
    // from the level heard.
    releaseFrame = lastOutput;
    releaseRemaining = releaseLength = ramp;
}

void SampleVoice::updateLoopCrossfadeLength()
{
    // A quarter of the loop at most, so that short loops are not smeared across their whole length.
    loopCrossfadeLength = 0;
    if (mode == SamplePlaybackMode::loopForward)
    {
        // Dividing by the rate turns source frames into output samples: 1000 frames at rate 2 last
        // 500 samples, so the crossfade takes 125.
        const double quarter = std::floor((regionEnd - regionStart) / rate * 0.25);
        loopCrossfadeLength = static_cast<int>(std::clamp(quarter, 0.0, static_cast<double>(ramp)));
    }
}

void SampleVoice::start(const SampleAsset* asset, float startPercent, float lengthPercent, int semitones,
                        float newGain, SamplePlaybackMode newMode, double newSyncLengthSeconds,
                        double newSyncLengthBeats, double startSyncSeconds, float fadeInPercent,
                        float fadeOutPercent)
{
    mode = validMode(newMode);
    loopPhase = 0.0;
    samplesPlayed = 0;
    syncLengthSeconds = isPositiveFinite(newSyncLengthSeconds) ? newSyncLengthSeconds : 0.0;
    syncLengthBeats =
        (syncLengthSeconds > 0.0 && isPositiveFinite(newSyncLengthBeats)) ? newSyncLengthBeats : 0.0;
    loopCrossfadeRemaining = loopCrossfadeLength = 0;
    startRamp(); // crossfades from whatever sounded last

    if (!hasPlayableAudio(asset) || !std::isfinite(newGain))
    {
        // The ramp begun above still plays, so a start without usable audio fades out the previous
        // note.
        active = false;
        return;
    }

    const int frames = asset->getNumFrames();
    auto region = computeSampleRegion(frames, semitones, startPercent, lengthPercent);
    applySyncedSampleStart(region, frames, asset->sampleRate, startSyncSeconds, lengthPercent);
    applySyncedSampleLength(region, frames, asset->sampleRate * region.playbackRatio, syncLengthSeconds,
                            mode == SamplePlaybackMode::loopPingPong);

    position = regionStart = region.startFrame;
    regionEnd = region.endFrame;
    // Source frames per output sample: 44100 Hz material on a 48000 Hz output, 12 semitones up,
    // gives 0.91875 x 2 = 1.8375.
    rate = asset->sampleRate / outputSampleRate * region.playbackRatio;

    gain = gainTarget = std::clamp(newGain, 0.0f, 1.0f);
    gainStep = 0.0f;
    gainRampRemaining = 0;
    fadeIn = clampPercentToFraction(fadeInPercent);
    fadeOut = clampPercentToFraction(fadeOutPercent);
    fadeJump = 0.0f;
    fadeJumpRemaining = 0;

    // A start at 100 % leaves an empty region, and the voice stays inactive.
    active = isPositiveFinite(rate) && regionEnd > regionStart;
    if (active)
        updateLoopCrossfadeLength();
}

void SampleVoice::retarget(const SampleAsset* asset, float startPercent, float lengthPercent,
                           SamplePlaybackMode newMode, double newSyncLengthSeconds, double elapsedSeconds,
                           double newSyncLengthBeats, Transpose transpose, double startSyncSeconds)
{
    if (!active || !hasPlayableAudio(asset))
        return;

    newMode = validMode(newMode);
    const bool looping = isLooping(newMode);
    const bool pingPong = newMode == SamplePlaybackMode::loopPingPong;
    const int frames = asset->getNumFrames();

    auto region =
        computeSampleRegion(frames, transpose.present ? transpose.semitones : 0, startPercent, lengthPercent);
    applySyncedSampleStart(region, frames, asset->sampleRate, startSyncSeconds, lengthPercent);

    // Without a transpose, or outside the loop modes, the running rate is kept and the region's
    // ratio goes unused.
    const double newRate =
        (looping && transpose.present) ? asset->sampleRate / outputSampleRate * region.playbackRatio : rate;
    if (!isPositiveFinite(newRate))
        return;
    const bool rateChanged = newRate != rate;

    const double sync = isPositiveFinite(newSyncLengthSeconds) ? newSyncLengthSeconds : 0.0;
    const double beats = (sync > 0.0 && isPositiveFinite(newSyncLengthBeats)) ? newSyncLengthBeats : 0.0;

    double newEnd = region.endFrame;
    // Based on the rate really in use, which for a one-shot can differ from the ratio just
    // computed.
    const double framesPerSecond = outputSampleRate * newRate;
    if (sync > 0.0 && isPositiveFinite(framesPerSecond))
        newEnd = std::min(framesPerSecond * sync + region.startFrame + (pingPong ? 1.0 : 0.0),
                          static_cast<double>(frames));

    // Unchanged settings must return here; going on would re-align the position or restart ramps
    // for nothing.
    if (region.startFrame == regionStart && newEnd == regionEnd && newMode == mode && newRate == rate &&
        sync == syncLengthSeconds && beats == syncLengthBeats)
        return;

    if (region.startFrame >= newEnd)
    {
        release();
        return;
    }

    // Ping-pong phase runs from 0 to twice the span, and above the span the read moves backwards.
    // With 5 frames the span is 4, and phase 5 reads frame 3 on the way down. This needs the old
    // region, so it comes before the fields are overwritten.
    const bool descending =
        mode == SamplePlaybackMode::loopPingPong && loopPhase > std::max(regionEnd - regionStart - 1.0, 0.0);
    const bool regionChanged = region.startFrame != regionStart || newEnd != regionEnd ||
                               sync != syncLengthSeconds || beats != syncLengthBeats;
    const bool wasOneShotOrGate = mode == SamplePlaybackMode::oneShot || mode == SamplePlaybackMode::gate;
    // The end fade of a one-shot or gated note covers releaseLength x rate frames. If the end
    // moves while the read is that close to the old or new end, the level jumps although the
    // position does not, so a ramp is needed.
    const bool shortened =
        wasOneShotOrGate && newEnd != regionEnd &&
        static_cast<double>(std::max(releaseLength, 1)) * rate > std::min(newEnd, regionEnd) - position;
    const bool modeChanged = newMode != mode;
    const double previousPosition = position;

    regionStart = region.startFrame;
    regionEnd = newEnd;
    rate = newRate;
    syncLengthSeconds = sync;
    syncLengthBeats = beats;
    mode = newMode;

    const double span = std::max(regionEnd - regionStart - 1.0, 0.0);
    // Ping-pong turns on the last whole frame; the other modes may read up to just below the
    // exclusive end.
    const double limit = pingPong ? regionStart + span : largestBelow(regionEnd);
    position = std::clamp(position, regionStart, limit);
    loopPhase = position - regionStart;
    if (pingPong && descending)
        loopPhase = 2.0 * span - loopPhase;

    if (looping && (regionChanged || rateChanged))
    {
        // Re-align the loop to how long the note has played, so that an edit lands where an
        // unedited loop would be now.
        double played = static_cast<double>(samplesPlayed) * rate;
        if (sync > 0.0 && std::isfinite(elapsedSeconds) && elapsedSeconds >= 0.0)
            played = rate * elapsedSeconds * outputSampleRate;
        // A ping-pong cycle passes the span twice: with a span of 4 and 13 frames played, the
        // phase is 5 and the read lands on frame 3.
        const double cycle = pingPong ? 2.0 * span : regionEnd - regionStart;
        double u = (cycle > 0.0 && std::isfinite(played)) ? std::fmod(played, cycle) : 0.0;
        // Rounding can leave the remainder a hair above 0 or below a full cycle. Both mean the
        // loop's start, so they snap to 0.
        const double tolerance =
            std::min(std::max(std::abs(played), cycle) * std::ldexp(1.0, -48), cycle * 1e-9);
        if (u <= tolerance || cycle - u <= tolerance)
            u = 0.0;
        // The phase is stored before folding, because it also carries the direction.
        loopPhase = u;
        if (pingPong && u > span)
            u = 2.0 * span - u;
        if (regionStart + u >= regionStart)
            position = std::min(limit, regionStart + u);
    }

    // A running loop crossfade is dropped below, so it too needs a ramp to cover the cut.
    if (position != previousPosition || modeChanged || shortened || loopCrossfadeRemaining > 0)
        startRamp();

    loopCrossfadeRemaining = 0;
    // Has to follow the new region, rate and mode, which it reads.
    updateLoopCrossfadeLength();
}

void SampleVoice::setGain(float newGain)
{
    if (!active || !std::isfinite(newGain))
        return;
    const float target = std::clamp(newGain, 0.0f, 1.0f);
    // Compared with the target, not the current gain, so repeating a value does not restart a
    // glide.
    if (target == gainTarget)
        return;
    gainTarget = target;
    gainRampRemaining = ramp;
    // Starts from the gain reached so far, which lets a new target take over in mid-glide.
    gainStep = (target - gain) / static_cast<float>(ramp);
}

void SampleVoice::setFades(float fadeInPercent, float fadeOutPercent)
{
    if (!active || !std::isfinite(fadeInPercent) || !std::isfinite(fadeOutPercent))
        return;
    const float newIn = clampPercentToFraction(fadeInPercent);
    const float newOut = clampPercentToFraction(fadeOutPercent);
    if (newIn == fadeIn && newOut == fadeOut)
        return;
    // Taken before the fades change, and including any glide still running, so that edits in quick
    // succession stay continuous.
    const float current = smoothedFadeEnvelope();
    fadeIn = newIn;
    fadeOut = newOut;
    // An offset that shrinks to 0 over the ramp: with 0.8 now and 0.5 from the new fades, it
    // begins at 0.3.
    fadeJump = current - fadeEnvelope(newIn, newOut);
    fadeJumpRemaining = ramp;
}

void SampleVoice::release()
{
    if (!active)
        return;
    active = false;
    // After silence there is nothing to fade, so isSounding turns false at once.
    if (lastOutput[0] == 0.0f && lastOutput[1] == 0.0f)
    {
        releaseFrame = {};
        releaseRemaining = releaseLength = 0;
        return;
    }
    startRamp();
}

} // namespace velkora
