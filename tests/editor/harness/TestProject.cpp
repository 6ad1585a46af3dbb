/*
 * Turns a description of tracks into a prepared processor and writes the WAV files that sample
 * tracks load. Each track's runtime is built and prepared apart from the processor's current list,
 * then all go in through one replacement. Steps are enabled only after that, because they are
 * addressed by index in the installed list. A refused sample, replacement or file write throws, so
 * a test stops at the cause.
 */
#include "editor/harness/TestProject.h"

#include <engine/track/TrackEngine.h>
#include <processor/samples/SampleImport.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <stdexcept>

#include <unistd.h>

namespace velkora::editortest
{
namespace
{
constexpr double projectSampleRate = 44100.0;
constexpr int projectBlockSize = 512;

void loadSample(TrackEngine& engine, const juce::File& file)
{
    auto imported = readSampleFile(file, SampleImportBudget{});
    if (imported.asset == nullptr)
        throw std::runtime_error(("Test sample refused: " + imported.message).toStdString());
    if (!engine.setSampleAsset(imported.asset, file.getFileNameWithoutExtension(), file.getFullPathName()))
        throw std::runtime_error("Test sample not taken by the track");
}
} // namespace

ProjectSpec ProjectSpec::withInstrumentTracks(int count)
{
    ProjectSpec project;
    // assign replaces the one default track of a new ProjectSpec, so a count of 3 gives three
    // tracks, not four, and 0 gives none. The count must not be negative, as the cast would make
    // it huge.
    project.tracks.assign(static_cast<std::size_t>(count), TrackSpec{});
    return project;
}

ProjectSpec ProjectSpec::instrumentThenSampleTrack(const juce::File& sample)
{
    ProjectSpec project;
    project.tracks = {TrackSpec{}, TrackSpec{TrackSpec::Kind::sample, {}, sample}};
    return project;
}

std::unique_ptr<PluginProcessor> makeProcessor(const ProjectSpec& project)
{
    auto processor = std::make_unique<PluginProcessor>();
    processor->prepareToPlay(projectSampleRate, projectBlockSize);

    const auto configuration = processor->copyRenderConfig();
    PluginProcessor::TrackListReplacement replacement;
    replacement.topologyStamp = processor->getTopologyStamp();
    replacement.stateLoadCounter = processor->stateLoadCounter.load();
    // This is the count before the replacement, not the length of the project's list.
    replacement.trackCount = processor->getTrackCount();
    replacement.preparedWith = configuration;
    for (const auto& track : project.tracks)
    {
        auto runtime = processor->createTrackRuntime();
        if (track.kind == TrackSpec::Kind::sample)
        {
            runtime->engine->switchToSampleTrack();
            if (track.sampleFile != juce::File())
                loadSample(*runtime->engine, track.sampleFile);
        }
        processor->prepareTrackRuntime(*runtime, configuration);
        // Every track here is new, so the same runtime goes into both lists.
        replacement.tracks.push_back(runtime);
        replacement.newRuntimes.push_back(runtime);
    }
    if (!processor->replaceTrackList(std::move(replacement)))
        throw std::runtime_error("The test project's tracks were not installed");

    for (int index = 0; index < static_cast<int>(project.tracks.size()); ++index)
        for (const int step : project.tracks[static_cast<std::size_t>(index)].enabledSteps)
            processor->setStepEnabled(index, step, true);
    return processor;
}

juce::File testSampleFolder()
{
    return juce::File::getSpecialLocation(juce::File::tempDirectory)
        .getChildFile("velkora-editor-tests-" + juce::String(static_cast<int>(getpid())));
}

juce::File writeTestSample(const juce::String& name, int frames, double sampleRate)
{
    const auto folder = testSampleFolder();
    folder.createDirectory();
    auto file = folder.getChildFile(name + ".wav");
    // JUCE's file stream appends to an existing file, so an earlier sample of that name has to go
    // first.
    file.deleteFile();

    juce::AudioBuffer<float> audio(1, frames);
    // The sine fades linearly from a peak of 0.5: halfway through 4410 frames, at 2205, it is
    // limited to 0.25.
    for (int frame = 0; frame < frames; ++frame)
        audio.setSample(0, frame,
                        0.5f * std::sin(0.05f * static_cast<float>(frame)) *
                            (1.0f - static_cast<float>(frame) / static_cast<float>(frames)));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(file.createOutputStream().release(), sampleRate, 1, 16, {}, 0));
    if (writer == nullptr || !writer->writeFromAudioSampleBuffer(audio, 0, frames))
        throw std::runtime_error("The test sample could not be written");
    return file;
}

std::size_t historyEntries(PluginProcessor& processor)
{
    processor.flushPendingHistoryCapture();
    return processor.getHistory().census().entryIds.size();
}

} // namespace velkora::editortest
