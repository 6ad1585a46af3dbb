// One track row brought in line with the model: read everything, compare with what the row last showed,
// push only what changed, so a steady row neither repaints nor rebuilds its tooltips.
#include "editor/frame/PluginEditor.h"
#include "editor/frame/TrackStripReading.h"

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
    auto& processor = pluginProcessor;

    // The engine takes note of a changed child before anything about it is read.
    processor.refreshTrackChild(track);

    TrackStripReading reading;
    reading.playheadStep = processor.getAudibleStep(track);
    reading.lockEditStep = processor.getLockEditStep(track);
    reading.lockedSteps = processor.getParameterLockedSteps(track);
    reading.overrideSteps = processor.getStepsWithOverrides(track);
    reading.playbackMode = static_cast<std::uint8_t>(processor.getPlaybackMode(track));
    reading.modulation = processor.computeTrackModulation(track);
    reading.volume = processor.getTrackVolumeDecibels(track);
    reading.pan = processor.getTrackPan(track);
    const auto mix = computeTrackMixDisplay(reading.volume, reading.pan, reading.modulation);
    reading.effectiveVolume = mix.effectiveVolume;
    reading.effectivePan = mix.effectivePan;
    reading.childSerial = processor.getTrackChildToken(track);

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

    const int patternLength = processor.getPatternLength(track);
    const int shownLength = effectivePatternLength(patternLength, reading.modulation);
    if (shownLength != cache.effectiveTrackLength || patternLength != cache.trackLength)
    {
        cache.effectiveTrackLength = shownLength;
        cache.trackLength = patternLength;
        row.setPatternLength(shownLength, patternLength);
    }

    const bool sampleTrack = processor.isSampleTrack(track);
    if (sampleTrack != row.isSampleTrack())
    {
        row.setSampleTrack(sampleTrack); // also clears the shown source name
        cache.sourceText = {};
    }

    PluginProcessor::SampleFolderBrowseState folder;
    if (sampleTrack)
        folder = processor.getSampleFolderBrowseState(track);
    row.setSourceFolderState(folder.hasSample, folder.canStep && !folder.busy);

    TrackSourceFacts facts;
    facts.sampleTrack = sampleTrack;
    if (sampleTrack)
    {
        facts.sampleLoading = processor.isTrackSampleLoading(track);
        facts.sampleLoadMessage = processor.getTrackSampleLoadMessage(track);
        facts.sampleName = processor.getSampleName(track);
    }
    else
    {
        facts.childLoaded = processor.hasTrackChild(track);
        facts.childName = processor.getTrackChildName(track);
        facts.statusText = processor.getTrackStatusText(track);
    }
    const auto text = trackSourceText(facts);
    if (text != cache.sourceText)
    {
        cache.sourceText = text;
        row.setSourceName(text);
    }
    showTrackSourceProblem(track, *session);

    row.setInstrumentLoaded(processor.hasTrackChild(track));
    row.setLatencyNotice(latencyChangeWaiting);
    row.setSoloMute(processor.isTrackSoloed(track), processor.isTrackMuted(track));
    row.setEnabledSteps(processor.getEnabledSteps(track));
}

} // namespace velkora
