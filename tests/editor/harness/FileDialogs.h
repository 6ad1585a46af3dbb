#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkora::editortest
{

// JUCE's own file dialog (the non-native FileChooser) as a user meets it: a window of its own on the desktop,
// whose rows and buttons are found by what they show.
class ShownFileDialog
{
public:
    // Waits until a file dialog shows and its list shows a row for each of `rows` entries of its folder (the
    // folder is read on a thread of the dialog's); throws std::runtime_error when that never comes.
    static ShownFileDialog waitFor(int rows);

    // Reads the dialog's folder anew, as the browser does when the process comes back to the front, and waits
    // until the list has learnt of the listing (the listing's change message) and shows `rows` entries;
    // throws std::runtime_error when that never comes.
    void refreshListing(int rows) const;
    // Reads the folder anew as refreshListing does, and once the listing holds `rows` entries, but before the
    // list has been told, clicks the highlighted row through JUCE's own input code, as a host's loop that
    // dispatches the press before the listing's message does; then waits until the list shows the listing.
    // Throws std::runtime_error when no row is highlighted or the listing never comes.
    void clickHighlightedRowBeforeTheListLearns(int rows) const;

    juce::FileChooserDialogBox& window() const { return *dialog; }
    juce::FileBrowserComponent& browser() const { return *fileBrowser; }
    // Throw std::runtime_error when the dialog shows no such row or button.
    juce::Point<int> rowCentre(const juce::String& listedName) const; // in the dialog window's coordinates
    juce::Button& button(const juce::String& text) const;
    // The file box: what the dialog opens unless several files are chosen.
    juce::TextEditor& fileBox() const;

private:
    ShownFileDialog(juce::FileChooserDialogBox& shown, juce::FileBrowserComponent& browser);

    juce::FileChooserDialogBox* dialog;
    juce::FileBrowserComponent* fileBrowser;
};

// The file dialog shown on the desktop, if any.
juce::FileChooserDialogBox* findShownFileDialog();

// A file of the name in the folder, joined as it is: File::getChildFile takes a name that starts with "~"
// for a home folder.
juce::File fileNamedIn(const juce::File& folder, const juce::String& name);

} // namespace velkora::editortest
