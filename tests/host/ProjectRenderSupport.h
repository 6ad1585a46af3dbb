/*
 * Plays a three-bar stretch of a project through a hosted plug-in or directly through a
 * PluginProcessor, and compares two renders sample for sample. Each render makes its own
 * HostTransport, so no position carries over from one to the next. The hosted path needs a plug-in
 * that is already prepared and leaves it so, while the in-process path prepares and releases the
 * processor itself. A byte search counts how often given data, such as a sample file, appears in a
 * saved chunk.
 */
#pragma once

// Renders a project both ways, hosted from the bundle and straight in the processor, with the same blocks
// and transport, for tests that check a saved project plays alike everywhere it is opened.
#include "HeadlessHost.h"
#include "processor/frame/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velkora::testhost
{

inline constexpr double projectSampleRate = 48000.0;
inline constexpr int projectBlockSize = 256;
// 288000 frames are exactly 1125 blocks of 256. renderInProcess copies whole blocks only, so a
// length or block size that does not divide evenly would write past the end of its buffer.
inline constexpr int threeBarsAt120 = 3 * 4 * 24000;

inline juce::AudioBuffer<float> renderHosted(juce::AudioPluginInstance& plugin)
{
    HostTransport transport;
    transport.sampleRate = projectSampleRate;
    return renderBlocks(plugin, transport, threeBarsAt120, projectBlockSize);
}

inline juce::AudioBuffer<float> renderInProcess(PluginProcessor& processor)
{
    HostTransport transport;
    transport.sampleRate = projectSampleRate;
    processor.setPlayHead(&transport);
    processor.prepareToPlay(projectSampleRate, projectBlockSize);
    juce::AudioBuffer<float> out(2, threeBarsAt120);
    // The block is as wide as all the processor's enabled outputs, but only its first two channels
    // are kept.
    juce::AudioBuffer<float> block(processor.getTotalNumOutputChannels(), projectBlockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < threeBarsAt120; start += projectBlockSize)
    {
        block.clear();
        midi.clear();
        processor.processBlock(block, midi);
        for (int channel = 0; channel < 2; ++channel)
            out.copyFrom(channel, start, block, channel, 0, projectBlockSize);
        // The transport moves on after the block, so processBlock sees the position of the block's
        // first frame.
        transport.advance(projectBlockSize);
    }
    processor.releaseResources();
    // The processor holds a plain pointer to the local transport, which must be cleared before
    // this function returns and the transport is gone.
    processor.setPlayHead(nullptr);
    return out;
}

// Samples must be exactly equal, with no tolerance. A failed ASSERT leaves only this function, at
// the first differing sample, and the calling test carries on.
inline void expectSameAudio(const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected)
{
    ASSERT_EQ(actual.getNumChannels(), expected.getNumChannels());
    ASSERT_EQ(actual.getNumSamples(), expected.getNumSamples());
    for (int channel = 0; channel < expected.getNumChannels(); ++channel)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_EQ(actual.getSample(channel, i), expected.getSample(channel, i)) << channel << ":" << i;
}

// How often needle occurs in haystack.
inline int occurrences(const juce::MemoryBlock& haystack, const juce::MemoryBlock& needle)
{
    const auto* begin = static_cast<const char*>(haystack.getData());
    const auto* end = begin + haystack.getSize();
    const auto* pattern = static_cast<const char*>(needle.getData());
    int count = 0;
    // The search resumes one byte after each match, so overlapping matches count too: "aa" occurs
    // twice in "aaa".
    for (auto* at = std::search(begin, end, pattern, pattern + needle.getSize()); at != end;
         at = std::search(at + 1, end, pattern, pattern + needle.getSize()))
        ++count;
    return count;
}

} // namespace velkora::testhost
