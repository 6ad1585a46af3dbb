// The row's menus: pages, FILL, PLAY MODE and ADD TRACK. Each answer arrives later and may find the row
// gone or its pages changed; such answers are dropped.
#include "editor/trackrow/DerevovadTrackComponent.h"

#include "editor/menus/MenuBuilders.h"
#include "editor/menus/MenuPresentations.h"

namespace velkora
{

void DerevovadTrackComponent::showPageMenu(int page)
{
    // Visibility stands in for a page count test: refreshPageButtons() hides the buttons of pages
    // that do not exist, and all of them on a one-page row. The range test has to come first, as
    // it guards the array index.
    if (page < 0 || page >= pageSlots || !pageButtons[static_cast<size_t>(page)]->isVisible())
        return;
    const bool clipboard = hasPageClipboard ? hasPageClipboard() : false;
    const juce::Component::SafePointer<DerevovadTrackComponent> row(this);
    // Taken by value while the menu opens. setPatternLength() raises layoutRevision at each change
    // of the page count, so going from 4 pages to 8 and back to 4 still voids the answer, which
    // comparing counts would miss.
    const int revision = layoutRevision;
    showMenuPanel(lookAndFeel, *pageButtons[static_cast<size_t>(page)], makePageMenu(clipboard),
                  menuPresentations::page(trackNumber, page + 1),
                  [row, page, revision](int commandId)
                  { applyPageMenuCommand(row, page, revision, commandId); });
}

void DerevovadTrackComponent::showPatternFillMenu()
{
    const juce::Component::SafePointer<DerevovadTrackComponent> row(this);
    showMenuPanel(lookAndFeel, fillButton, makePatternFillMenu(), menuPresentations::patternFill(),
                  [row](int commandId) { applyPatternFillCommand(row, commandId); });
}

void DerevovadTrackComponent::showPlaybackModeMenu()
{
    const juce::Component::SafePointer<DerevovadTrackComponent> row(this);
    showMenuPanel(lookAndFeel, playbackModeButton, makePlaybackModeMenu(playbackModeButton.getPlaybackMode()),
                  menuPresentations::playbackOrder(),
                  [row](int commandId) { applyPlaybackModeCommand(row, commandId); });
}

void DerevovadTrackComponent::showAddTrackMenu()
{
    // Without a receiver for the choice the menu does not open at all, unlike the FILL and PLAY
    // MODE menus, which open either way.
    if (!onTrackMutation)
        return;
    const juce::Component::SafePointer<DerevovadTrackComponent> row(this);
    showMenuPanel(lookAndFeel, insertButton, makeAddTrackMenu(), menuPresentations::addTrack(),
                  [row](int commandId) { applyAddTrackCommand(row, commandId); });
}

void DerevovadTrackComponent::applyPageMenuCommand(juce::Component::SafePointer<DerevovadTrackComponent> row,
                                                   int page, int revisionAtOpen, int commandId)
{
    // The null test stands before the first use of the row, because the SafePointer is null once
    // the row is deleted.
    if (commandId <= 0 || row == nullptr || row->layoutRevision != revisionAtOpen || page < 0 ||
        page >= row->pageCount)
        return;
    if (const auto action = pageMenuActionForCommand(commandId))
        notify(row->onPageMenuAction, page, *action);
}

void DerevovadTrackComponent::applyPatternFillCommand(
    juce::Component::SafePointer<DerevovadTrackComponent> row, int commandId)
{
    if (row == nullptr)
        return;
    // There is no test for ids of zero or below here: an id without a preset yields an empty
    // result and nothing is called.
    if (const auto preset = patternFillPresetForCommand(commandId))
        notify(row->onPatternFill, *preset);
}

void DerevovadTrackComponent::applyPlaybackModeCommand(
    juce::Component::SafePointer<DerevovadTrackComponent> row, int commandId)
{
    if (row == nullptr)
        return;
    // The button keeps showing the old mode at this point; it changes when setPlaybackMode() is
    // called.
    if (const auto mode = playbackModeForCommand(commandId))
        notify(row->onPlaybackModeChosen, *mode);
}

void DerevovadTrackComponent::applyAddTrackCommand(juce::Component::SafePointer<DerevovadTrackComponent> row,
                                                   int commandId)
{
    if (row == nullptr)
        return;
    // Nothing may use the row after this call, as the callback can change the list of tracks.
    if (const auto mutation = addTrackMutationForCommand(commandId))
        notify(row->onTrackMutation, *mutation);
}

} // namespace velkora
