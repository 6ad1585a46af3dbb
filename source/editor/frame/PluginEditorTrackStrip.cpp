// One track row brought in line with the model: read everything, compare with what the row last showed,
// push only what changed, so a steady row neither repaints nor rebuilds its tooltips.
#include "editor/frame/PluginEditor.h"
#include "editor/tracklist/TrackStripReading.h"

#include <algorithm>

namespace velkora
{

bool PluginEditor::isLatencyChangeWaiting() const
{
    // The processor takes each child's latency when it recomputes, and holds back telling the host while
    // the transport plays: until then the largest child latency is not the one applied.
    int largest = 0;
    for (const auto& runtime : pluginProcessor.snapshotTrackRuntimes())
        if (runtime != nullptr)
            largest = std::max(largest, runtime->ownLatencySamples.load());
    return largest != pluginProcessor.getAppliedLatencySamples();
}

void PluginEditor::refreshTrackStrip(int track)
{
    refreshTrackStrip(track, isLatencyChangeWaiting());
}

void PluginEditor::refreshTrackStrip(int track, bool latencyChangeWaiting)
{
    auto* session = sessionForTrack(track);
    if (tearingDown || session == nullptr || session->row == nullptr)
        return;
    auto& row = *session->row;
    auto& cache = session->display;
    auto& model = pluginProcessor;

    // The engine takes note of a changed child before anything about it is read.
    model.refreshTrackChild(track);

    TrackStripReading reading;
    reading.playheadStep = model.getAudibleStep(track);
    reading.lockEditStep = model.getLockEditStep(track);
    reading.lockedSteps = model.getParameterLockedSteps(track);
    reading.overrideSteps = model.getStepsWithOverrides(track);
    reading.playbackMode = static_cast<std::uint8_t>(model.getPlaybackMode(track));
    reading.modulation = model.computeTrackModulation(track);
    reading.volume = model.getTrackVolumeDecibels(track);
    reading.pan = model.getTrackPan(track);
    const auto mix = computeTrackMixDisplay(reading.volume, reading.pan, reading.modulation);
    reading.effectiveVolume = mix.effectiveVolume;
    reading.effectivePan = mix.effectivePan;
    reading.childSerial = model.getTrackChildToken(track);

    if (trackStripReadingDiffers(cache, reading, session->editorSession.openedChildSerial))
    {
        storeTrackStripReading(cache, reading);
        // A window still showing the child that was replaced goes first.
        if (reading.childSerial != session->editorSession.openedChildSerial)
        {
            hostedEditors.close(session->editorSession, true);
            session->editorSession.openedChildSerial = reading.childSerial;
        }
        row.setPlayheadAndSynthFocus(reading.playheadStep, reading.lockEditStep, reading.lockedSteps);
        row.setPlaybackMode(static_cast<PlaybackMode>(reading.playbackMode));
        row.setMixValues(reading.volume, reading.effectiveVolume, reading.pan, reading.effectivePan,
                         reading.modulation);
        const bool selected = track == selectedTrack;
        row.setSelectionState(selected, selected ? getFocusStep() : -1, reading.overrideSteps,
                              selected ? stepSelection.mask : StepMask{});
    }

    const int patternLength = model.getPatternLength(track);
    const int shownLength = effectivePatternLength(patternLength, reading.modulation);
    if (shownLength != cache.effectiveTrackLength || patternLength != cache.trackLength)
    {
        cache.effectiveTrackLength = shownLength;
        cache.trackLength = patternLength;
        row.setPatternLength(shownLength, patternLength);
    }

    const bool sampleTrack = model.isSampleTrack(track);
    if (sampleTrack != row.isSampleTrack())
    {
        row.setSampleTrack(sampleTrack); // also clears the shown source name
        cache.sourceText = {};
    }

    PluginProcessor::SampleFolderBrowseState folder;
    if (sampleTrack)
        folder = model.getSampleFolderBrowseState(track);
    row.setSourceFolderState(folder.hasSample, folder.canStep && !folder.busy);

    TrackSourceFacts facts;
    facts.sampleTrack = sampleTrack;
    if (sampleTrack)
    {
        facts.sampleLoading = model.isTrackSampleLoading(track);
        facts.sampleLoadMessage = model.getTrackSampleLoadMessage(track);
        facts.sampleName = model.getSampleName(track);
    }
    else
    {
        facts.childLoaded = model.hasTrackChild(track);
        facts.childName = model.getTrackChildName(track);
        facts.statusText = model.getTrackStatusText(track);
    }
    const auto text = trackSourceText(facts);
    if (text != cache.sourceText)
    {
        cache.sourceText = text;
        row.setSourceName(text);
    }
    showTrackSourceProblem(track, *session);

    row.setInstrumentLoaded(model.hasTrackChild(track));
    row.setLatencyNotice(latencyChangeWaiting);
    row.setSoloMute(model.isTrackSoloed(track), model.isTrackMuted(track));
    row.setEnabledSteps(model.getEnabledSteps(track));
}

} // namespace velkora
