#pragma once

#include "engine/steps/StepTypes.h"
#include "engine/voice/SampleAsset.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <limits>

namespace velkora
{

// The monophonic voice of a sample track. It reads at most two source channels with linear
// interpolation and adds into the output. Every discontinuity (start, release, re-target, gain or fade
// change, loop wrap, end of a gated note) is covered by a ramp of 10 ms. Audio thread only: it
// allocates nothing and takes no lock.
//
// A render works in runs: between the samples where something changes (a ramp or crossfade ending, a
// fade zone starting or ending, a loop wrap, the region end, a gate ramp) every per-sample factor is
// either constant or a plain formula of the read position, so the inner loops only do the arithmetic.
class SampleVoice
{
public:
    // The transpose a re-target may carry: looping notes follow it, one-shot and gated notes keep
    // the pitch they started with.
    struct Transpose
    {
        int semitones = 0;
        bool present = false;
    };

    // gateEndSample of a note that has no gate end in the block.
    static constexpr int noGateEnd = std::numeric_limits<std::int32_t>::max();

    SampleVoice() { prepare(44100.0); }

    // A rate that is not finite or not above 0 counts as 44100; the voice falls silent at once.
    void prepare(double sampleRate);
    void resetPlayback();

    // ceil(10 ms) of output samples, at least 1.
    int rampLength() const { return ramp; }

    void start(const SampleAsset* asset, float startPercent, float lengthPercent, int semitones, float gain,
               SamplePlaybackMode mode, double syncLengthSeconds, double syncLengthBeats,
               double startSyncSeconds, float fadeInPercent, float fadeOutPercent);

    // Follows the current settings of the sounding step without restarting it.
    void retarget(const SampleAsset* asset, float startPercent, float lengthPercent, SamplePlaybackMode mode,
                  double syncLengthSeconds, double elapsedSeconds, double syncLengthBeats,
                  Transpose transpose, double startSyncSeconds);

    void setGain(float gain);
    void setFades(float fadeInPercent, float fadeOutPercent);
    void release();

    // Adds samples [startSample, startSample + numSamples) into the buffer. At gateEndSample a gated
    // note has faded out completely and the voice is reset; the rest of the range is left untouched.
    void render(const SampleAsset* asset, juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                int gateEndSample);

    // Plays only what remains of a release ramp, for a track that has no sample to render.
    void renderRelease(juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
    {
        render(nullptr, buffer, startSample, numSamples, noGateEnd);
    }

    bool isActive() const { return active; }
    // Reading sample data or still playing out a ramp.
    bool isSounding() const { return active || releaseRemaining > 0; }
    SamplePlaybackMode getMode() const { return mode; }
    double getOutputSampleRate() const { return outputSampleRate; }
    double getPosition() const { return position; }
    double getRegionStart() const { return regionStart; }
    double getRegionEnd() const { return regionEnd; }
    double getRate() const { return rate; }
    float getGain() const { return gain; }
    int getLoopCrossfadeLength() const { return loopCrossfadeLength; }

private:
    static SamplePlaybackMode validMode(SamplePlaybackMode requested);
    static bool hasPlayableAudio(const SampleAsset* asset);
    static double largestBelow(double value);
    static bool isLooping(SamplePlaybackMode m)
    {
        return m == SamplePlaybackMode::loopForward || m == SamplePlaybackMode::loopPingPong;
    }

    // How the read position moves: once through the region, or round a loop.
    enum class Travel : std::uint8_t
    {
        once,
        loopForward,
        loopPingPong
    };
    // What a run of samples evaluates per sample besides the read: the fade and end envelopes when
    // shaped (else the level is the gain), and the ramps that follow an event when it has ramps.
    struct RunShape
    {
        bool shaped = false;
        bool ramps = false;
    };
    struct RunContext;

    void startRamp();
    void updateLoopCrossfadeLength();
    float fadeEnvelope(float in, float out) const;
    float smoothedFadeEnvelope() const;

    // The read positions a run stays within: it stops before a sample read outside [below, above).
    struct RunWindow
    {
        double below;
        double above;
    };

    int renderRun(const RunContext& context, RunShape shape, RunWindow window, int from, int count);
    template <int sourceChannels, Travel travel, bool shaped, bool ramps>
    int renderRunOf(const RunContext& context, RunWindow window, int from, int count);
    int renderFlatUnitRate(const RunContext& context, double stopAt, int from, int count);
    template <int sourceChannels, bool releasing>
    int renderFlatOnce(const RunContext& context, double stopAt, int from, int count);
    void renderSilentVoice(const RunContext& context, int from, int count);
    // Ends a run of rendered samples: counts them and keeps the last output, unless the voice fell
    // silent. Returns rendered.
    int endRun(int rendered, float last0, float last1) noexcept;

    double outputSampleRate = 44100.0;
    double position = 0.0;
    double regionStart = 0.0;
    double regionEnd = 0.0;
    double rate = 1.0;
    double loopPhase = 0.0;
    std::uint64_t samplesPlayed = 0;
    double syncLengthSeconds = 0.0;
    double syncLengthBeats = 0.0;
    SamplePlaybackMode mode = SamplePlaybackMode::oneShot;
    std::array<float, 2> loopCrossfadeFrame{};
    int loopCrossfadeRemaining = 0;
    int loopCrossfadeLength = 0;
    float gain = 1.0f;
    float gainTarget = 1.0f;
    float gainStep = 0.0f;
    int gainRampRemaining = 0;
    float fadeIn = 0.0f;
    float fadeOut = 0.0f;
    float fadeJump = 0.0f;
    int fadeJumpRemaining = 0;
    std::array<float, 2> lastOutput{};
    std::array<float, 2> releaseFrame{};
    int releaseRemaining = 0;
    int releaseLength = 0;
    bool active = false;
    int ramp = 441;
};

} // namespace velkora
