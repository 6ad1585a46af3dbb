#pragma once

#include <cstdint>

namespace velkora
{

// What the tracks are prepared for, guarded by the processor's render-configuration mutex.
struct RenderConfiguration
{
    std::uint64_t serial = 0; // raised by every preparation and release
    double sampleRate = 44100.0;
    int blockSize = 512;
    int outputChannels = 2;
    bool prepared = false;
    bool nonRealtime = false;
};

} // namespace velkora
