/*
 * Shows a menu model as a header, an optional search field and a list, and lets mouse and keyboard
 * walk through it. The path holds the submenus entered, and the search text filters the level that
 * path names. When either changes, rebuildRows refills the row tables, which painting, selection
 * and activation then read through itemForRow. Choosing a command or dismissing the panel sets a
 * flag that lets at most one of the two callbacks be posted. That callback runs in a later message
 * and must not depend on the panel still existing.
 */
#include "editor/menus/MenuPanel.h"

#include "editor/lookandfeel/LookAndFeel.h"
#include "editor/menus/MenuCallout.h"
#include "editor/menus/MenuKeys.h"
#include "editor/menus/MenuSearchField.h"

#include <algorithm>

namespace velkora
{
namespace
{
constexpr int headerGap = 8;
constexpr int headerHeight = 20;
constexpr int searchFieldHeight = 30;
constexpr int sideMargin = 12;
// Multiplied into the alpha of the dim text colour for disabled rows.
constexpr float disabledOpacity = 0.45f;

const juce::Colour selectedRowColour{0x33c39cffu};
} // namespace

MenuPanel::MenuPanel(LookAndFeel& fonts, MenuModel menuModel, std::function<void(int)> commandCallback,
                     std::function<void()> dismissCallback)
    : model(std::move(menuModel)), onCommand(std::move(commandCallback)),
      onDismiss(std::move(dismissCallback)), headerFont(fonts.makeFont(11.0f, 0.0f)),
      smallFont(fonts.makeFont(10.0f, 0.0f)), labelFont(fonts.makeFont(12.0f, 0.0f)),
      searchFont(fonts.makeFont(13.0f, 0.0f))
{
    setComponentID("velkora-menu-panel");
    setTitle(model.title);
    setDescription("Velkora command menu");
    setWantsKeyboardFocus(true);

    searchField.setComponentID("velkora-menu-search");
    styleMenuSearchField(searchField, searchFont, model.searchLabel);
    searchField.onTextChange = [this] { rebuildRows(-1); };
    searchField.onReturnKey = [this] { activateRow(list.getSelectedRow(), false); };
    searchField.onEscapeKey = [this] { dismiss(); };
    // The focus sits in the field or the list, not in the panel. JUCE asks a component's key
    // listeners before the component itself, so the panel sees the arrow keys before the text
    // editor or the list can use them.
    searchField.addKeyListener(this);
    if (model.showSearch)
        addAndMakeVisible(searchField);

    list.setComponentID("velkora-menu-list");
    list.setTitle("Commands");
    list.setDescription("Available menu commands");
    list.setModel(this);
    list.setRowHeight(rowHeight);
    list.setMultipleSelectionEnabled(false);
    list.setColour(juce::ListBox::backgroundColourId, LookAndFeel::wellColour());
    list.setOutlineThickness(0);
    // The base style's bright scroll-bar thumb would be the loudest thing in the panel: keep it a quiet grey.
    list.getVerticalScrollBar().setColour(juce::ScrollBar::thumbColourId, LookAndFeel::outlineColour());
    list.addKeyListener(this);
    addAndMakeVisible(list);

    // Sized for the largest level, so the panel keeps its size while the user walks through submenus.
    const int rows =
        std::min(std::clamp(model.visibleRows, 3, 16), std::max(largestMenuLevel(model.items), 1));
    // The list starts at 8 + 20 + 8 = 36 without a search field and at 36 + 30 + 8 = 74 with one,
    // so 52 and 90 both leave it 16 pixels more than its rows need. A change to the layout
    // constants has to be matched here.
    setSize(std::clamp(model.width, 280, 760), rows * rowHeight + (model.showSearch ? 90 : 52));
    // The row tables are still empty while setSize lays the panel out; this fills them for the top
    // level, with nothing selected.
    rebuildRows(-1);
}

MenuPanel::~MenuPanel()
{
    // Closed from outside (a click elsewhere, the editor going away) before anything was chosen.
    if (!finished)
    {
        finished = true;
        if (auto callback = std::exchange(onDismiss, nullptr))
            juce::MessageManager::callAsync(std::move(callback));
    }
    // The field and the list are still alive after this body, so they must stop referring to the
    // panel here.
    onCommand = nullptr;
    searchField.removeKeyListener(this);
    list.removeKeyListener(this);
    list.setModel(nullptr);
}

void MenuPanel::setScrollTargetItem(int topLevelIndex)
{
    // This is an item index of the top level, not a row. If the list has no height yet, the target
    // is kept until resized() applies it.
    scrollTarget = topLevelIndex;
    // The panel is laid out once, before the target arrives: bring the row into view now.
    applyScrollTarget();
}

void MenuPanel::focusSearchOrList()
{
    if (model.showSearch)
    {
        searchField.grabKeyboardFocus();
        searchField.moveCaretToEnd();
    }
    else
        list.grabKeyboardFocus();
}

void MenuPanel::finishWithCommand(int commandId)
{
    if (finished)
        return;
    // Set before the call-out closes, so that the destructor does not post a dismissal on top of
    // the command.
    finished = true;
    // Moved into the message together with the id, because the call-out may have deleted the panel
    // by the time the message runs.
    auto callback = std::exchange(onCommand, nullptr);
    onDismiss = nullptr;
    closeEnclosingCallout(*this);
    if (callback)
        juce::MessageManager::callAsync([callback = std::move(callback), commandId] { callback(commandId); });
}

void MenuPanel::dismiss()
{
    if (finished)
        return;
    // As in finishWithCommand, the flag comes first, so a second call or the destructor finds the
    // panel already finished.
    finished = true;
    auto callback = std::exchange(onDismiss, nullptr);
    onCommand = nullptr;
    closeEnclosingCallout(*this);
    if (callback)
        juce::MessageManager::callAsync(std::move(callback));
}

const std::vector<MenuModel::Item>& MenuPanel::currentLevel() const noexcept
{
    return menuLevel(model.items, path);
}

juce::String MenuPanel::getHeaderText() const
{
    const auto& level = currentLevel();
    // The address comparison catches a path that menuLevel could not follow and answered with the
    // top level; the title is then the right header.
    if (path.empty() || &level == &model.items)
        return model.title.toUpperCase();

    // The last submenu entered: the item the path's last index names in its parent level.
    const auto parentPath = std::vector<int>(path.begin(), path.end() - 1);
    // The full path was resolved just above, so its parent path is valid too and its last index
    // lies inside that level.
    const auto& parent = menuLevel(model.items, parentPath);
    return "<  " + parent[static_cast<size_t>(path.back())].text.toUpperCase();
}

// Single translation from a list row to its item. While searching, a row indexes the search
// results; otherwise it indexes visibleRows, which gives the index in the current level. Rows
// outside the table give null.
const MenuModel::Item* MenuPanel::itemForRow(int row) const noexcept
{
    if (row < 0)
        return nullptr;
    if (searching)
        return row < static_cast<int>(searchResults.size()) ? searchResults[static_cast<size_t>(row)].item
                                                            : nullptr;
    if (row >= static_cast<int>(visibleRows.size()))
        return nullptr;
    const auto& level = currentLevel();
    const auto index = visibleRows[static_cast<size_t>(row)];
    return index < static_cast<int>(level.size()) ? &level[static_cast<size_t>(index)] : nullptr;
}

bool MenuPanel::isRowChoosable(int row) const noexcept
{
    const auto* item = itemForRow(row);
    return item != nullptr && isChoosable(*item);
}

juce::String MenuPanel::getRightHandText(int row) const
{
    // In search rows the path already includes the item's detail, so nothing is lost by showing it
    // instead.
    if (searching)
        return row >= 0 && row < static_cast<int>(searchResults.size())
                   ? searchResults[static_cast<size_t>(row)].displayPath
                   : juce::String();
    const auto* item = itemForRow(row);
    return item != nullptr ? item->detail : juce::String();
}

// The argument is an item index in the current level, or -1 for no selection. It has no effect
// during a search, where the first choosable row is selected so that Return can act at once.
void MenuPanel::rebuildRows(int itemToSelect)
{
    // Trimmed, so a field with nothing but spaces still shows the plain level.
    const auto query = model.showSearch ? searchField.getText().trim() : juce::String();
    searching = query.isNotEmpty();
    visibleRows.clear();
    searchResults.clear();

    if (searching)
    {
        // The search covers the current level and what lies below it, not the levels above.
        searchResults = collectMenuMatches(currentLevel(), query);
        // The list has to learn the new row count before a row is selected, since it checks the
        // selection against the count it knows.
        list.updateContent();
        int first = -1;
        for (int row = 0; row < getNumRows() && first < 0; ++row)
            if (isRowChoosable(row))
                first = row;
        if (first >= 0)
            list.selectRow(first);
        else
            list.deselectAllRows();
    }
    else
    {
        const auto& level = currentLevel();
        int rowToSelect = -1;
        for (int index = 0; index < static_cast<int>(level.size()); ++index)
            if (level[static_cast<size_t>(index)].kind != MenuModel::ItemKind::separator)
            {
                // With a command, a separator and a command, visibleRows becomes {0, 2}, so item 2
                // is selected as row 1.
                if (index == itemToSelect)
                    rowToSelect = static_cast<int>(visibleRows.size());
                visibleRows.push_back(index);
            }
        list.updateContent();
        if (rowToSelect >= 0)
            list.selectRow(rowToSelect);
        else
            list.deselectAllRows();
    }
    // The header and the "NO MATCHES" text are drawn by the panel itself, so updating the list
    // does not refresh them.
    repaint();
}

// With submenusOnly, as for the Right key, a submenu opens but a command is not triggered. Section
// headers count as disabled and stop at the first check.
void MenuPanel::activateRow(int row, bool submenusOnly)
{
    const auto* item = itemForRow(row);
    if (item == nullptr || !item->enabled)
        return;

    if (item->kind == MenuModel::ItemKind::command)
    {
        if (!submenusOnly)
            finishWithCommand(item->commandId);
        return;
    }
    // During a search visibleRows is empty, so the index below would be out of range.
    if (item->kind != MenuModel::ItemKind::submenu || searching)
        return;

    // The path stores item indices rather than rows, because menuLevel counts separators as well.
    path.push_back(visibleRows[static_cast<size_t>(row)]);
    // Without a notification, since onTextChange would only cause a rebuild that the next line
    // does anyway.
    searchField.setText({}, juce::dontSendNotification);
    rebuildRows(-1);
    focusSearchOrList();
}

void MenuPanel::goBack()
{
    if (path.empty())
        return;
    // Kept so that the parent level opens with the submenu just left selected.
    const int left = path.back();
    path.pop_back();
    searchField.setText({}, juce::dontSendNotification);
    rebuildRows(left);
}

void MenuPanel::moveSelection(int delta)
{
    const int rows = getNumRows();
    if (rows == 0 || delta == 0)
        return;

    // Steps over rows that cannot be chosen and counts the ones that can. At an end the selection lands on
    // the last choosable row passed, so a page that runs past the end still reaches it.
    const int direction = delta > 0 ? 1 : -1;
    const int selected = list.getSelectedRow();
    // Without a selection the walk starts just outside the list, so Down finds the first choosable
    // row and Up the last.
    int row = selected >= 0 ? selected : (direction > 0 ? -1 : rows);
    int reached = -1;
    // With choosable rows 1 and 3 around a disabled row 2, one step down from row 1 lands on row
    // 3. Five steps down also end there, because the loop breaks at the end of the list.
    for (int passed = 0; passed < std::abs(delta);)
    {
        row += direction;
        if (row < 0 || row >= rows)
            break;
        if (isRowChoosable(row))
        {
            reached = row;
            ++passed;
        }
    }
    // With nothing choosable in that direction, the selection stays where it is.
    if (reached >= 0)
        list.selectRow(reached);
}

void MenuPanel::selectEdgeRow(bool first)
{
    const int rows = getNumRows();
    for (int i = 0; i < rows; ++i)
    {
        // Searches inwards from the chosen end, so a header at the top is passed over; if no row
        // can be chosen, the selection does not change.
        const int row = first ? i : rows - 1 - i;
        if (isRowChoosable(row))
        {
            list.selectRow(row);
            return;
        }
    }
}

// Shared by layout, painting and the mouse check, so the area that reacts to a click is the one
// where the header is drawn.
juce::Rectangle<int> MenuPanel::headerStrip() const noexcept
{
    const int available = std::max(getHeight() - 2 * headerGap, 0);
    return {sideMargin, headerGap, std::max(getWidth() - 2 * sideMargin, 0),
            std::min(available, headerHeight)};
}

void MenuPanel::resized()
{
    // The header, the gaps and the field each take at most the height still left. In a panel that
    // is too low, the list is the first to shrink, down to zero.
    const int available = std::max(getHeight() - 2 * headerGap, 0);
    const auto header = headerStrip();
    int rest = available - header.getHeight();
    const int gapBelowHeader = std::min(rest, headerGap);
    rest -= gapBelowHeader;
    int y = header.getBottom() + gapBelowHeader;

    if (model.showSearch)
    {
        const int fieldHeight = std::min(rest, searchFieldHeight);
        searchField.setBounds(sideMargin, y, std::max(getWidth() - 2 * sideMargin, 0), fieldHeight);
        rest -= fieldHeight;
        y += fieldHeight + std::min(rest, headerGap);
    }
    list.setBounds(0, y, getWidth(), std::max(getHeight() - y, 0));
    applyScrollTarget();
}

void MenuPanel::applyScrollTarget()
{
    // Without a height the list cannot scroll to a row, so the target waits for a later layout.
    if (scrollTarget < 0 || list.getHeight() <= 0)
        return;
    // Used up at the first attempt, so that later resizes do not undo the user's own scrolling.
    const int target = std::exchange(scrollTarget, -1);
    // The target names a top-level item and means nothing among search results or inside a
    // submenu.
    if (searching || !path.empty())
        return;
    const auto row = std::find(visibleRows.begin(), visibleRows.end(), target);
    if (row != visibleRows.end())
        list.scrollToEnsureRowIsOnscreen(static_cast<int>(row - visibleRows.begin()));
}

void MenuPanel::paint(juce::Graphics& g)
{
    g.fillAll(LookAndFeel::wellColour());
    g.setColour(LookAndFeel::accentColour());
    g.setFont(headerFont);
    g.drawText(getHeaderText(), headerStrip(), juce::Justification::centredLeft, false);
}

// The text lies in the area of the list, so it has to be drawn after the list or the list would
// cover it.
void MenuPanel::paintOverChildren(juce::Graphics& g)
{
    if (getNumRows() > 0)
        return;
    g.setColour(LookAndFeel::dimTextColour());
    g.setFont(headerFont);
    g.drawText("NO MATCHES", list.getBounds().reduced(sideMargin), juce::Justification::centred, false);
}

void MenuPanel::mouseDown(const juce::MouseEvent& event)
{
    // At the top level goBack returns without effect, so the header needs no check of its own.
    if (event.mods.isLeftButtonDown() && headerStrip().contains(event.getPosition()))
        goBack();
}

bool MenuPanel::keyPressed(const juce::KeyPress& key)
{
    return handleNavigationKey(key, false);
}

// Called as key listener of the field and the list. Returning true consumes the key; false lets
// the component that has the focus handle it.
bool MenuPanel::keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent)
{
    return handleNavigationKey(key, originatingComponent == &searchField);
}

