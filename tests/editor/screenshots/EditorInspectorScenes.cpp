/*
 * Opens a whole editor on a small project, changes it through the processor and the editor's
 * selection calls, and keeps it open for a screenshot. Each factory pairs a project with an
 * action. InspectorEditorScene runs that action between two ticks, then handles the posted
 * messages and ticks once more, so the inspector shows what the editor worked out and not values
 * handed to it.
 */
#include "editor/screenshots/EditorInspectorScenes.h"

#include "editor/harness/ComponentSearch.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <editor/inspector/SampleWaveformDisplay.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>

#include <functional>

namespace velkora::editortest
{
namespace
{
StepMask stepsOf(std::initializer_list<int> steps)
{
    StepMask mask;
    for (const int step : steps)
        mask.add(step);
    return mask;
}

class InspectorEditorScene : public ScreenshotScene
{
public:
    using Action = std::function<void(EditorWindow&)>;

    // The action runs inside the constructor and isn't kept, so its captures need to live only
    // that long. The width is fixed at 1600 while the height stays the editor's own.
    InspectorEditorScene(const ProjectSpec& project, const Action& action) : editorWindow(project)
    {
        editorWindow.hostResize(1600, editorWindow.editor().getHeight());
        editorWindow.tick();
        action(editorWindow);
        editorWindow.tick();
        // Handles the messages the action left in the queue; the tick after it lets the editor
        // pick up what they changed.
        runMessageLoopUntilPostedMarkerRuns();
        editorWindow.tick();
    }

    juce::Component& window() override { return editorWindow.editor(); }

private:
    // Owned by the scene, because window() hands out a reference to the editor inside it.
    EditorWindow editorWindow;
};

std::unique_ptr<ScreenshotScene> scene(const ProjectSpec& project, const InspectorEditorScene::Action& action)
{
    return std::make_unique<InspectorEditorScene>(project, action);
}

// The first track plays a freshly written sample on every fourth step; the second keeps the
// default settings.
ProjectSpec oneSampleTrack()
{
    ProjectSpec project;
    TrackSpec track;
    track.kind = TrackSpec::Kind::sample;
    track.enabledSteps = {0, 4, 8, 12};
    track.sampleFile = writeTestSample("inspector-screenshot", 44100);
    project.tracks = {track, TrackSpec{}};
    return project;
}

// Shared by both sample scenes, so the whole and the zoomed picture differ only in the view. The
// track is selected last, once its values are in place.
void showSampleTrack(EditorWindow& window)
{
    auto& processor = window.processor();
    processor.setTrackLengthPrecise(0, 600000);
    processor.setTrackStart(0, 150000);
    processor.setTrackFade(0, StepParameterKind::fadeIn, 1000);
    processor.setTrackFade(0, StepParameterKind::fadeOut, 2500);
    window.editor().selectTrack(0);
}
} // namespace

std::unique_ptr<ScreenshotScene> makeEditorInspectorInstrumentScene()
{
    return scene(ProjectSpec::withInstrumentTracks(4),
                 [](EditorWindow& window)
                 {
                     auto& processor = window.processor();
                     processor.setTrackNote(0, 67);
                     processor.setTrackVelocity(0, 96);
                     processor.setTrackToneCutoff(0, StepToneKind::highCut, 8000);
                     processor.setPatternLength(0, 24);
                     window.editor().selectTrack(0);
                 });
}

std::unique_ptr<ScreenshotScene> makeEditorInspectorStepOverrideScene()
{
    return scene(ProjectSpec::withInstrumentTracks(2),
                 [](EditorWindow& window)
                 {
                     auto& processor = window.processor();
                     // The mask holds step 5 alone, the same step that is selected below, so the
                     // override and the route to NOTE meet in one view.
                     processor.setStepParameter(0, StepParameterKind::note, stepsOf({5}), 64);
                     processor.addRoute(0, 0, ModulationDestination::NOTE, 1.0f);
                     processor.setModulationSourceValue(0, 0.5f);
                     window.editor().selectSingleStep(0, 5);
                 });
}

std::unique_ptr<ScreenshotScene> makeEditorInspectorMixedScene()
{
    return scene(ProjectSpec::withInstrumentTracks(2),
                 [](EditorWindow& window)
                 {
                     auto& processor = window.processor();
                     // Step 2 gets velocity 40 and step 6 gets 110, while step 10 keeps the
                     // track's own. Only step 6 has a length of its own, so the selection
                     // disagrees on both values.
                     processor.setStepParameter(0, StepParameterKind::velocity, stepsOf({2}), 40);
                     processor.setStepParameter(0, StepParameterKind::velocity, stepsOf({6}), 110);
                     processor.setStepParameter(0, StepParameterKind::length, stepsOf({6}), 5000);
                     auto& editor = window.editor();
                     editor.selectSingleStep(0, 2);
                     editor.toggleStepInSelection(0, 6);
                     editor.toggleStepInSelection(0, 10);
                 });
}

std::unique_ptr<ScreenshotScene> makeEditorInspectorSampleScene()
{
    return scene(oneSampleTrack(), showSampleTrack);
}

std::unique_ptr<ScreenshotScene> makeEditorInspectorSampleZoomedScene()
{
    return scene(oneSampleTrack(),
                 [](EditorWindow& window)
                 {
                     showSampleTrack(window);
                     // The scene's next tick comes only after this action returns, so the editor
                     // is ticked here to take in the selection before the display is looked up and
                     // its centre measured.
                     window.tick();
                     // If the display isn't found, the wheel is skipped and the scene shows the
                     // unzoomed waveform without an error.
                     if (auto* display = findById<SampleWaveformDisplay>(window.editor(), "inspector-sample-waveform"))
                     {
                         SyntheticInput input(window.editor());
                         input.wheel(centreInWindow(*display), 1.5f);
                     }
                 });
}

} // namespace velkora::editortest
