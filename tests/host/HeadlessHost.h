#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace velkora::testhost
{

// A host transport that the renderer advances block by block: tempo, metre, play state and an
// optional loop, reported to the plug-in through the play head interface.
class HostTransport : public juce::AudioPlayHead
{
public:
    double bpm = 120.0;
    int numerator = 4;
    int denominator = 4;
    bool playing = true;
    bool provideTempo = true;
    juce::int64 samplePosition = 0;
    double sampleRate = 48000.0;
    std::optional<juce::AudioPlayHead::LoopPoints> loop; // in quarter notes

    double ppqPosition() const noexcept { return (double) samplePosition / sampleRate * bpm / 60.0; }
    void advance(int numSamples) noexcept;

    juce::Optional<PositionInfo> getPosition() const override;
};

struct LoadedPlugin
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
};

// Loads the first plug-in class of a VST 3 bundle through JUCE's hosting; call on the message thread.
LoadedPlugin loadBundle(const juce::File& bundle, double sampleRate, int blockSize);

// Name, buses and parameters, one line each, in the order the host sees them.
juce::StringArray describePlugin(juce::AudioPluginInstance& plugin);

// Calls processBlock in blocks of `blockSize` for `numSamples` samples, advancing the transport
// while it plays, and returns every output channel: the enabled buses' channels, in bus order.
// `midiAt` may add events for each block (block start sample, block length, buffer to fill).
juce::AudioBuffer<float>
renderBlocks(juce::AudioPluginInstance& plugin, HostTransport& transport, int numSamples, int blockSize,
             const std::function<void(juce::int64, int, juce::MidiBuffer&)>& midiAt = {});

// The plug-in's own state chunk inside the state JUCE's VST 3 hosting keeps (the component's state), and
// back: a chunk as a DAW saves it becomes something the hosted instance can take.
juce::MemoryBlock pluginChunkFromHostState(const juce::MemoryBlock& hostState);
juce::MemoryBlock hostStateFromPluginChunk(const juce::MemoryBlock& pluginChunk);
// A fixture child's own state (its XML) inside the state the hosted instance gives.
std::unique_ptr<juce::XmlElement> fixtureState(juce::AudioPluginInstance& plugin);
// The memo Fixture Synth keeps, read from a state as the hosted instance gives it; empty when unreadable.
juce::String fixtureMemo(const juce::MemoryBlock& hostState);

// The plug-in's own bytes of the instance's saved state, without the private data JUCE's VST 3 wrapper
// appends; and a plug-in chunk handed to the instance through the host's state path.
juce::MemoryBlock savedPluginChunk(juce::AudioPluginInstance& plugin);
// A plug-in chunk without the private data JUCE's VST 3 wrapper appends to it (as the test host saves it).
juce::MemoryBlock withoutPrivateData(juce::MemoryBlock chunk);
void loadPluginChunk(juce::AudioPluginInstance& plugin, const juce::MemoryBlock& chunk);

// Where the fixture children's DC output changes and to what: one step at sample 0 with the first
// value, then one at each sample whose value differs from the one before by more than `tolerance`.
struct DcStep
{
    int sample = 0;
    float value = 0.0f;
};
std::vector<DcStep> findDcSteps(const juce::AudioBuffer<float>& audio, int channel = 0,
                                float tolerance = 1.0e-6f);

// Same channel count, length and samples, bit for bit.
bool sameAudio(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

bool writeWavFile(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);

} // namespace velkora::testhost
