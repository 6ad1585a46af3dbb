/*
 * Drives a hosted VST 3 plug-in without a window for tests: it loads a bundle, renders it in
 * blocks against a simulated transport, and inspects or exchanges its state and audio. While a
 * block is processed the plug-in reads its position from the transport, which moves on only once
 * that block is done. State crosses two layers, the XML the host keeps and the Base64 component
 * chunk inside it, and the helpers here convert in both directions. The remaining helpers reduce
 * rendered audio to value changes, compare it or write it to disk.
 */
#include "HeadlessHost.h"

#include <cstring>

namespace velkora::testhost
{

void HostTransport::advance(int numSamples) noexcept
{
    if (!playing)
        return;
    // The wrap is tested only after the whole block is counted, so a block that crosses the loop
    // end is heard as one straight run and the jump shows at the next block's start.
    samplePosition += numSamples;
    if (loop.has_value() && loop->ppqEnd > loop->ppqStart && ppqPosition() >= loop->ppqEnd)
    {
        const auto span = loop->ppqEnd - loop->ppqStart;
        // The remainder keeps the overshoot past the loop end, even when it is longer than the
        // loop. At 48000 Hz and 120 bpm a quarter is 24000 samples: with a loop from 4 to 8,
        // sample 192156 is 156 past the end and wraps to 96156.
        const auto wrapped = loop->ppqStart + std::fmod(ppqPosition() - loop->ppqStart, span);
        samplePosition = (juce::int64) std::llround(wrapped * 60.0 / bpm * sampleRate);
    }
}

juce::Optional<juce::AudioPlayHead::PositionInfo> HostTransport::getPosition() const
{
    PositionInfo info;
    const auto ppq = ppqPosition();
    // Bar length in quarter notes, the unit of the ppq position: 4/4 gives 4, while 3/4 and 6/8
    // both give 3. At ppq 7.5 in 4/4 the last bar started at 4 and the bar count is 1.
    const auto quartersPerBar = numerator * 4.0 / denominator;
    info.setTimeInSamples(samplePosition);
    info.setTimeInSeconds((double) samplePosition / sampleRate);
    // Without a tempo the field stays unset, so a plug-in can be tested against a host that
    // reports none; the ppq position below is still derived from bpm.
    if (provideTempo)
        info.setBpm(bpm);
    info.setTimeSignature(TimeSignature{numerator, denominator});
    info.setPpqPosition(ppq);
    info.setPpqPositionOfLastBarStart(std::floor(ppq / quartersPerBar) * quartersPerBar);
    info.setBarCount((juce::int64) std::floor(ppq / quartersPerBar));
    info.setIsPlaying(playing);
    if (loop.has_value())
    {
        info.setIsLooping(true);
        info.setLoopPoints(*loop);
    }
    return info;
}

LoadedPlugin loadBundle(const juce::File& bundle, double sampleRate, int blockSize)
{
    LoadedPlugin result;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundle.getFullPathName());
    if (types.isEmpty())
    {
        result.error = "No VST 3 plug-in found in " + bundle.getFullPathName();
        return result;
    }
    result.instance = format.createInstanceFromDescription(*types[0], sampleRate, blockSize, result.error);
    // Guarantees that a null instance comes with a message, so callers can print the error
    // whatever the cause.
    if (result.instance == nullptr && result.error.isEmpty())
        result.error = "The plug-in could not be created";
    return result;
}

static juce::String describeBus(const juce::AudioProcessor::Bus& bus)
{
    return bus.getName() + " (" + juce::String(bus.getNumberOfChannels()) + " channels" +
           (bus.isEnabled() ? "" : ", disabled") + ")";
}

