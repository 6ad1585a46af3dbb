// libFuzzer target over the sample decoder: the chunk walk, the view the framework's WAV, AIFF and FLAC
// readers are shown, the checks on what they report and the decode itself. Whatever the bytes, the
// decode ends (libFuzzer's time-out finds one that does not), and an asset it makes is whole: the bytes
// it was given under their id, one or two channels of finite audio, and a waveform that agrees.

#include "processor/samples/SampleHash.h"
#include "processor/samples/SampleImport.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    juce::MemoryBlock bytes(data, size);
    // A small input can declare up to 256 MiB of audio that decodes honestly (silence compresses well);
    // a budget keeps each run short while every check before the allocation still runs.
    velkora::SampleImportBudget budget;
    budget.decodedBudget = 16 * 1048576;
    const auto result = velkora::decodeSample(std::move(bytes), "fuzz", budget);
    if (result.asset == nullptr)
    {
        if (result.message.isEmpty())
            __builtin_trap();
        return 0;
    }

    const auto& asset = *result.asset;
    const int channels = asset.getNumChannels();
    const int frames = asset.getNumFrames();
    if (!result.message.isEmpty() || channels < 1 || channels > 2 || frames < 1 ||
        asset.getDecodedBytes() > budget.decodedBudget || !(asset.sampleRate > 0.0) ||
        !std::isfinite(asset.sampleRate) || asset.encodedBytes.getSize() != size ||
        asset.id != velkora::sha256Hex(data, size) || asset.waveform == nullptr ||
        asset.waveform->frames != frames || asset.waveform->channels != channels)
        __builtin_trap();
    for (int channel = 0; channel < channels; ++channel)
        for (int frame = 0; frame < frames; ++frame)
            if (!std::isfinite(asset.audio.getSample(channel, frame)))
                __builtin_trap();
    return 0;
}
