#pragma once

#include "processor/samples/SampleContainer.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace velkora
{

// What the framework's readers read an encoded sample through: the container's view of the bytes (or
// the bytes whole, for a file that is not a WAV or AIFF container), read in place.
//
// It also notices when a reader wanted bytes that are not there, since the readers pad audio missing
// from a cut-off file with silence and report success: the WAV and AIFF readers then get a short read
// (they never read past the audio they declare), the FLAC reader, which reads ahead in bulk and so
// meets short reads normally, asks whether the stream is exhausted, which a complete file never makes
// it do while decoding.
class SampleViewStream final : public juce::InputStream
{
public:
    // The bytes must outlive the stream.
    SampleViewStream(const std::uint8_t* bytes, std::size_t size, const SampleContainer& container);

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read(void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override;
    bool setPosition(juce::int64 newPosition) override;

    // Starts watching: what happened while the reader parsed the header does not count.
    void startDecoding() { shortRead = exhaustedQueried = false; }
    bool missedData(bool readsAhead) const { return readsAhead ? exhaustedQueried : shortRead; }

private:
    const std::uint8_t* bytes;
    SampleContainer view;
    std::size_t position = 0;
    bool shortRead = false;
    bool exhaustedQueried = false;
};

} // namespace velkora
