#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace velkora
{

// The output of the fixture children and their in-process double, made so that tests read timing and
// values sample-exactly: while notes are held the left channel is the sum over held notes of
// level x velocity / 127 and the right channel its negation (DC); silence otherwise. Header-only and
// allocation-free, so the fixture bundles share it without linking the test support library.
class HeldNotesDc
{
public:
    void reset() noexcept
    {
        velocities.fill(0);
        heldSum = 0;
    }

    // Renders the block, taking note-ons and note-offs at their sample positions. `level` is read once per
    // block; channels after the second stay silent, a single channel carries the left value.
    void render(juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, float level) noexcept
    {
        const int numSamples = buffer.getNumSamples();
        int position = 0;
        for (const auto metadata : midi)
        {
            const int at = juce::jlimit(0, numSamples, metadata.samplePosition);
            fill(buffer, position, at, level);
            position = at;
            take(metadata.getMessage());
        }
        fill(buffer, position, numSamples, level);
        for (int channel = 2; channel < buffer.getNumChannels(); ++channel)
            buffer.clear(channel, 0, numSamples);
    }

    // The left value while the current notes are held.
    float leftValue(float level) const noexcept { return level * (float)heldSum / 127.0f; }
    bool anyHeld() const noexcept { return heldSum > 0; }

private:
    void take(const juce::MidiMessage& message) noexcept
    {
        if (message.isNoteOn())
            setVelocity(message.getNoteNumber(), message.getVelocity());
        else if (message.isNoteOff())
            setVelocity(message.getNoteNumber(), 0);
        else if (message.isAllNotesOff() || message.isAllSoundOff())
            reset();
    }

    void setVelocity(int note, int velocity) noexcept
    {
        auto& held = velocities[(size_t)(note & 127)];
        heldSum += velocity - held;
        held = velocity;
    }

    void fill(juce::AudioBuffer<float>& buffer, int from, int to, float level) const noexcept
    {
        if (to <= from)
            return;
        const float left = heldSum > 0 ? leftValue(level) : 0.0f;
        if (buffer.getNumChannels() > 0)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(0, from), left, to - from);
        if (buffer.getNumChannels() > 1)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(1, from), -left, to - from);
    }

    std::array<int, 128> velocities{};
    int heldSum = 0;
};

} // namespace velkora
