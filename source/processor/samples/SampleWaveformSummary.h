#pragma once

#include "engine/voice/SampleWaveform.h"

#include <cstdint>

namespace velkora
{

// The smallest and largest of count (at least 1) values; false when one of them is not finite.
bool findFiniteRange(const float* data, int count, SampleWaveform::Range& range) noexcept;

// Fills points[0..pointCount) with the range of each point's frames (frame j of `frames` belongs to
// point floor(j x pointCount / frames); 1 <= pointCount <= frames); false as soon as a value is not
// finite.
bool summariseChannel(const float* data, int frames, SampleWaveform::Range* points, int pointCount) noexcept;

} // namespace velkora
