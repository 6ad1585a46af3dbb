#pragma once

#include <cstdint>

namespace velkora
{

enum class StepEventKind : std::uint32_t
{
    noteStart = 0,
    noteEnd = 1,
    cut = 2
};

// One note event of a block for one track.
struct StepEvent
{
    StepEventKind kind = StepEventKind::noteStart;
    std::int32_t sampleOffset = 0;
    std::int32_t note = 60;
    // 1 to 127 for a note start, 0 for a note end or cut.
    std::uint8_t velocity = 100;
    // The step that started the note; -1 for a note end or cut.
    std::int32_t step = -1;

    bool operator==(const StepEvent&) const = default;
};

} // namespace velkora
