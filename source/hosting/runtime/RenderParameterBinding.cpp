/*
 * Unpacks a capture word, which carries value and step tag together, so one atomic load gives a
 * matching pair without a lock.
 */
#include "hosting/runtime/RenderParameterBinding.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace velkora
{

bool RenderParameterBinding::Entry::readCapturedValueForStep(int step, float& value) const noexcept
{
    if (renderWord == nullptr)
        return false;
    const auto word = renderWord->load(std::memory_order_acquire);
    if (word == 0)
        return false;
    // Going through a signed 16-bit type turns the tag 0xFFFF into -1, while 0x0003 stays 3, so it
    // compares directly with step.
    const auto tag = static_cast<std::int16_t>(static_cast<std::uint16_t>((word >> 32) & 0xffffu));
    if (tag != step)
        return false;
    const auto captured = std::bit_cast<float>(static_cast<std::uint32_t>(word & 0xffffffffu));
    // A word is published clamped; a malformed one must still not reach a parameter.
    if (!std::isfinite(captured))
        return false;
    value = std::clamp(captured, 0.0f, 1.0f);
    return true;
}

float RenderParameterBinding::Entry::capturedValueOr(int step, float fallback) const noexcept
{
    float value = fallback;
    // The fallback covers a missing word, an empty one, another step's tag and a non-finite value
    // alike.
    return readCapturedValueForStep(step, value) ? value : fallback;
}

} // namespace velkora
