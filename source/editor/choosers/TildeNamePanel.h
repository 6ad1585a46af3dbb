#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace velkora
{

// The side panel of the editor's file dialogs (JUCE's own browser shows it as its preview). The browser
// makes each listed file with File::getChildFile, which takes a name that starts with "~" for a home
// folder: a click on such a row leaves the file box as it was, and Open, or a double-click, would then
// open the file the box still names. When such a row is highlighted, the panel puts the row's name in
// the file box instead, where the browser finds no file to open, and says why and what to do. (A name that
// is "~" alone or "~" and a login name stands for that user's home folder, which a dialog that chooses
// folders can still choose.)
//
// Only for a dialog that opens one file: with several, the browser opens its own list of chosen files,
// whatever the box says.
class TildeNamePanel : public juce::FilePreviewComponent
{
public:
    // `advice` ends the panel's message: what the user can do instead.
    explicit TildeNamePanel(juce::String advice);

    // Once the dialog shows the panel: widens the dialog for it, and hands it to the dialog's browser, which
    // keeps a pointer to it for as long as the browser exists. The browser can outlive the dialog's owner:
    // the dialog's own result callback may destroy the owner. A panel no browser took in goes at once.
    static void attachToDialog(std::unique_ptr<TildeNamePanel> panel);

    // What the panel says; empty while the highlighted row can be opened.
    juce::String getMessage() const { return message.getText(); }

    void selectedFileChanged(const juce::File& fileTheBoxNames) override;
    void resized() override;

private:
    // The one highlighted row: the folder listed and the name as it was read there.
    struct Row
    {
        juce::File folder;
        juce::String name;
        bool operator==(const Row& other) const { return folder == other.folder && name == other.name; }
    };
    static Row highlightedRow(juce::FileBrowserComponent& browser);

    juce::String advice;
    juce::Label message;
    Row lastRow;
    bool adjustingBrowser = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TildeNamePanel)
};

} // namespace velkora
