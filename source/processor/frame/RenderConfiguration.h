#pragma once

#include <cstdint>

namespace velkora
{

// What the tracks are prepared for, guarded by the processor's render-configuration mutex. The offline
// flag is not here: the host sets it on the audio thread, so the processor keeps it as an atomic and the
// block loop hands it to the engines.
struct RenderConfiguration
{
    std::uint64_t serial = 0; // raised by every preparation and release
    double sampleRate = 44100.0;
    int blockSize = 512;
    int outputChannels = 2;
    bool prepared = false;
};

} // namespace velkora
