#pragma once

#include <cstdint>

namespace velkora
{

// The transport of a block or of one segment of it. As read from the host, ppq is the host position and
// startedHere marks a host start or jump; as planned by TransportClock, ppq counts from the pattern's
// anchor and startedHere marks where the pattern starts, restarts or has just stopped.
struct BlockSegment
{
    double sampleRate = 44100.0;
    double bpm = 120.0;
    double ppq = 0.0;
    std::int32_t numSamples = 0;
    std::uint8_t ppqValid = 0;
    std::uint8_t playing = 0;
    std::uint8_t startedHere = 0;
    std::uint32_t startCount = 0;
    // Host position at which the pattern's count starts: host position = ppq + anchor.
    double anchor = 0.0;
};

} // namespace velkora
