#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace velkora
{

// Presents the host's position to a child as it stands offsetSamples into the host block, for a block
// segment that does not start at the block's first sample.
class SegmentPlayHead : public juce::AudioPlayHead
{
public:
    SegmentPlayHead(const juce::AudioPlayHead::PositionInfo& source, int offsetSamples, double sampleRate);
    ~SegmentPlayHead() override = default;

    juce::Optional<juce::AudioPlayHead::PositionInfo> getPosition() const override { return position; }

private:
    juce::AudioPlayHead::PositionInfo position;
};

} // namespace velkora
