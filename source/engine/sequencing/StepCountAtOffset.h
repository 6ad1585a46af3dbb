#pragma once

#include <cstdint>

namespace velkora
{

// The step count whose step contains sample offset of a block that starts at ppq:
// ceil(((offset + 0.5) / samplesPerBeat + ppq) / beatsPerStep) - 1, taken at the sample's centre so
// that a step starting exactly on a sample owns it. 0 when the result is not finite; saturates at the
// largest and at the smallest-but-one signed 64-bit value.
std::int64_t stepCountAtOffset(double ppq, double samplesPerBeat, double beatsPerStep,
                               std::int64_t offset) noexcept;

} // namespace velkora
