/*
 * Keeps a short list of values put on a parameter, oldest first, and judges each report against
 * it. expect appends, classify looks a value up and marks it reported, and endEchoes empties the
 * list. The calls that take a time first drop what has expired, so the last entry is the newest
 * live put.
 */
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
        // Overwriting also renews the lifetime and replaces the reported flag, so a value already
        // echoed is expected once more when it is put again unreported.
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
    const auto same = [value](const Entry& entry) { return std::abs(entry.value - value) <= sameValueTolerance; };

    // The latest put of the value decides: a report since it covers every put of it before.
    int latest = size;
    while (--latest >= 0 && !same(entries[static_cast<size_t>(latest)]))
    {
    }
    if (latest < 0)
        return Report::childsOwn;
    // With 0.2 then 0.7 put, a report of 0.2 is a staleEcho and a second one repeatedOlder; 0.7 is
    // an echo, and after that childsOwn.
    const bool newestPut = latest == size - 1;
    if (entries[static_cast<size_t>(latest)].reported)
        return newestPut ? Report::childsOwn : Report::repeatedOlder;

    for (int index = 0; index <= latest; ++index)
        if (same(entries[static_cast<size_t>(index)]))
            entries[static_cast<size_t>(index)].reported = true;
    return newestPut ? Report::echo : Report::staleEcho;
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

// The caller holds the lock. Later entries move down one place, which keeps the order of the puts.
void ParameterEchoLedger::remove(int index) noexcept
{
    for (int later = index + 1; later < size; ++later)
        entries[static_cast<size_t>(later - 1)] = entries[static_cast<size_t>(later)];
    --size;
}

void ParameterEchoLedger::dropExpired(double nowMs) noexcept
{
    // Runs from the back, so the entries that a removal shifts down have already been checked.
    for (int index = size; --index >= 0;)
        if (nowMs > entries[static_cast<size_t>(index)].expiresAtMs)
            remove(index);
}

} // namespace velkora
