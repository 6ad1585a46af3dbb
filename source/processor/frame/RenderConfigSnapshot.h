#pragma once

namespace velkora
{

// The part of the render configuration the audio thread reads, handed over through snapshot slots.
struct RenderConfigSnapshot
{
    double sampleRate = 44100.0;
    int blockSize = 512;
    int outputChannels = 2;
};

} // namespace velkora
