#pragma once

#include "processor/childeditor/HostedEditorSession.h"

#include <cstdint>
#include <optional>

namespace velkora
{

// The track menu's commands, by menu id; a clear or paste may wait in the track's child editor session
// (as its pending command) until the child's editor has let go of the track.
namespace trackContextCommand
{
inline constexpr TrackContextMenuCommand clearAll = 1;
inline constexpr TrackContextMenuCommand clearInternalParams = 2;
inline constexpr TrackContextMenuCommand clearSynthParams = 3;
inline constexpr TrackContextMenuCommand copyTrackParams = 4;
inline constexpr TrackContextMenuCommand copySteps = 5;
inline constexpr TrackContextMenuCommand paste = 6;
inline constexpr TrackContextMenuCommand midiInput = 7;

// The scope a clear command clears (0 everything, 1 internal step values, 2 the child's parameter
// locks); none for the other commands.
constexpr std::optional<std::uint8_t> clearScope(TrackContextMenuCommand command) noexcept
{
    if (command >= clearAll && command <= clearSynthParams)
        return static_cast<std::uint8_t>(command - clearAll);
    return std::nullopt;
}

// Clears that take the child's parameter locks, which its open editor may be showing.
constexpr bool touchesParameterLocks(TrackContextMenuCommand command) noexcept
{
    return command == clearAll || command == clearSynthParams;
}
} // namespace trackContextCommand

} // namespace velkora
