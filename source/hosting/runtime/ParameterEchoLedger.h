#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

namespace velkora
{

// The values the runtime itself put on one child parameter lately, and which of them the child has
// reported back since.
//
// A child may report what it was given later and from another thread (a JUCE-made child reports a state's
// values with the next block of its instance, on its own message thread). Such a report is the runtime's
// echo only when it repeats a value put here that the child has not reported since (inside the runtime's
// own call, as JUCE's host reports what it sets, or later), and no edit of the parameter came after it: an
// edit (the user's drag, or a change the child made itself) ends every expectation. Anything else the child
// reports is its own change. A value put again after another is expected again; put again right after
// itself, it is one value. The latest put of a value decides: once the child has shown it, every earlier
// put of the same value is shown too.
//
// A value expected but never reported is forgotten `lifetimeMs` after it was put, for children that never
// report what they are given. The lifetime runs on the hosting clock's high-resolution counter, which does
// not wrap, so it holds however long the ledger goes unasked.
//
// Every call takes a spin lock held for a few comparisons: the listener that asks may run on any thread.
class ParameterEchoLedger
{
public:
    static constexpr int capacity = 8;
    static constexpr double lifetimeMs = 5000.0;

    // The runtime put `value` on the parameter (or the child shows it right after a write) at `nowMs`;
    // `reported` when the child already reported it inside the runtime's own call.
    void expect(float value, double nowMs, bool reported = false) noexcept;

    enum class Report
    {
        childsOwn,     // nothing put and not yet reported: the child's own change
        echo,          // the newest value put, not reported before
        staleEcho,     // a value put before the newest, not reported before: the child is left on it
        repeatedOlder, // a value put before the newest that the child already reported: the child's own change
                       // when the child reports it, a stale value when the host read it from the child again
    };
    // What a report of `value` without a gesture at `nowMs` is; an echo counts as reported from here on, for
    // every put of the value so far.
    Report classify(float value, double nowMs) noexcept;

    // An edit of the parameter was taken: nothing put before it is expected any more.
    void endEchoes() noexcept;

    // The newest value put and not yet forgotten.
    std::optional<float> newest(double nowMs) noexcept;

    bool isEmpty() const noexcept;

private:
    struct Entry
    {
        float value = 0.0f;
        double expiresAtMs = 0.0;
        bool reported = false;
    };

    void remove(int index) noexcept;
    void dropExpired(double nowMs) noexcept;

    mutable juce::SpinLock lock;
    std::array<Entry, capacity> entries{};
    int size = 0;
};

} // namespace velkora
