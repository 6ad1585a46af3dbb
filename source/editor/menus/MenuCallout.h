#pragma once

#include "editor/menus/MenuModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace velkora
{

class HelpTooltipWindow;
class LookAndFeel;
class MenuPanel;

// Shows a pop-up menu as a searchable menu panel in a call-out pointing at the mouse (a 1 x 1 area) or at
// the target's bounds, and returns at once. The callback later gets the chosen command's id; nothing
// arrives when the menu closes without a choice. The first ticked top-level entry is brought into view,
// unselected.
void showMenuPanel(LookAndFeel& lookAndFeel, juce::Component& target, const juce::PopupMenu& menu,
                   juce::String title, std::function<void(int)> onResult, bool showSearch,
                   bool atMousePosition, int width, int visibleRows);

// Shows a menu model as a menu panel in a call-out pointing at a screen area, with its first ticked
// top-level entry in view, and gives it the keyboard focus after the current message. The call-out owns
// the panel; the pointer is for the caller's use right now only.
MenuPanel* showMenuModelPanel(LookAndFeel& lookAndFeel, juce::Component& target, MenuModel model,
                              std::function<void(int)> onResult, juce::Rectangle<int> screenArea);

// Shows any content in a call-out of its own on the desktop, pointing at an area of the screen. The call-out
// is bound to the editor above the target (else to the target's top-level component): it closes at once,
// deleting its content, when that component is hidden, leaves its window or is deleted. It carries a
// look-and-feel and a help window of its own, since a desktop window inherits neither from the editor;
// opening it hides the editor's help card.
void launchMenuCallout(std::unique_ptr<juce::Component> content, juce::Component& target,
                       juce::Rectangle<int> screenArea);

// launchMenuCallout with the bound component and the editor's help window given: the call-out shows help
// exactly when that window would, and never when it is null.
void launchBoundCallout(std::unique_ptr<juce::Component> content, juce::Component& bound,
                        HelpTooltipWindow* editorHelpWindow, juce::Rectangle<int> screenArea);

// After the current message, the keyboard focus into the panel's search field or list, when the panel still
// exists and is showing.
void focusMenuAsync(MenuPanel* panel);

// Closes the call-out the component is shown in, if any (asynchronously, as the call-out does).
void closeEnclosingCallout(juce::Component& component);

// The nearest PluginEditor among the component and its parents, else its top-level ancestor.
juce::Component& findEditorOrTopLevel(juce::Component& component);

} // namespace velkora
