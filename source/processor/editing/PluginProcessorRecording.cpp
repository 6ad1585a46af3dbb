/*
 * Arms one track for recording and reports on what was recorded. The armed track is held as a
 * runtime id beside the mode, not as an index, so getRecordingTrack searches the current list for
 * its position. The remaining calls take an index, look up its runtime and ask that engine, giving
 * 0 or an empty result when there is none.
 */
#include "processor/frame/PluginProcessor.h"

#include "engine/track/TrackEngine.h"

namespace velkora
{

void PluginProcessor::setRecordingTrack(RecordMode mode, int track)
{
    const auto runtimes = snapshotTrackRuntimes();
    std::uint64_t armed = 0;
    if (mode != RecordMode::off && track >= 0 && static_cast<std::size_t>(track) < runtimes.size())
        armed = runtimes[static_cast<std::size_t>(track)]->runtimeId;
    // Zero means no track. With three tracks, index 5 leaves it 0, so the mode is stored as off
    // whatever was asked.
    recordingRuntimeId = armed;
    recordingMode = armed != 0 ? mode : RecordMode::off;
    // Engines not chosen are set to off, which disarms the track armed before.
    for (const auto& runtime : runtimes)
        runtime->engine->setRecordArmed(armed != 0 && runtime->runtimeId == armed ? mode : RecordMode::off);
}

int PluginProcessor::getRecordingTrack() const
{
    if (recordingMode.load() == RecordMode::off)
        return -1;
    const auto armed = recordingRuntimeId.load();
    const std::lock_guard<std::mutex> lock(tracksMutex);
    for (std::size_t index = 0; index < tracks.size(); ++index)
        if (tracks[index]->runtimeId == armed)
            return static_cast<int>(index);
    return -1;
}

int PluginProcessor::readRecordedNotes(int track, RecordedInputRecord* destination, int maxCount)
{
    const auto runtime = getTrackRuntime(track);
    if (runtime == nullptr)
        return 0;
    return runtime->engine->readRecordedEvents(destination, maxCount);
}

PluginProcessor::RecorderRun PluginProcessor::getRecorderRun(int track) const
{
    const auto runtime = getTrackRuntime(track);
    if (runtime == nullptr)
        return {};
    return {runtime->engine->isRecorderRunActive(), runtime->engine->getRecorderRunCount()};
}

} // namespace velkora
