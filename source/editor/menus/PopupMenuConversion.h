#pragma once

#include "editor/menus/MenuModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace velkora
{

// A pop-up menu's entries as menu-model items, submenus converted recursively: separators, section
// headers, submenus and commands keep their text, id, shortcut description (as the detail) and their
// enabled and ticked flags. Custom components, images, colours, actions and column breaks are dropped;
// results are delivered by id only.
std::vector<MenuModel::Item> toMenuModelItems(const juce::PopupMenu& menu);

} // namespace velkora
