/*
 * Renders fixed sample-playback scenarios into plain float vectors that can be compared value by
 * value with the same scenarios rendered by another build. renderByName picks one of two paths:
 * renderBusyProject drives whole TrackEngines block by block, and renderVoiceWalk calls a single
 * SampleVoice directly with random operations. Both play synthetic assets from makeAsset. Seeds,
 * rates, block sizes and the order of the random draws all shape the output, so a change to them
 * has to reach both builds being compared.
 */
#include "reference/ReferenceRenders.h"

#include "support/TrackRenderTestAccess.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace velkora::reference
{
namespace
{

constexpr double outputRate = 44100.0;
// No entry of blockSizes may exceed this: the engines are prepared for it and the scratch buffer
// is allocated with it.
constexpr int preparedBlockSize = 512;

// A sample whose frames all differ, so that any misplaced read shows: a decaying mix of two partials,
// the second channel a little detuned.
std::shared_ptr<const SampleAsset> makeAsset(int channels, double sampleRate, int frames, float decayFrames)
{
    auto asset = std::make_shared<SampleAsset>();
    asset->name = "reference";
    asset->sampleRate = sampleRate;
    asset->audio.setSize(channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
        {
            const auto x = static_cast<float>(i);
            // Only the first partial is detuned: channel 0 advances 0.031 radians per frame and
            // channel 1 0.03131, so the channels drift apart and a swap of them shows.
            const float partials = 0.6f * std::sin(0.031f * x * (1.0f + 0.01f * static_cast<float>(c))) +
                                   0.3f * std::sin(0.17f * x);
            // decayFrames sets how much is left at the end: the drum's 19845 frames at 4000 fall
            // to about 0.7 percent, while 96000 frames at 1.0e6 keep about 91 percent, so loops
            // stay loud wherever they lie.
            asset->audio.setSample(c, i, partials * std::exp(-x / decayFrames));
        }
    asset->waveform = std::make_shared<SampleWaveform>();
    return asset;
}

using PatternEdit = std::function<void(TrackStepModel&)>;

// Move-only, as it owns its engine. The routes are kept beside the engine because
// renderBusyProject turns them into modulation itself, anew for each block.
struct BusyTrack
{
    std::unique_ptr<TrackEngine> engine;
    // Which modulation destinations move on this track, and how far.
    std::vector<std::pair<ModulationDestination, float>> routes;
};

// Sets up one engine completely, asset, order, note mode and pattern, before prepareToPlay, so
// that the first rendered block already finds the finished track. Several tracks may share one
// asset, which is const.
BusyTrack makeTrack(std::uint64_t seed, std::shared_ptr<const SampleAsset> asset, std::uint8_t order,
                    std::uint16_t length, std::uint8_t noteMode, const StepMask& steps,
                    const PatternEdit& edit, std::vector<std::pair<ModulationDestination, float>> routes)
{
    BusyTrack track{TrackRenderTestAccess::makeEngine(seed), std::move(routes)};
    track.engine->switchToSampleTrack();
    track.engine->setSampleAsset(std::move(asset), "reference", {});
    TrackRenderTestAccess access(*track.engine);
    access.setOrder(order, length);
    access.setNoteMode(noteMode);
    access.editPattern(edit, steps);
    track.engine->prepareToPlay(outputRate, preparedBlockSize, 2);
    return track;
}

// The steps from offset on, stride apart: everyStep(2, 1) gives 1, 3, 5 and so on. The stride must
// be above zero or the loop does not end.
StepMask everyStep(int stride, int offset = 0)
{
    StepMask mask;
    for (int step = offset; step < stepsPerPattern; step += stride)
        mask.add(step);
    return mask;
}

} // namespace

std::vector<float> renderBusyProject()
{
    // Declared before the tracks so that it is destroyed after them: the engines live and die
    // while JUCE is initialised, also in the command-line tool, whose main does not initialise it.
    const juce::ScopedJuceInitialiser_GUI juceInit;
    using D = ModulationDestination;
    const auto stereoTone = makeAsset(2, 48000.0, 48000 * 3, 60000.0f);
    const auto drum = makeAsset(1, outputRate, 19845, 4000.0f);
    const auto pad = makeAsset(1, 48000.0, 48000 * 2, 1.0e6f);
    const auto stereoLoop = makeAsset(2, outputRate, 44100, 1.0e6f);

    std::vector<BusyTrack> tracks;
    // One-shots with fades and per-step transposes and velocities.
    tracks.push_back(
        makeTrack(1, stereoTone, 0, 32, 0, everyStep(1),
                  [](TrackStepModel& model)
                  {
                      model.setTrackLengthBasisPoints(4000);
                      model.setTrackFade(StepParameterKind::fadeIn, 500);
                      model.setTrackFade(StepParameterKind::fadeOut, 3000);
                      for (int step = 0; step < 32; step += 3)
                      {
                          // Notes stay within 48 to 72: step 0 gives 48, step 3 gives 63, step 6
                          // wraps to 53. The velocities go to the step after each, from 40 at step
                          // 1 to 100 at step 31, so the last write still lands inside the 32
                          // steps.
                          model.setStepNote(step, static_cast<std::uint32_t>(48 + (step * 5) % 25));
                          model.setStepVelocity(step + 1, static_cast<std::uint32_t>(40 + step * 2));
                      }
                  },
                  {{D::VELOCITY, -0.4f}, {D::FADEOUT, 0.3f}}));
    // A drum at the output rate (whole-frame reads), reverse order, starts moved by step and by START.
    tracks.push_back(makeTrack(2, drum, 1, 32, 0, everyStep(2),
                               [](TrackStepModel& model)
                               {
                                   model.setStepStartMillionths(4, 125000);
                                   model.setStepStartMillionths(10, 333333);
                                   model.setStepNote(12, 67);
                                   model.setTrackCutHz(StepToneKind::highCut, 6000);
                               },
                               {{D::START, 0.05f}, {D::HIGHCUT, -0.5f}}));
    // Gated notes, tied, with low-cut steps gliding.
    tracks.push_back(makeTrack(3, pad, 0, 32, 1, everyStep(3),
                               [](TrackStepModel& model)
                               {
                                   model.setTrackSamplePlaybackMode(SamplePlaybackMode::gate);
                                   model.setTrackFade(StepParameterKind::fadeIn, 200);
                                   // Every other step of the mask gets its own low cut, from 300
                                   // at step 0 through 540 at step 6 to 1500 at step 30.
                                   for (int step = 0; step < 32; step += 6)
                                       model.setStepCutHz(StepToneKind::lowCut, step,
                                                          300 + static_cast<std::uint32_t>(step) * 40);
                               },
                               {{D::LOWCUT, 0.4f}, {D::VELOCITY, 0.3f}}));
    // Short forward loops that follow transposes and region moves while they sound.
    tracks.push_back(makeTrack(4, stereoLoop, 0, 32, 1, everyStep(4),
                               [](TrackStepModel& model)
                               {
                                   model.setTrackSamplePlaybackMode(SamplePlaybackMode::loopForward);
                                   model.setTrackLengthBasisPoints(200);
                                   model.setTrackStartMillionths(200000);
                                   model.setStepNote(8, 55);
                                   model.setStepNote(16, 71);
                                   model.setStepLengthSync(20, 4);
                               },
                               {{D::NOTE, 0.2f}, {D::START, 0.1f}, {D::FADEIN, 0.2f}}));
    // Ping-pong loops in random order with a synced length, fades and gain moved by modulation.
    tracks.push_back(makeTrack(5, pad, 2, 32, 0, everyStep(2, 1),
                               [](TrackStepModel& model)
                               {
                                   model.setTrackSamplePlaybackMode(SamplePlaybackMode::loopPingPong);
                                   model.setTrackLengthSync(3);
                                   model.setTrackFade(StepParameterKind::fadeIn, 1500);
                                   model.setTrackFade(StepParameterKind::fadeOut, 1500);
                               },
                               {{D::FADEIN, 0.5f}, {D::FADEOUT, -0.5f}, {D::VELOCITY, -0.6f}}));
    // Every mode by step, cut filters by step, start syncs, fixed random order over 24 steps.
    tracks.push_back(makeTrack(6, stereoTone, 3, 24, 0, everyStep(1),
                               [](TrackStepModel& model)
                               {
                                   for (int step = 0; step < 24; ++step)
                                       model.setStepSamplePlaybackMode(
                                           step, static_cast<SamplePlaybackMode>(step % 4));
                                   // Runs over 0, 5, 10, 15 and 20, so the offsets reach step 22
                                   // at most and stay within the 24 steps.
                                   for (int step = 0; step < 24; step += 5)
                                   {
                                       model.setStepCutHz(StepToneKind::lowCut, step, 400);
                                       model.setStepCutHz(StepToneKind::highCut, step + 2, 2000);
                                       model.setStepStartSync(step + 1, 2);
                                   }
                                   model.setTrackLengthBasisPoints(1500);
                               },
                               {{D::NOTE, -0.3f}, {D::LENGTH, 0.4f}, {D::HIGHCUT, 0.2f}}));

    // One round is 1479 samples, with a single-sample block and odd sizes, so that block borders
    // fall at ever different places in the notes.
    const std::vector<int> blockSizes{512, 37, 256, 1, 480, 129, 64};
    juce::AudioBuffer<float> scratch(2, preparedBlockSize);
    const juce::MidiBuffer noMidi;
    std::vector<float> rendered;
    // 176400 frames, which for six tracks of two channels makes 2116800 floats.
    const auto totalFrames = static_cast<std::int64_t>(outputRate * 4.0);
    rendered.reserve(static_cast<std::size_t>(totalFrames) * tracks.size() * 2);

    std::int64_t frame = 0;
    std::size_t next = 0;
    bool started = false;
    for (int block = 0; frame < totalFrames; ++block)
    {
        // The last block is cut to fit: 119 rounds cover 176001 frames, and the 512 that comes
        // next shrinks to 399.
        const int size = static_cast<int>(std::min<std::int64_t>(blockSizes[next], totalFrames - frame));
        next = (next + 1) % blockSizes.size();
        // The transport stops for a while after two seconds and starts the pattern again.
        const bool playing = frame < static_cast<std::int64_t>(outputRate * 2.0) ||
                             frame >= static_cast<std::int64_t>(outputRate * 2.3);

        BlockSegment segment;
        segment.sampleRate = outputRate;
        segment.bpm = 120.0;
        // Counts on through the pause: at 120 bpm a quarter note is 22050 frames, so the transport
        // restarts near 4.6 quarters, not at zero.
        segment.ppq = static_cast<double>(frame) * segment.bpm / (60.0 * outputRate);
        segment.numSamples = size;
        segment.ppqValid = 1;
        segment.playing = playing ? 1 : 0;
        // Set for the first playing block after a stop, and for block 0. The flag started holds
        // the state of the block before, so it has to be updated after this line.
        segment.startedHere = playing && !started ? 1 : 0;
        started = playing;

        for (std::size_t t = 0; t < tracks.size(); ++t)
        {
            ModulationAccumulator modulation;
            // Moves between 0 and 1 with the block's index, not with time, and each track is one
            // radian ahead of the one before. Other block sizes would therefore change the
            // modulation as well.
            const float source =
                0.5f + 0.5f * std::sin(0.07f * static_cast<float>(block) + static_cast<float>(t));
            for (const auto& [destination, amount] : tracks[t].routes)
                accumulateDestinationModulation(destination, amount, source, modulation);

            // Changes the length within the memory already allocated and clears nothing, so
            // samples of an earlier render may still be in the buffer.
            scratch.setSize(2, size, false, false, true);
            tracks[t].engine->renderBlock(scratch, noMidi, segment, {}, 10000, modulation, {});
            // Channels follow one another and are not interleaved: the first block puts track 0's
            // left at 0 to 511, its right at 512 to 1023, and track 1 starts at 1024.
            for (int c = 0; c < 2; ++c)
                rendered.insert(rendered.end(), scratch.getReadPointer(c), scratch.getReadPointer(c) + size);
        }
        frame += size;
    }
    return rendered;
}

// One generator feeds every choice, so an added or removed draw changes the rest of the walk. C++
// leaves the order of draws among one call's arguments open, so the same seed may give another
// walk under another compiler.
std::vector<float> renderVoiceWalk(int seed)
{
    juce::Random random(seed);
    // The vector owns the assets for the whole walk; pick hands out raw pointers into it. The last
    // one has just three frames, to reach regions shorter than any ramp.
    const std::vector<std::shared_ptr<const SampleAsset>> assets{
        makeAsset(1, 48000.0, 9000, 3000.0f), makeAsset(2, outputRate, 5000, 1.0e6f),
        makeAsset(2, 96000.0, 20000, 8000.0f), makeAsset(1, outputRate, 3, 1.0e6f)};
    const auto pick = [&]
    { return assets[static_cast<std::size_t>(random.nextInt(static_cast<int>(assets.size())))].get(); };
    // Exactly zero one time in five, a value nextFloat would hardly ever give, so that the
    // branches for a zero fade are taken often.
    const auto percent = [&] { return random.nextInt(5) == 0 ? 0.0f : random.nextFloat() * 100.0f; };
    const auto mode = [&] { return static_cast<SamplePlaybackMode>(random.nextInt(4)); };
    const auto seconds = [&] { return random.nextInt(3) == 0 ? random.nextDouble() * 0.2 : -1.0; };

    std::vector<float> rendered;
    SampleVoice voice;
    const SampleAsset* playing = pick();
    // The voice is kept from one rate to the next, so prepare also meets a voice that may be
    // sounding. At 50 Hz one output sample spans 1920 frames of the 96 kHz asset, which is far
    // more than a short loop holds.
    for (const double rate : {44100.0, 48000.0, 22050.0, 50.0})
    {
        voice.prepare(rate);
        for (int op = 0; op < 1500; ++op)
        {
            // Five of the ten outcomes change the voice, the other five render, so changes often
            // pile up between two renders.
            switch (random.nextInt(10))
            {
            case 0:
                playing = pick();
                voice.start(playing, percent(), random.nextFloat() * 100.0f, random.nextInt(37) - 18,
                            random.nextFloat(), mode(), seconds(), random.nextDouble() * 2.0, seconds(),
                            percent(), percent());
                break;
            case 1:
                voice.retarget(playing, percent(), random.nextFloat() * 100.0f, mode(), seconds(),
                               random.nextDouble() * 3.0, random.nextDouble(),
                               {random.nextInt(25) - 12, random.nextBool()}, seconds());
                break;
            case 2:
                voice.setGain(random.nextFloat());
                break;
            case 3:
                voice.setFades(percent(), percent());
                break;
            case 4:
                // A release comes in a third of these cases and a reset in a ninth; the rest do
                // nothing, which lets notes sound long enough to be changed.
                if (random.nextInt(3) == 0)
                    voice.release();
                else if (random.nextInt(6) == 0)
                    voice.resetPlayback();
                break;
            default:
            {
                const int channels = random.nextInt(8) == 0 ? 1 + random.nextInt(3) : 2;
                // A fresh, cleared buffer each time, since render adds to what is there. The
                // largest start and length, 199 and 500, end at 699 and fit into 700.
                juce::AudioBuffer<float> buffer(channels, 700);
                buffer.clear();
                const int start = random.nextInt(200);
                const int length = 1 + random.nextInt(500);
                int gateEnd = SampleVoice::noGateEnd;
                // The gate end may fall on the start, inside the range or up to 599 samples past
                // its end, which covers a gate already closed, one closing during the render and
                // one whose ramp is only partly reached.
                if (random.nextInt(4) == 0)
                    gateEnd = start + random.nextInt(length + 600);
                // One render in twelve goes without an asset, and one gets a random asset in place
                // of the started one. The swap lasts for that call alone, as playing is not
                // changed.
                const int which = random.nextInt(12);
                if (which == 0)
                    voice.renderRelease(buffer, start, length);
                else
                    voice.render(which == 1 ? pick() : playing, buffer, start, length, gateEnd);
                // The rendered range and a few samples either side, which must stay untouched.
                const int from = std::max(start - 4, 0);
                // Clamped to the buffer: start 2 and length 10 record samples 0 to 15, and start
                // 199 with length 500 stops at 700 rather than 703.
                const int to = std::min(start + length + 4, 700);
                for (int c = 0; c < channels; ++c)
                    rendered.insert(rendered.end(), buffer.getReadPointer(c) + from,
                                    buffer.getReadPointer(c) + to);
                break;
            }
            }
        }
    }
    return rendered;
}

std::vector<float> renderByName(const std::string& name)
{
    if (name == "busy-project")
        return renderBusyProject();
    const std::string walk = "voice-walk-";
    // Matches the prefix only at the start of the name, so "voice-walk-7" runs seed 7. A number
    // that fits an int has to follow the prefix, as std::stoi throws otherwise.
    if (name.rfind(walk, 0) == 0)
        return renderVoiceWalk(std::stoi(name.substr(walk.size())));
    return {};
}

} // namespace velkora::reference
