#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkora
{

// Lets what the user did last decide what a dialog that opens one file opens. JUCE's browser writes the
// highlighted list item into the file box whenever the box loses the keyboard focus (a click on Open takes
// it), and opens what the box names: a name typed there would give way to the item the dialog highlighted as
// it opened. With a keeper, what was typed since the list last moved its highlight or was clicked stands,
// and the highlight goes as the box loses the focus. Return after a typed path to a file opens that file, as
// Return after a typed name does (the browser alone would only go to the file's folder).
class TypedNameKeeper : public juce::ReferenceCountedObject,
                        private juce::FileBrowserListener,
                        private juce::TextEditor::Listener
{
public:
    // Gives the browser a keeper for as long as the browser exists; none where nothing can be typed.
    static void attachTo(juce::FileBrowserComponent& browser);

private:
    TypedNameKeeper(juce::FileBrowserComponent& browser, juce::TextEditor& fileBox);

    void selectionChanged() override;
    void fileClicked(const juce::File&, const juce::MouseEvent&) override;
    void fileDoubleClicked(const juce::File&) override {}
    void browserRootChanged(const juce::File&) override {}
    void textEditorFocusLost(juce::TextEditor&) override;
    void textEditorReturnKeyPressed(juce::TextEditor&) override;

    juce::FileBrowserComponent& browser;
    juce::TextEditor& fileBox;
    juce::File highlighted;
    // The box's text as the list last left it.
    juce::String textFromList;

    JUCE_DECLARE_NON_COPYABLE(TypedNameKeeper)
};

} // namespace velkora
