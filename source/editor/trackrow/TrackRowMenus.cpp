/*
 * Builds two of the track row's popup menus and turns the command ids chosen from menus back into
 * typed actions. The ids are plain numbers on both sides, so an id changed in a builder must be
 * changed in its matching function too. They start at 1 because JUCE reports 0 for a menu closed
 * without a choice, and 0 comes out as no action.
 */
#include "editor/trackrow/TrackRowMenus.h"

namespace velkora
{
namespace
{
void addHintedItem(juce::PopupMenu& menu, int id, const juce::String& text, bool enabled,
                   const juce::String& hint)
{
    juce::PopupMenu::Item item(text);
    item.itemID = id;
    item.isEnabled = enabled;
    // JUCE draws this text at the item's right edge, where a key shortcut would stand.
    item.shortcutKeyDescription = hint;
    menu.addItem(std::move(item));
}
} // namespace

juce::PopupMenu makePageMenu(bool hasPageClipboard)
{
    juce::PopupMenu menu;
    addHintedItem(menu, 1, "COPY PAGE", true, "Copy this page's triggers and step values");
    addHintedItem(menu, 2, "PASTE PAGE", hasPageClipboard,
                  hasPageClipboard ? "Paste the copied page here, replacing this page"
                                   : "No page copied yet");
    menu.addSeparator();
    addHintedItem(menu, 3, "CLEAR PAGE", true, "Clear this page's triggers and step values");
    return menu;
}

juce::PopupMenu makeAddTrackMenu()
{
    juce::PopupMenu menu;
    menu.addItem(1, "INSTRUMENT");
    menu.addItem(2, "SAMPLE");
    return menu;
}

std::optional<TrackPageMenuAction> pageMenuActionForCommand(int commandId) noexcept
{
    if (commandId < 1 || commandId > 3)
        return std::nullopt;
    // Ids start at 1 and the enum at 0, so id 2 becomes 1, pastePage.
    return static_cast<TrackPageMenuAction>(commandId - 1);
}

std::optional<PatternFillPreset> patternFillPresetForCommand(int commandId) noexcept
{
    if (commandId < 1 || commandId > 6)
        return std::nullopt;
    // Cast without the shift by one used for page actions and playback modes: id 1 becomes the
    // enumerator with value 1.
    return static_cast<PatternFillPreset>(commandId);
}

std::optional<PlaybackMode> playbackModeForCommand(int commandId) noexcept
{
    if (commandId < 1 || commandId > 4)
        return std::nullopt;
    return static_cast<PlaybackMode>(commandId - 1);
}

std::optional<TrackMutationAction> addTrackMutationForCommand(int commandId) noexcept
{
    if (commandId == 1)
        return TrackMutationAction::addInstrumentTrackAfter;
    if (commandId == 2)
        return TrackMutationAction::addSampleTrackAfter;
    return std::nullopt;
}

} // namespace velkora
