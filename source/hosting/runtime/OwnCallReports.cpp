/*
 * Keeps distinct finite values in a small ring of relaxed atomics, which contains searches in
 * full.
 */
#include "hosting/runtime/OwnCallReports.h"
#include "hosting/runtime/NormalisedParameterValue.h"

#include <cmath>

namespace velkora
{

void OwnCallReports::note(float value) noexcept
{
    if (!std::isfinite(value) || contains(value))
        return;
    // The counter is never reset: ticket 8 lands in slot 0 again, over the oldest value. Its wrap
    // at 2^32, a multiple of 8, keeps that order.
    const auto at = next.fetch_add(1, std::memory_order_relaxed) % static_cast<std::uint32_t>(capacity);
    values[at].store(value, std::memory_order_relaxed);
}

bool OwnCallReports::contains(float value) const noexcept
{
    for (const auto& noted : values)
        if (std::abs(noted.load(std::memory_order_relaxed) - value) <= sameValueTolerance)
            return true;
    return false;
}

void OwnCallReports::clear() noexcept
{
    for (auto& noted : values)
        noted.store(none, std::memory_order_relaxed);
}

} // namespace velkora