bool MenuPanel::handleNavigationKey(const juce::KeyPress& key, bool fromSearchField)
{
    // In the search field a space is text, so it activates a row only when it comes from
    // elsewhere.
    if (key == juce::KeyPress(juce::KeyPress::spaceKey) && hasNoModifierAtAll(key) && !fromSearchField)
    {
        activateRow(list.getSelectedRow(), false);
        return true;
    }
    if (!hasNoShiftCtrlOrAlt(key))
        return false;

    const int code = key.getKeyCode();
    // A list nine rows high moves by 8, which keeps one row in common between pages; a very low
    // list still moves by 1.
    const int page = std::max(list.getHeight() / rowHeight - 1, 1);
    if (code == juce::KeyPress::escapeKey)
        dismiss();
    else if (code == juce::KeyPress::downKey)
        moveSelection(1);
    else if (code == juce::KeyPress::upKey)
        moveSelection(-1);
    else if (code == juce::KeyPress::pageDownKey)
        moveSelection(page);
    else if (code == juce::KeyPress::pageUpKey)
        moveSelection(-page);
    else if (fromSearchField)
        return false; // Home, End, Left, Right and Return belong to the field; Return chooses through it
    else if (code == juce::KeyPress::homeKey)
        selectEdgeRow(true);
    else if (code == juce::KeyPress::endKey)
        selectEdgeRow(false);
    else if (code == juce::KeyPress::rightKey)
        activateRow(list.getSelectedRow(), true);
    else if (code == juce::KeyPress::leftKey)
        goBack();
    else if (code == juce::KeyPress::returnKey)
        activateRow(list.getSelectedRow(), false);
    else
        return false;
    // The key counts as used even when nothing moved, such as Down on the last row, so it does not
    // travel on to other components.
    return true;
}

