#pragma once

#include "editor/menus/MenuModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace velkora
{

class LookAndFeel;

// A command menu as one searchable panel: a header, an optional search field and a list of 36-pixel rows.
// The user walks into submenus and back, filters the whole tree by typed text, and chooses a command with
// the mouse or the keys. The panel reports exactly one outcome, always later from the message queue: the
// chosen command's id (after it began to close its call-out), or the dismissal (Escape, or the panel
// destroyed while still open). Message thread only.
class MenuPanel : public juce::Component, public juce::ListBoxModel, public juce::KeyListener
{
public:
    static constexpr int rowHeight = 36;

    // The look-and-feel only makes the panel's fonts; it is not installed, so the field and the list draw
    // with whatever look-and-feel contains the panel.
    MenuPanel(LookAndFeel& fonts, MenuModel model, std::function<void(int)> onCommand,
              std::function<void()> onDismiss);
    ~MenuPanel() override;

    // A top-level item to bring into view (not select) at the next layout, once; -1 for none.
    void setScrollTargetItem(int topLevelIndex);
    // The keyboard focus into the search field (caret at the end) when it shows, else into the list.
    void focusSearchOrList();

    // The first of these two (or of destruction) decides the outcome; later calls do nothing.
    void finishWithCommand(int commandId);
    void dismiss();

    bool isFinished() const noexcept { return finished; }
    bool isSearching() const noexcept { return searching; }
    // What the header strip shows: the title at the top level, "<  " and the submenu's text inside one.
    juce::String getHeaderText() const;
    // The text a row shows at its right: the display path while searching, else the item's detail.
    juce::String getRightHandText(int row) const;

    // juce::Component
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& event) override;
    bool keyPressed(const juce::KeyPress& key) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // juce::ListBoxModel
    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    juce::String getNameForRow(int row) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& event) override;
    void returnKeyPressed(int lastRowSelected) override;

    // juce::KeyListener: keys of the search field and the list, seen before they are.
    bool keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent) override;

private:
    const std::vector<MenuModel::Item>& currentLevel() const noexcept;
    const MenuModel::Item* itemForRow(int row) const noexcept;
    bool isRowChoosable(int row) const noexcept;

    void rebuildRows(int itemToSelect);
    void activateRow(int row, bool submenusOnly);
    void goBack();
    void moveSelection(int delta);
    void selectEdgeRow(bool first);
    void applyScrollTarget();
    bool handleNavigationKey(const juce::KeyPress& key, bool fromSearchField);
    juce::Rectangle<int> headerStrip() const noexcept;

    MenuModel model;
    std::function<void(int)> onCommand;
    std::function<void()> onDismiss;

    juce::Font headerFont, smallFont, labelFont, searchFont;
    juce::TextEditor searchField;
    juce::ListBox list;

    std::vector<int> path;        // the submenus entered, from the top
    std::vector<int> visibleRows; // not searching: an index into the current level per row
    std::vector<MenuSearchResult> searchResults;
    bool searching = false;
    bool finished = false;
    int scrollTarget = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MenuPanel)
};

} // namespace velkora