juce::StringArray describePlugin(juce::AudioPluginInstance& plugin)
{
    juce::StringArray lines;
    lines.add("Name: " + plugin.getName());
    for (const bool isInput : {true, false})
        for (int i = 0; i < plugin.getBusCount(isInput); ++i)
            lines.add(juce::String(isInput ? "Input bus " : "Output bus ") + juce::String(i) + ": " +
                      describeBus(*plugin.getBus(isInput, i)));
    lines.add(juce::String("MIDI input: ") + (plugin.acceptsMidi() ? "yes" : "no") +
              ", MIDI output: " + (plugin.producesMidi() ? "yes" : "no"));
    const auto& parameters = plugin.getParameters();
    int midiControllerParameters = 0;
    // The index counts the skipped MIDI controller parameters too, so a printed number is the
    // parameter's place in the host's list and may jump.
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = parameters[i];
        // The VST 3 wrapper's MIDI controller stand-ins (2048 of them) are counted, not listed.
        if (parameter->getName(64).startsWith("MIDI CC "))
        {
            ++midiControllerParameters;
            continue;
        }
        juce::String id;
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter))
            id = hosted->getParameterID();
        lines.add("Parameter " + juce::String(i) + ": " + id + " \"" + parameter->getName(64) +
                  "\" = " + parameter->getCurrentValueAsText());
    }
    if (midiControllerParameters > 0)
        lines.add("MIDI controller parameters: " + juce::String(midiControllerParameters));
    return lines;
}

juce::AudioBuffer<float>
renderBlocks(juce::AudioPluginInstance& plugin, HostTransport& transport, int numSamples, int blockSize,
             const std::function<void(juce::int64, int, juce::MidiBuffer&)>& midiAt)
{
    // processBlock works in place, so the buffer needs room for whichever side has more channels;
    // only the output channels are copied out.
    const int channels = juce::jmax(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    const int outputChannels = plugin.getTotalNumOutputChannels();
    // At least one channel is allocated, so a plug-in without outputs yields one silent channel.
    juce::AudioBuffer<float> out(juce::jmax(1, outputChannels), numSamples);
    out.clear();
    juce::AudioBuffer<float> block(juce::jmax(1, channels), blockSize);
    juce::MidiBuffer midi;
    plugin.setPlayHead(&transport);

    juce::int64 rendered = 0;
    while (rendered < numSamples)
    {
        // The last block is cut to what remains: 1000 samples in blocks of 256 run as 256, 256,
        // 256 and 232. The block size must be positive, or the loop would not progress.
        const int n = (int) juce::jmin<juce::int64>(blockSize, numSamples - rendered);
        block.setSize(block.getNumChannels(), n, false, false, true);
        // The buffer still holds the previous block's output, which would otherwise be fed back as
        // input; the MIDI buffer is emptied for the same reason.
        block.clear();
        midi.clear();
        if (midiAt)
            midiAt(rendered, n, midi);
        plugin.processBlock(block, midi);
        for (int ch = 0; ch < outputChannels; ++ch)
            out.copyFrom(ch, (int) rendered, block, ch, 0, n);
        // Advancing after processBlock keeps the reported position at the start of the block being
        // rendered.
        transport.advance(n);
        rendered += n;
    }
    // The transport belongs to the caller and may be gone before the plug-in, so the pointer must
    // not stay behind.
    plugin.setPlayHead(nullptr);
    return out;
}

// Any failure, be it unreadable XML, another root tag or no IComponent child, gives an empty chunk
// rather than an error.
juce::MemoryBlock pluginChunkFromHostState(const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock chunk;
    const auto state = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int) hostState.getSize());
    if (state != nullptr && state->hasTagName("VST3PluginState"))
        if (const auto* component = state->getChildByName("IComponent"))
            chunk.fromBase64Encoding(component->getAllSubText());
    return chunk;
}

std::unique_ptr<juce::XmlElement> fixtureState(juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation(hostState);
    const auto chunk = pluginChunkFromHostState(hostState);
    // Null when the chunk isn't JUCE's binary XML. That format stores its own text length, so
    // private data after it does no harm.
    return juce::AudioProcessor::getXmlFromBinary(chunk.getData(), (int) chunk.getSize());
}

