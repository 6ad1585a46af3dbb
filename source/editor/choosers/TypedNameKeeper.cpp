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
    if (box == nullptr || box->isReadOnly())
        return;
    // The browser's properties go after its box and its listeners: the keeper is never told of anything
    // once it is gone, and never needs to take itself off their lists.
    browser.getProperties().set(keeperProperty, new TypedNameKeeper(browser, *box));
}

TypedNameKeeper::TypedNameKeeper(juce::FileBrowserComponent& browserToWatch, juce::TextEditor& box)
    : browser(browserToWatch), fileBox(box), highlighted(browser.getHighlightedFile()),
      textFromList(box.getText())
{
    browser.addListener(this);
    fileBox.addListener(this);
}

void TypedNameKeeper::selectionChanged()
{
    // Also told as the box's text changes; only a new highlight is the list's doing.
    if (browser.getDisplayComponent() == nullptr)
        return;
    const auto now = browser.getHighlightedFile();
    if (now == highlighted)
        return;
    highlighted = now;
    textFromList = fileBox.getText();
}

void TypedNameKeeper::fileClicked(const juce::File&, const juce::MouseEvent&)
{
    // A click on the item already highlighted chooses it too: the box then takes its name as it loses the
    // focus.
    textFromList = fileBox.getText();
}

void TypedNameKeeper::textEditorFocusLost(juce::TextEditor&)
{
    // Told before the browser writes the highlighted item into the box.
    const auto text = fileBox.getText();
    if (text.isNotEmpty() && text != textFromList && browser.getHighlightedFile() != juce::File())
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

} // namespace velkora
