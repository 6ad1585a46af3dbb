#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkora
{

// Lets what the user did last decide what a dialog that opens one file opens. JUCE's browser writes the
// highlighted list item into the file box whenever the box loses the keyboard focus (a click on Open takes
// it), and opens what the box names: a name typed there would give way to the item the dialog highlighted as
// it opened. With a keeper, what was typed since the list last moved its highlight or was clicked stands,
// and the highlight goes as the box loses the focus; a click on a list item names that item, also the one
// already highlighted. Return after a typed path to a file opens that file, as Return after a typed name does
// (the browser alone would only go to the file's folder).
//
// The browser refreshes its listing on its own (as the process comes back to the front), and the list keeps
// its highlighted row number while the listing under it changes: the keeper puts the highlight back on the
// item the user highlighted (or on none, once that item is gone), without touching the box, and a row that
// came to show another item is never taken for the user's choice.
class TypedNameKeeper : public juce::ReferenceCountedObject,
                        private juce::FileBrowserListener,
                        private juce::TextEditor::Listener,
                        private juce::ChangeListener
{
public:
    // Gives the browser a keeper for as long as the browser exists; none where nothing can be typed, or where
    // the browser shows no list (a tree).
    static void attachTo(juce::FileBrowserComponent& browser);

private:
    TypedNameKeeper(juce::FileBrowserComponent& browser, juce::TextEditor& fileBox);

    // A highlighted list item: the folder listed, its name as listed there, and its row; a row alone while
    // the listing is being read anew, none at all for no highlight.
    struct Highlight
    {
        juce::File folder;
        juce::String name;
        int row = -1;
        bool operator==(const Highlight& other) const
        {
            return row == other.row && folder == other.folder && name == other.name;
        }
    };

    juce::ListBox* rows() const;
    // The item the listing holds at a row now; the list may not have learnt of it yet.
    Highlight itemAt(int row) const;
    // What the list highlights now, read from the listing as it is now.
    Highlight shown() const;
    // The kept item's row shows another item: the listing was read anew and the list not yet told.
    bool listingMovedUnderKept() const;
    void keepShown();

    void selectionChanged() override;
    void fileClicked(const juce::File&, const juce::MouseEvent&) override;
    void fileDoubleClicked(const juce::File&) override {}
    void browserRootChanged(const juce::File&) override {}
    void textEditorFocusLost(juce::TextEditor&) override;
    void textEditorReturnKeyPressed(juce::TextEditor&) override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override;

    juce::FileBrowserComponent& browser;
    juce::TextEditor& fileBox;
    // The item the user (or the dialog, as it opened) highlighted last.
    Highlight kept;
    // The box's text as the list last left it.
    juce::String textFromList;
    bool adjusting = false;

    JUCE_DECLARE_NON_COPYABLE(TypedNameKeeper)
};

} // namespace velkora
