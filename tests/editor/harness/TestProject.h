#pragma once

#include <processor/frame/PluginProcessor.h>

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace velkora::editortest
{

// The project a test builds before it opens the editor: its tracks in order, each an instrument track
// (without a child) or a sample track playing a sample file the test wrote.
struct TrackSpec
{
    enum class Kind
    {
        instrument,
        sample
    };
    Kind kind = Kind::instrument;
    std::vector<int> enabledSteps;
    juce::File sampleFile; // sample tracks only
};

struct ProjectSpec
{
    std::vector<TrackSpec> tracks{TrackSpec{}};

    static ProjectSpec withInstrumentTracks(int count);
    // Track 1 plays an instrument (without a child), track 2 the sample file.
    static ProjectSpec instrumentThenSampleTrack(const juce::File& sample);
};

// A processor prepared at 44100 Hz with 512-sample blocks, holding the project. Throws
// std::runtime_error when the project cannot be installed.
std::unique_ptr<PluginProcessor> makeProcessor(const ProjectSpec& project);

// The process's own folder for the samples tests write; the GUI session removes it at the end.
juce::File testSampleFolder();

// A short mono 16-bit WAV file in the test's temporary folder, for sample tracks.
juce::File writeTestSample(const juce::String& name, int frames = 4410, double sampleRate = 44100.0);

// The undo history's entries, after the pending capture of the last edit is taken.
std::size_t historyEntries(PluginProcessor& processor);

} // namespace velkora::editortest
