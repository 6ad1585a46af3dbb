#pragma once

#include "engine/steps/StepMask.h"
#include "engine/steps/StepTypes.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace velkora
{

// What one inspector knob drag edits, pinned when the drag starts so that the drag stays on its track and
// steps while the selection is left alone. Open while the drag holds its edit scope; abandoned once the
// editor closed that scope itself (a selection change, a rebuilt track list), until the drag's own end.
struct GestureTarget
{
    bool open = false;
    bool abandoned = false;
    std::int32_t track = -1;
    // Empty: the track's own value.
    StepMask steps;
    std::uint64_t topologyStamp = 0;
};

// The track and steps an inspector value goes to; no steps means the track value.
struct InspectorEditTarget
{
    int track = -1;
    StepMask steps;
};

// The seven value knobs' drag slots run NOTE, LENGTH, VELOCITY, PROB, START, FADE IN, FADE OUT; PROB's kind
// comes last among the kinds. No slot for any other kind.
constexpr std::optional<std::size_t> valueGestureSlot(StepParameterKind kind) noexcept
{
    switch (kind)
    {
    case StepParameterKind::note:
        return 0;
    case StepParameterKind::length:
        return 1;
    case StepParameterKind::velocity:
        return 2;
    case StepParameterKind::probability:
        return 3;
    case StepParameterKind::start:
        return 4;
    case StepParameterKind::fadeIn:
        return 5;
    case StepParameterKind::fadeOut:
        return 6;
    }
    return std::nullopt;
}

constexpr std::optional<std::size_t> toneGestureSlot(StepToneKind kind) noexcept
{
    switch (kind)
    {
    case StepToneKind::lowCut:
        return 0;
    case StepToneKind::highCut:
        return 1;
    }
    return std::nullopt;
}

} // namespace velkora