juce::String fixtureMemo(const juce::MemoryBlock& hostState)
{
    const auto chunk = pluginChunkFromHostState(hostState);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(chunk.getData(), (int) chunk.getSize());
    // An unreadable state and a missing memo attribute both give an empty string.
    return xml != nullptr ? xml->getStringAttribute("memo") : juce::String();
}

juce::MemoryBlock hostStateFromPluginChunk(const juce::MemoryBlock& pluginChunk)
{
    juce::XmlElement state("VST3PluginState");
    state.createNewChildElement("IComponent")->addTextElement(pluginChunk.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary(state, hostState);
    return hostState;
}

std::vector<DcStep> findDcSteps(const juce::AudioBuffer<float>& audio, int channel, float tolerance)
{
    std::vector<DcStep> steps;
    if (!juce::isPositiveAndBelow(channel, audio.getNumChannels()))
        return steps;
    const float* samples = audio.getReadPointer(channel);
    // Each sample is compared with the last recorded step, not with its neighbour, so a slow drift
    // is reported once it adds up. With tolerance 0.1, the samples 0, 0.06, 0.12 give steps at 0
    // and 2. Empty audio gives none.
    for (int i = 0; i < audio.getNumSamples(); ++i)
        if (steps.empty() || std::abs(samples[i] - steps.back().value) > tolerance)
            steps.push_back({i, samples[i]});
    return steps;
}

bool writeWavFile(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // JUCE's file output stream appends to an existing file, so the old one has to go first.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), sampleRate, (unsigned) audio.getNumChannels(), 24, {}, 0));
    // On failure the writer has not taken the stream, which is still freed here by its unique_ptr.
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns the stream now
    return writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
}

// The plug-in's own bytes of the bundle's component state: JUCE's VST 3 wrapper appends its private data
// (eight zero bytes, the bypass flag, its size and a marker) after what the plug-in wrote, and strips it on
// reading.
juce::MemoryBlock withoutPrivateData(juce::MemoryBlock chunk)
{
    const juce::String marker = "JUCEPrivateData";
    const auto markerSize = static_cast<std::size_t>(marker.getNumBytesAsUTF8());
    const auto size = chunk.getSize();
    const auto* bytes = static_cast<const char*>(chunk.getData());
    // The length test comes first because the subtraction in the marker test would wrap around on
    // a shorter chunk.
    if (size < markerSize + sizeof(juce::int64) ||
        juce::String(bytes + size - markerSize, markerSize) != marker)
        return chunk;
    juce::int64 privateSize = 0;
    // Copied bytewise, since the size field may sit at an unaligned address; it is stored
    // little-endian.
    std::memcpy(&privateSize, bytes + size - markerSize - sizeof(juce::int64), sizeof(juce::int64));
    privateSize =
        static_cast<juce::int64>(juce::ByteOrder::swapIfBigEndian(static_cast<juce::uint64>(privateSize)));
    // The two 8-byte terms are the zero bytes in front and the size field itself. With 20 private
    // bytes and the 15-byte marker, the trailer is 20 + 16 + 15 = 51 bytes.
    const auto trailer = static_cast<std::size_t>(privateSize) + 2 * sizeof(juce::int64) + markerSize;
    // The sign needs its own test: a size of -1 would wrap to a plausible trailer of 30 bytes. A
    // size that doesn't fit leaves the chunk whole.
    if (privateSize < 0 || trailer > size)
        return chunk;
    chunk.setSize(size - trailer);
    return chunk;
}

juce::MemoryBlock savedPluginChunk(juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation(state);
    return withoutPrivateData(pluginChunkFromHostState(state));
}

void loadPluginChunk(juce::AudioPluginInstance& plugin, const juce::MemoryBlock& chunk)
{
    const auto state = hostStateFromPluginChunk(chunk);
    plugin.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
}

bool sameAudio(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    // Samples are compared exactly, with no tolerance; a NaN in either buffer makes the result
    // false, even against itself.
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample(channel, i) != b.getSample(channel, i))
                return false;
    return true;
}

} // namespace velkora::testhost
