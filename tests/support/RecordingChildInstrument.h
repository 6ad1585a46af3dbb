/*
 * Logs what a host does to a child plug-in. Setting a Parameter appends a Write and processBlock
 * appends a Slice, both stamped from one shared frame counter, so that a test can line up
 * parameter changes with rendered audio and MIDI. The log is plain vectors without a lock, so read
 * it only while no other thread is rendering or setting parameters.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velkora
{

// A child instrument for the engine's feed tests: it plays a constant level of 1 on every channel and
// records, by frame (the samples it has rendered since it was made), every slice it renders with the
// slice's MIDI and play-head position, and every value set on one of its parameters. Recording
// allocates; switch it off where allocations are counted.
class RecordingChildInstrument final : public juce::AudioPluginInstance
{
public:
    struct Write
    {
        std::int64_t frame = 0;
        int parameter = 0;
        float value = 0.0f;
    };

    struct Slice
    {
        std::int64_t start = 0;
        int length = 0;
        // Sample position inside the slice and the message.
        std::vector<std::pair<int, std::vector<std::uint8_t>>> midi;
        // Empty when there was no play head, when it gave no position, or when that position had
        // no sample time.
        std::optional<std::int64_t> timeInSamples;
    };

    class Parameter final : public juce::AudioProcessorParameter
    {
    public:
        Parameter(RecordingChildInstrument& ownerToUse, int indexToUse) : owner(ownerToUse), index(indexToUse) {}
        float getValue() const override { return value; }
        void setValue(float newValue) override
        {
            value = newValue;
            // The value is kept even with recording off. A write between blocks carries the start
            // of the next slice: after blocks of 64 and 32 samples it is stamped 96.
            if (owner.recording)
                owner.writes.push_back({owner.frame, index, newValue});
        }
        float getDefaultValue() const override { return 0.0f; }
        juce::String getName(int) const override { return "p" + juce::String(index); }
        juce::String getLabel() const override { return {}; }
        float getValueForText(const juce::String&) const override { return 0.0f; }

    private:
        // Stays valid because the instrument owns its parameters and they die with it.
        RecordingChildInstrument& owner;
        int index;
        float value = 0.0f;
    };

    explicit RecordingChildInstrument(int parameterCount = 2, int latencySamples = 0)
        : AudioPluginInstance(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true))
    {
        // Kept in this class's own vector and not registered through addParameter, so the base
        // class's getParameters does not list them; tests reach them through parameterAt, with an
        // index from 0 to parameterCount - 1.
        for (int i = 0; i < parameterCount; ++i)
            parameters.push_back(std::make_unique<Parameter>(*this, i));
        setLatencySamples(latencySamples);
    }

    juce::AudioProcessorParameter* parameterAt(int index) const { return parameters[static_cast<std::size_t>(index)].get(); }

    // The writes made while frame was in [from, to).
    std::vector<Write> writesBetween(std::int64_t from, std::int64_t to) const
    {
        // The end is exclusive, so with adjacent ranges 0 to 64 and 64 to 128 a write at 64 is
        // found once, in the second.
        std::vector<Write> found;
        for (const auto& write : writes)
            if (write.frame >= from && write.frame < to)
                found.push_back(write);
        return found;
    }

    void fillInPluginDescription(juce::PluginDescription& description) const override { description.name = "Recording"; }
    const juce::String getName() const override { return "Recording"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        const int length = buffer.getNumSamples();
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), level, length);
        if (recording)
        {
            Slice slice;
            // Taken before the counter moves on, so it is the slice's first sample: blocks of 64
            // and 32 start at 0 and 64.
            slice.start = frame;
            slice.length = length;
            // The bytes are copied because the metadata only points into the caller's buffer.
            for (const auto metadata : midi)
                slice.midi.emplace_back(metadata.samplePosition,
                                        std::vector<std::uint8_t>(metadata.data, metadata.data + metadata.numBytes));
            if (auto* head = getPlayHead())
                if (const auto position = head->getPosition())
                    if (const auto samples = position->getTimeInSamples())
                        slice.timeInSamples = *samples;
            slices.push_back(std::move(slice));
        }
        // Advances with recording off too, so positions still count from construction when
        // recording is switched on again.
        frame += length;
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    bool recording = true;
    float level = 1.0f;
    std::int64_t frame = 0;
    std::vector<Write> writes;
    std::vector<Slice> slices;

private:
    std::vector<std::unique_ptr<Parameter>> parameters;
};

} // namespace velkora
