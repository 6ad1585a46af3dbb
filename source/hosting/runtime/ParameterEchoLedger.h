#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>

namespace velkora
{

// The values the runtime itself put on one child parameter in the last few seconds.
//
// A child may report what it was given later and from another thread (a JUCE-made child does so with the
// next block of its instance, on its own message thread). Such a report is the runtime's echo only when it
// repeats one of these values: anything else the child reports without a gesture is its own change. A
// value put again after another is expected again; put again right after itself, it is one value.
//
// A value stays an echo for `lifetimeMs` after it was put, however often the child reports it and whatever
// else it reports meanwhile: a child may report a state it was given and the values set over it by two ways
// (its own report of each change, and the host reading all its values again once it says they changed), so
// its reports can repeat and cross. After that it is forgotten, for children that never report what they
// are given.
//
// A report of an older value than the newest put is an echo too, but a stale one: the child may be left
// showing it (a host that reads all of a child's values again when the child says its state changed reads
// them before the values set over that state have reached it), and the runtime then puts the newest back.
//
// Every call takes a spin lock held for a few comparisons: the listener that asks may run on any thread.
class ParameterEchoLedger
{
public:
    static constexpr int capacity = 8;
    static constexpr std::uint32_t lifetimeMs = 5000;

    // The runtime put `value` on the parameter (or the child shows it right after a write) at `nowMs`.
    void expect(float value, std::uint32_t nowMs) noexcept;

    enum class Report
    {
        childsOwn,    // no value put: the child's own change
        echo,         // the newest value put
        staleEcho,    // a value put before the newest
    };
    // What the child's report of `value` without a gesture at `nowMs` is.
    Report classify(float value, std::uint32_t nowMs) noexcept;

    // The newest value put and not yet forgotten.
    std::optional<float> newest(std::uint32_t nowMs) noexcept;

    bool isEmpty() const noexcept;

private:
    struct Entry
    {
        float value = 0.0f;
        std::uint32_t expiresAtMs = 0;
    };

    void remove(int index) noexcept;
    void dropExpired(std::uint32_t nowMs) noexcept;

    mutable juce::SpinLock lock;
    std::array<Entry, capacity> entries{};
    int size = 0;
};

} // namespace velkora
