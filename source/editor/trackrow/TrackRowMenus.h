#pragma once

#include "editor/buttons/trackheader/TrackHeaderActions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <optional>

namespace velkora
{

// What a page menu's choice asks of the editor.
enum class TrackPageMenuAction : std::uint8_t
{
    copyPage = 0,
    pastePage = 1,
    clearPage = 2,
};

// The menus a track row builds itself. The page menu: COPY PAGE (1), PASTE PAGE (2, only with a copied
// page), a separator and CLEAR PAGE (3), each with its hint. The add-track menu: INSTRUMENT (1), SAMPLE (2).
juce::PopupMenu makePageMenu(bool hasPageClipboard);
juce::PopupMenu makeAddTrackMenu();

// What a menu's command id means; nothing for ids the menu does not have.
std::optional<TrackPageMenuAction> pageMenuActionForCommand(int commandId) noexcept;
std::optional<PatternFillPreset> patternFillPresetForCommand(int commandId) noexcept;
std::optional<PlaybackMode> playbackModeForCommand(int commandId) noexcept;
std::optional<TrackMutationAction> addTrackMutationForCommand(int commandId) noexcept;

} // namespace velkora
