#include "hosting/runtime/ParameterEchoLedger.h"
#include "hosting/runtime/NormalisedParameterValue.h"

#include <cmath>

namespace velkora
{

void ParameterEchoLedger::expect(float value, double nowMs, bool reported) noexcept
{
    if (!std::isfinite(value))
        return;
    const juce::SpinLock::ScopedLockType scope(lock);
    dropExpired(nowMs);
    // The child shows right after a write what it was given: one put, one report.
    if (size > 0 && std::abs(entries[static_cast<size_t>(size - 1)].value - value) <= sameValueTolerance)
    {
        entries[static_cast<size_t>(size - 1)] = {value, nowMs + lifetimeMs, reported};
        return;
    }
    if (size == capacity)
        remove(0);
    entries[static_cast<size_t>(size++)] = {value, nowMs + lifetimeMs, reported};
}

ParameterEchoLedger::Report ParameterEchoLedger::classify(float value, double nowMs) noexcept
{
    const juce::SpinLock::ScopedLockType scope(lock);
    dropExpired(nowMs);
    if (size == 0)
        return Report::childsOwn;
    const auto same = [value](const Entry& entry) { return std::abs(entry.value - value) <= sameValueTolerance; };

    auto& newestEntry = entries[static_cast<size_t>(size - 1)];
    if (same(newestEntry))
    {
        if (newestEntry.reported)
            return Report::childsOwn;
        newestEntry.reported = true;
        return Report::echo;
    }

    bool repeated = false;
    for (int index = size - 1; --index >= 0;)
    {
        auto& entry = entries[static_cast<size_t>(index)];
        if (!same(entry))
            continue;
        if (!entry.reported)
        {
            entry.reported = true;
            return Report::staleEcho;
        }
        repeated = true;
    }
    return repeated ? Report::repeatedOlder : Report::childsOwn;
}

void ParameterEchoLedger::endEchoes() noexcept
{
    const juce::SpinLock::ScopedLockType scope(lock);
    size = 0;
}

std::optional<float> ParameterEchoLedger::newest(double nowMs) noexcept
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

void ParameterEchoLedger::dropExpired(double nowMs) noexcept
{
    for (int index = size; --index >= 0;)
        if (nowMs > entries[static_cast<size_t>(index)].expiresAtMs)
            remove(index);
}

} // namespace velkora
