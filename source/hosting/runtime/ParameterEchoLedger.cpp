#include "hosting/runtime/ParameterEchoLedger.h"
#include "hosting/runtime/NormalisedParameterValue.h"

#include <cmath>

namespace velkora
{
namespace
{
// Whether `moment` is after `deadline` on the wrapping millisecond counter.
bool isPast(std::uint32_t moment, std::uint32_t deadline) noexcept
{
    return static_cast<std::int32_t>(moment - deadline) > 0;
}
} // namespace

void ParameterEchoLedger::expect(float value, std::uint32_t nowMs) noexcept
{
    if (!std::isfinite(value))
        return;
    const juce::SpinLock::ScopedLockType scope(lock);
    dropExpired(nowMs);
    // The child shows right after a write what it was given: one put, one report.
    if (size > 0 && std::abs(entries[static_cast<size_t>(size - 1)].value - value) <= sameValueTolerance)
    {
        entries[static_cast<size_t>(size - 1)].expiresAtMs = nowMs + lifetimeMs;
        return;
    }
    if (size == capacity)
        remove(0);
    entries[static_cast<size_t>(size++)] = {value, nowMs + lifetimeMs};
}

ParameterEchoLedger::Report ParameterEchoLedger::classify(float value, std::uint32_t nowMs) noexcept
{
    const juce::SpinLock::ScopedLockType scope(lock);
    dropExpired(nowMs);
    const auto same = [value](const Entry& entry)
    { return std::abs(entry.value - value) <= sameValueTolerance; };
    if (size > 0 && same(entries[static_cast<size_t>(size - 1)]))
        return Report::echo;
    for (int index = 0; index < size; ++index)
        if (same(entries[static_cast<size_t>(index)]))
            return Report::staleEcho;
    return Report::childsOwn;
}

std::optional<float> ParameterEchoLedger::newest(std::uint32_t nowMs) noexcept
{
    const juce::SpinLock::ScopedLockType scope(lock);
    dropExpired(nowMs);
    if (size == 0)
        return std::nullopt;
    return entries[static_cast<size_t>(size - 1)].value;
}

bool ParameterEchoLedger::isEmpty() const noexcept
{
    const juce::SpinLock::ScopedLockType scope(lock);
    return size == 0;
}

void ParameterEchoLedger::remove(int index) noexcept
{
    for (int later = index + 1; later < size; ++later)
        entries[static_cast<size_t>(later - 1)] = entries[static_cast<size_t>(later)];
    --size;
}

void ParameterEchoLedger::dropExpired(std::uint32_t nowMs) noexcept
{
    for (int index = size; --index >= 0;)
        if (isPast(nowMs, entries[static_cast<size_t>(index)].expiresAtMs))
            remove(index);
}

} // namespace velkora
