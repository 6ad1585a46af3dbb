#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace velkora
{

// The values a child parameter reported inside the runtime's own calls into the child, since its last edit.
//
// JUCE's host tells the listeners what it sets inside the call, and reads all of a VST 3 child's values again
// inside the call that gives it a state, so one call may bring several reports of one parameter (the
// state's value, then one set over it). The values put reach the echo ledger after such a call: each of
// them counts as reported when the child reported it anywhere in the call, not only last. The few newest
// values are kept; reports come on whichever thread made the call, so nothing here takes a lock.
class OwnCallReports
{
public:
    static constexpr int capacity = 8;

    OwnCallReports() noexcept { clear(); }

    void note(float value) noexcept;
    bool contains(float value) const noexcept;
    void clear() noexcept;

private:
    static constexpr float none = -1.0f;

    std::array<std::atomic<float>, capacity> values;
    std::atomic<std::uint32_t> next{0};
};

} // namespace velkora
