#include "editor/choosers/TypedNameKeeper.h"

namespace velkora
{
namespace
{
const juce::Identifier keeperProperty("velkoraTypedNameKeeper");

juce::TextEditor* fileBoxOf(juce::FileBrowserComponent& browser)
{
    // The browser's one text box of its own; the folder box above the list is a combo box.
    for (auto* child : browser.getChildren())
        if (auto* box = dynamic_cast<juce::TextEditor*>(child))
            return box;
    return nullptr;
}
} // namespace

void TypedNameKeeper::attachTo(juce::FileBrowserComponent& browser)
{
    auto* box = fileBoxOf(browser);
    if (box == nullptr || box->isReadOnly() ||
        dynamic_cast<juce::ListBox*>(browser.getDisplayComponent()) == nullptr)
        return;
    // The browser's properties go after its box, its list, its listing and their listeners: the keeper is
    // never told of anything once it is gone, and never needs to take itself off their lists.
    browser.getProperties().set(keeperProperty, new TypedNameKeeper(browser, *box));
}

TypedNameKeeper::TypedNameKeeper(juce::FileBrowserComponent& browserToWatch, juce::TextEditor& box)
    : browser(browserToWatch), fileBox(box)
{
    keepShown();
    browser.addListener(this);
    fileBox.addListener(this);
    browser.getDisplayComponent()->directoryContentsList.addChangeListener(this);
}

juce::ListBox* TypedNameKeeper::rows() const
{
    // None once the browser has begun to take itself apart.
    return dynamic_cast<juce::ListBox*>(browser.getDisplayComponent());
}

TypedNameKeeper::Highlight TypedNameKeeper::itemAt(int row) const
{
    const auto& listing = browser.getDisplayComponent()->directoryContentsList;
    Highlight item{listing.getDirectory(), {}, row};
    juce::DirectoryContentsList::FileInfo info;
    if (listing.getFileInfo(row, info))
        item.name = info.filename;
    return item;
}

TypedNameKeeper::Highlight TypedNameKeeper::shown() const
{
    auto* list = rows();
    if (list == nullptr || list->getNumSelectedRows() != 1)
        return {};
    return itemAt(list->getSelectedRow(0));
}

bool TypedNameKeeper::listingMovedUnderKept() const
{
    return kept.row >= 0 && rows() != nullptr && !(itemAt(kept.row) == kept);
}

void TypedNameKeeper::keepShown()
{
    kept = shown();
    textFromList = fileBox.getText();
}

void TypedNameKeeper::selectionChanged()
{
    // Also told as the box's text changes: only a new highlighted row is the list's doing. Once the kept row
    // shows another item, the listing was read anew and the list not yet told: whatever the list does then
    // is not the user's, and the highlight goes back on the kept item once the list is told.
    if (adjusting || rows() == nullptr || shown().row == kept.row || listingMovedUnderKept())
        return;
    keepShown();
}

void TypedNameKeeper::fileClicked(const juce::File& file, const juce::MouseEvent&)
{
    // The list highlighted the row before telling of the click. A click on the item already highlighted
    // leaves the box as it is, and so does one the list took in while its listing was being read anew: the
    // item is highlighted afresh, so that the browser writes it into the box as for any other.
    if (adjusting || rows() == nullptr)
        return;
    if (shown().row == kept.row && !listingMovedUnderKept() && fileBox.getText() == textFromList)
        return;
    // The list's row holds `file`, and the deselection refreshes the rows from the listing: a listing read anew
    // in the meantime would put another item there.
    const auto clicked = file;
    {
        const juce::ScopedValueSetter<bool> adjustingList(adjusting, true);
        browser.deselectAllFiles();
        browser.getDisplayComponent()->setSelectedFile(clicked);
    }
    keepShown();
}

void TypedNameKeeper::textEditorFocusLost(juce::TextEditor&)
{
    // Told before the browser writes the highlighted item into the box: the highlight goes when something was
    // typed since the list left the box, or when its row shows another item than the one the user chose.
    auto* list = rows();
    if (list == nullptr || list->getNumSelectedRows() == 0)
        return;
    const auto text = fileBox.getText();
    if ((text.isNotEmpty() && text != textFromList) || listingMovedUnderKept())
        browser.deselectAllFiles();
}

void TypedNameKeeper::textEditorReturnKeyPressed(juce::TextEditor&)
{
    // Told before the browser acts on the key. Given the file's folder and its name alone, it opens the file
    // as after a typed name; unless the name alone would name another file there (one that starts with "~").
    const auto text = fileBox.getText();
    if (!text.containsChar(juce::File::getSeparatorChar()))
        return;
    const auto file = browser.getRoot().getChildFile(text);
    const auto folder = file.getParentDirectory();
    if (!file.existsAsFile() || folder.getChildFile(file.getFileName()) != file)
        return;
    browser.setRoot(folder);
    browser.setFileName(file.getFileName());
}

void TypedNameKeeper::changeListenerCallback(juce::ChangeBroadcaster*)
{
    // The listing changed: the list learns of it here (the browser's own listener may come before or after),
    // and its highlight goes back on the kept item's new row, or on none while the item is not listed. Done
    // without telling anyone, so that the browser writes nothing into the box: it still names what the user
    // named.
    auto* list = rows();
    if (list == nullptr || (kept.row < 0 && kept.name.isEmpty()))
        return;
    const auto& listing = browser.getDisplayComponent()->directoryContentsList;
    if (kept.folder != listing.getDirectory())
    {
        // Another folder: the list drops its highlight itself.
        kept = {};
        return;
    }
    int row = -1;
    for (int i = listing.getNumFiles(); --i >= 0 && row < 0;)
        if (itemAt(i).name == kept.name)
            row = i;
    // Cleared first, the list has no highlight to drop, nor to tell of, as it learns of the new listing.
    list->setSelectedRows({}, juce::dontSendNotification);
    list->updateContent();
    if (row >= 0)
    {
        juce::SparseSet<int> keptRow;
        keptRow.addRange({row, row + 1});
        list->setSelectedRows(keptRow, juce::dontSendNotification);
    }
    kept.row = row;
    // Gone once the listing is read to its end.
    if (row < 0 && !listing.isStillLoading())
        kept = {};
}

} // namespace velkora
