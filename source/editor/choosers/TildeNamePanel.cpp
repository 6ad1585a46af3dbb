#include "editor/choosers/TildeNamePanel.h"

namespace velkora
{
namespace
{
// Holds a panel in its browser's properties, which go last as the browser is destroyed.
struct PanelKeeper : juce::ReferenceCountedObject
{
    explicit PanelKeeper(std::unique_ptr<TildeNamePanel> kept) : panel(std::move(kept)) {}
    std::unique_ptr<TildeNamePanel> panel;
};

const juce::Identifier keeperProperty("velkoraTildeNamePanel");

// The browser gives its preview a third of its width. The dialog takes its width from the preview's as the
// browser laid it out before the dialog had a size, and would be narrower than one without a panel; at this
// width its list is about as wide as in a dialog without one, with room for the sizes and dates.
constexpr int dialogWidth = 800;
} // namespace

TildeNamePanel::TildeNamePanel(juce::String adviceToGive) : advice(std::move(adviceToGive))
{
    // The browser asks for a preview of some size before it lays it out.
    setSize(200, 200);
    message.setJustificationType(juce::Justification::topLeft);
    message.setMinimumHorizontalScale(1.0f);
    addAndMakeVisible(message);
}

void TildeNamePanel::attachToDialog(std::unique_ptr<TildeNamePanel> panel)
{
    if (panel == nullptr)
        return;
    if (auto* dialog = panel->findParentComponentOfClass<juce::FileChooserDialogBox>())
        dialog->setBounds(dialog->getBounds().withSizeKeepingCentre(dialogWidth, dialog->getHeight()));
    if (auto* browser = dynamic_cast<juce::FileBrowserComponent*>(panel->getParentComponent()))
        browser->getProperties().set(keeperProperty, new PanelKeeper(std::move(panel)));
}

void TildeNamePanel::resized()
{
    message.setBounds(getLocalBounds().reduced(4, 0));
}

TildeNamePanel::Row TildeNamePanel::highlightedRow(juce::FileBrowserComponent& browser)
{
    auto* display = browser.getDisplayComponent();
    auto* rows = dynamic_cast<juce::ListBox*>(display);
    if (rows == nullptr || rows->getNumSelectedRows() != 1)
        return {};
    const auto& list = display->directoryContentsList;
    juce::DirectoryContentsList::FileInfo info;
    if (!list.getFileInfo(rows->getSelectedRow(0), info))
        return {};
    return {list.getDirectory(), info.filename};
}

void TildeNamePanel::selectedFileChanged(const juce::File&)
{
    auto* browser = dynamic_cast<juce::FileBrowserComponent*>(getParentComponent());
    if (browser == nullptr || adjustingBrowser)
        return;

    // The browser also calls here as the user types in the file box: only a newly highlighted row is
    // looked at, so that what is typed stays.
    const auto row = highlightedRow(*browser);
    if (row == lastRow)
        return;
    lastRow = row;

    // A listed name never holds a separator, so getChildFile misreads exactly the names it takes for an
    // absolute path: those that start with "~".
    if (row.name.isEmpty() || !juce::File::isAbsolutePath(row.name))
    {
        message.setText({}, juce::dontSendNotification);
        return;
    }
    message.setText("\"" + row.name +
                        "\" cannot be opened here: this dialog takes a name that starts with \"~\" " +
                        "for a home folder.\n\n" + advice,
                    juce::dontSendNotification);

    // The box then names a path where the browser finds nothing to open; the dialog, told after this call,
    // makes Open unavailable, and a double-click only presses Open.
    const juce::ScopedValueSetter<bool> adjusting(adjustingBrowser, true);
    const auto rowFile = row.folder.getChildFile(row.name);
    browser->setFileName(row.name);
    // setFileName highlights the row of the path the box names, or none: the row the user chose stays.
    browser->getDisplayComponent()->setSelectedFile(rowFile);
}

} // namespace velkora