std::unique_ptr<juce::AccessibilityHandler> MenuPanel::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::popupMenu);
}

int MenuPanel::getNumRows()
{
    return static_cast<int>(searching ? searchResults.size() : visibleRows.size());
}

void MenuPanel::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    const auto* item = itemForRow(row);
    if (item == nullptr)
        return;

    int inset = 0;
    if (!searching)
    {
        // The lookup is in range here, because itemForRow has already found an item for this row.
        const int index = visibleRows[static_cast<size_t>(row)];
        const auto& level = currentLevel();
        // Separators have no row of their own: the line is drawn at the top of the row that
        // follows, whose content moves down by 5. A separator at the end of a level is therefore
        // not drawn.
        if (index > 0 && level[static_cast<size_t>(index - 1)].kind == MenuModel::ItemKind::separator)
        {
            g.setColour(LookAndFeel::lineColour());
            g.fillRect(8, 1, std::max(width - 16, 0), 1);
            inset = 5;
        }
    }

    const bool choosable = isChoosable(*item);
    // The list can select rows that cannot be chosen, such as a clicked header; those get no
    // highlight.
    const bool selected = rowIsSelected && choosable;
    if (selected)
    {
        g.setColour(selectedRowColour);
        g.fillRect(0, inset, width, height - inset);
    }

    // The tick is cut off from the left and the detail column from the right, and the label gets
    // what remains, so the order of these steps matters.
    auto area = juce::Rectangle<int>(10, inset + 2, std::max(width - 20, 0), height - inset - 4);
    if (item->kind == MenuModel::ItemKind::sectionHeader)
    {
        g.setColour(LookAndFeel::dimTextColour());
        g.setFont(smallFont);
        g.drawText(item->text.toUpperCase(), area, juce::Justification::centredLeft, false);
        return;
    }

    const auto dimmed = LookAndFeel::dimTextColour().withMultipliedAlpha(disabledOpacity);
    if (item->ticked)
    {
        // A 5 pixel square centred in a column of 6, followed by a gap of up to 8; rows without a
        // tick do not reserve this space.
        const int tickWidth = std::min(area.getWidth(), 6);
        g.setColour(LookAndFeel::accentColour());
        g.fillRect(
            juce::Rectangle<float>(static_cast<float>(area.getX()) + static_cast<float>(tickWidth - 5) / 2.0f,
                                   static_cast<float>(area.getCentreY()) - 2.5f, 5.0f, 5.0f));
        area.removeFromLeft(tickWidth);
        area.removeFromLeft(std::min(area.getWidth(), 8));
    }

    const auto rightText = getRightHandText(row);
    const bool submenu = item->kind == MenuModel::ItemKind::submenu;
    // An area 400 wide gives a detail column of min(200, 150) = 150, so the label keeps at least
    // half. A submenu without detail gets 20 for its chevron.
    const int columnWidth = rightText.isNotEmpty() ? std::min(area.getWidth() / 2, 150) : (submenu ? 20 : 0);
    auto column = area.removeFromRight(columnWidth);
    auto rightTextArea = column;

    if (submenu)
    {
        // The chevron is 6 wide and 10 high, centred in a box of up to 12 at the right edge.
        const int chevronBox = std::min(column.getWidth(), 12);
        const float x0 =
            static_cast<float>(column.getRight() - chevronBox) + static_cast<float>(chevronBox - 6) / 2.0f;
        const float y0 =
            static_cast<float>(column.getY()) + static_cast<float>(column.getHeight() - 10) / 2.0f;
        juce::Path chevron;
        chevron.startNewSubPath(x0, y0);
        chevron.lineTo(x0 + 6.0f, y0 + 5.0f);
        chevron.lineTo(x0, y0 + 10.0f);
        g.setColour(item->enabled ? LookAndFeel::textColour() : dimmed);
        g.strokePath(chevron, juce::PathStrokeType(1.5f));
        // A submenu's detail text ends 17 pixels before the edge, so it does not run into the
        // chevron.
        rightTextArea = column.withTrimmedRight(std::min(column.getWidth(), chevronBox + 5));
    }

    g.setFont(labelFont);
    g.setColour(!item->enabled ? dimmed
                               : (selected ? LookAndFeel::accentColour() : LookAndFeel::textColour()));
    g.drawText(item->text, area, juce::Justification::centredLeft, true);

    if (rightText.isNotEmpty())
    {
        g.setFont(smallFont);
        g.setColour(item->enabled ? LookAndFeel::dimTextColour() : dimmed);
        g.drawText(rightText, rightTextArea, juce::Justification::centredRight, true);
    }
}

// Puts into words what the row shows by colour and shape. A ticked, disabled "FORWARD" becomes
// "Disabled, Checked, FORWARD", followed by the submenu note and the right-hand text if there are
// any.
juce::String MenuPanel::getNameForRow(int row)
{
    const auto* item = itemForRow(row);
    if (item == nullptr)
        return {};
    if (item->kind == MenuModel::ItemKind::separator)
        return "Separator";
    auto name = item->text;
    if (item->ticked)
        name = "Checked, " + name;
    if (!item->enabled)
        name = "Disabled, " + name;
    if (item->kind == MenuModel::ItemKind::submenu)
        name << ", submenu";
    if (const auto rightText = getRightHandText(row); rightText.isNotEmpty())
        name << ", " << rightText;
    return name;
}

void MenuPanel::listBoxItemClicked(int row, const juce::MouseEvent& event)
{
    // The second click of a double click would land on whatever the first one opened.
    if (event.getNumberOfClicks() > 1)
        return;
    activateRow(row, false);
}

void MenuPanel::returnKeyPressed(int lastRowSelected)
{
    // An unmodified Return in the list is consumed earlier by the key listener; this serves a
    // Return that the list handles itself.
    activateRow(lastRowSelected, false);
}

} // namespace velkora
