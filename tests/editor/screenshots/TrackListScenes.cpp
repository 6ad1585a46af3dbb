/*
 * Builds full editor windows around a real processor and brings their track lists into fixed
 * states for screenshots. A scene owns the window and a simulated transport; the factories change
 * the processor's tracks, refresh the editor with tick, and return the scene ready to capture.
 * Loads and duplication finish on the message loop, so the factories wait for them before going
 * on. A failed require throws, which destroys the unfinished scene instead of returning it.
 */
#include "editor/screenshots/TrackListScenes.h"

#include "editor/harness/TestWindows.h"

#include <support/FixtureSynthLoad.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>
#include <support/ScopedQuarantineDirectory.h>

#include <stdexcept>

namespace velkora::editortest
{
namespace
{
// A host transport that plays at 120 BPM from the first sample.
class PlayingHost : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(120.0);
        info.setTimeSignature(juce::AudioPlayHead::TimeSignature{4, 4});
        info.setIsPlaying(true);
        info.setTimeInSamples(frame);
        info.setTimeInSeconds(static_cast<double>(frame) / 44100.0);
        // 120 BPM is two quarter notes a second, so frame 66150 (1.5 s) gives 3.0.
        const double ppq = static_cast<double>(frame) / 44100.0 * 2.0;
        info.setPpqPosition(ppq);
        // Bars are four quarter notes long in 4/4: a position of 5.5 gives a bar start of 4.0.
        info.setPpqPositionOfLastBarStart(std::floor(ppq / 4.0) * 4.0);
        return info;
    }
    std::int64_t frame = 0;
};

void require(bool condition, const char* what)
{
    if (!condition)
        throw std::runtime_error(what);
}

StepMask stepsOf(std::initializer_list<int> steps)
{
    StepMask mask;
    for (int step : steps)
        mask.add(step);
    return mask;
}

class TrackListScene : public ScreenshotScene
{
public:
    explicit TrackListScene(const ProjectSpec& project) : editorWindow(project) {}
    // The host is declared after the window and so is destroyed before it; clearing the play head
    // keeps the processor from holding a pointer to a dead object.
    ~TrackListScene() override { editorWindow.processor().setPlayHead(nullptr); }

    juce::Component& window() override { return editorWindow.editor(); }

    // The host plays for about a second and a half; each block is followed by a refresh, so the playhead
    // leaves its trail.
    void play(double seconds)
    {
        auto& processor = editorWindow.processor();
        processor.setPlayHead(&host);
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        // The cast drops the partial block: 1.5 s gives 129.19, so 129 blocks run and the
        // transport stops at frame 66048.
        for (int block = 0; block < static_cast<int>(seconds * 44100.0 / 512.0); ++block)
        {
            buffer.clear();
            processor.processBlock(buffer, midi);
            // Advanced after the block is processed, so the first block sees frame 0.
            host.frame += 512;
            editorWindow.tick();
        }
    }

    // Declared first, so it is in place before the editor window is built and goes away after it.
    ScopedQuarantineDirectory quarantine;
    EditorWindow editorWindow;
    PlayingHost host;
};
} // namespace

std::unique_ptr<ScreenshotScene> makeRowsMixedScene()
{
    ProjectSpec project;
    project.tracks = {TrackSpec{TrackSpec::Kind::instrument, {0, 4, 8, 12}},
                      TrackSpec{TrackSpec::Kind::instrument, {0, 3, 6, 10, 14}},
                      TrackSpec{TrackSpec::Kind::sample, {0, 2, 4, 8, 12, 16}, writeTestSample("KICK 808 LONG")},
                      TrackSpec{TrackSpec::Kind::sample, {4, 12}}};
    auto scene = std::make_unique<TrackListScene>(project);
    auto& window = scene->editorWindow;
    auto& processor = window.processor();
    window.hostResize(1600, 766);

    require(loadFixtureSynthOnTrack(processor, 1), "Fixture Synth did not load");
    processor.enqueueSampleLoad(3, testSampleFolder().getChildFile("SNARE MISSING.wav").getFullPathName());
    // The wait ends once track 3 stops loading, whatever the outcome; only the 5000 ms timeout
    // throws.
    require(runMessageLoopUntil([&] { return !processor.isTrackSampleLoading(3); }, 5000), "The load hung");

    // The index serves as both track and mode, so tracks 0 to 3 get modes 0 to 3. A false result
    // is accepted for track 0 only.
    for (int track = 0; track < 4; ++track)
        require(processor.setPlaybackMode(track, track) || track == 0, "Playback order refused");
    require(processor.setTrackSoloed(2, true), "Solo refused");
    require(processor.setTrackMuted(3, true), "Mute refused");
    // Track 2 has step 16 enabled, which a 20-step pattern (0 to 19) still contains.
    require(processor.setPatternLength(2, 20), "Pattern length refused");
    require(processor.setTrackVolumeDecibels(1, -6.0f), "Volume refused");
    require(processor.setTrackPan(2, 35), "Pan refused");
    require(processor.setStepParameter(0, StepParameterKind::note, stepsOf({4, 8}), 72), "Override refused");
    window.tick();
    window.editor().selectTrack(1);

    scene->play(1.5);
    runMessageLoopUntilPostedMarkerRuns();
    return scene;
}

std::unique_ptr<ScreenshotScene> makeRowsAfterDuplicateScene()
{
    auto scene = std::make_unique<TrackListScene>(ProjectSpec::withInstrumentTracks(5));
    auto& window = scene->editorWindow;
    window.hostResize(1600, 892);
    window.processor().setStepEnabled(2, 0, true);
    window.processor().setStepEnabled(2, 6, true);
    window.tick();
    // Index 2 is the third track. The request goes through the row's own callback, and the sixth
    // track is then awaited on the message loop.
    window.editor().sessionForTrack(2)->row->onTrackMutation(TrackMutationAction::duplicateTrack);
    require(runMessageLoopUntil([&] { return window.processor().getTrackCount() == 6; },
                                messageLoopEventTimeoutMs),
            "The duplicate did not arrive");
    window.tick();
    runMessageLoopUntilPostedMarkerRuns();
    return scene;
}

} // namespace velkora::editortest
