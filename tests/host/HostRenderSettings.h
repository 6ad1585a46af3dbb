#pragma once

#include <cstdint>

namespace velkora::testhost
{

// What most host tests render with: 48 kHz in blocks of 512, and the frames of one sixteenth step at
// 120 BPM.
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr std::int64_t stepFrames = 6000;

} // namespace velkora::testhost
