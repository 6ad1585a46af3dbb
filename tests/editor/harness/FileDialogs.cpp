#include "editor/harness/FileDialogs.h"

#include "editor/harness/ComponentSearch.h"

#include <processor/samples/SampleFilePath.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>

#include <functional>
#include <stdexcept>

namespace velkora::editortest
{
namespace
{
juce::ListBox& rowsOf(juce::FileBrowserComponent& browser)
{
    auto* rows = dynamic_cast<juce::ListBox*>(browser.getDisplayComponent());
    if (rows == nullptr)
        throw std::runtime_error("The file dialog shows no list");
    return *rows;
}

int rowOf(juce::FileBrowserComponent& browser, const juce::String& listedName)
{
    const auto& list = browser.getDisplayComponent()->directoryContentsList;
    juce::DirectoryContentsList::FileInfo info;
    for (int row = 0; list.getFileInfo(row, info); ++row)
        if (info.filename == listedName)
            return row;
    return -1;
}

// The listing is read to its end with `rows` entries, and the list shows a row for each of them.
bool listShows(juce::FileBrowserComponent& browser, int rows)
{
    const auto& list = browser.getDisplayComponent()->directoryContentsList;
    if (list.isStillLoading() || list.getNumFiles() != rows)
        return false;
    // The list box learns of the entries in a message of its own; until then a click on a row's place reaches
    // no row, or the row of the entries it knew before.
    auto& box = rowsOf(browser);
    const auto last = box.getRowPosition(rows - 1, true).getCentre();
    const auto past = box.getRowPosition(rows, true).getCentre();
    return box.getRowContainingPosition(last.x, last.y) == rows - 1 &&
           box.getRowContainingPosition(past.x, past.y) == -1;
}
} // namespace

juce::FileChooserDialogBox* findShownFileDialog()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* dialog = dynamic_cast<juce::FileChooserDialogBox*>(desktop.getComponent(i)))
            if (dialog->isShowing())
                return dialog;
    return nullptr;
}

ShownFileDialog::ShownFileDialog(juce::FileChooserDialogBox& shown, juce::FileBrowserComponent& browser)
    : dialog(&shown), fileBrowser(&browser)
{
}

ShownFileDialog ShownFileDialog::waitFor(int rows)
{
    juce::FileChooserDialogBox* dialog = nullptr;
    juce::FileBrowserComponent* browser = nullptr;
    const bool listed = runMessageLoopUntil(
        [&]
        {
            dialog = findShownFileDialog();
            browser = dialog != nullptr ? findOfType<juce::FileBrowserComponent>(*dialog) : nullptr;
            return browser != nullptr && listShows(*browser, rows);
        },
        messageLoopEventTimeoutMs);
    if (!listed)
        throw std::runtime_error("No file dialog showed its folder's " + std::to_string(rows) + " entries");
    return {*dialog, *browser};
}

void ShownFileDialog::refreshListing(int rows) const
{
    fileBrowser->refresh();
    if (!runMessageLoopUntil([&] { return listShows(*fileBrowser, rows); }, messageLoopEventTimeoutMs))
        throw std::runtime_error("The file dialog never showed its folder's " + std::to_string(rows) +
                                 " entries anew");
}

void ShownFileDialog::clickHighlightedRowBeforeTheListLearns(int rows) const
{
    auto& box = rowsOf(*fileBrowser);
    const int highlighted = box.getSelectedRow();
    auto* peer = dialog->getPeer();
    if (highlighted < 0 || peer == nullptr)
        throw std::runtime_error("The file dialog highlights no row to click");
    // Off the row's centre, where the harness's clicks go: no double click with the click that highlighted it.
    const auto where =
        dialog->getLocalPoint(&box, box.getRowPosition(highlighted, true).toFloat().getRelativePoint(0.25f, 0.5f));

    // The listing's change message waits in the queue while the message thread waits here.
    fileBrowser->refresh();
    const auto& list = fileBrowser->getDisplayComponent()->directoryContentsList;
    const auto deadline =
        juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(messageLoopEventTimeoutMs);
    while (list.isStillLoading() || list.getNumFiles() != rows)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            throw std::runtime_error("The file dialog never read its folder's " + std::to_string(rows) +
                                     " entries anew");
        juce::Thread::sleep(1);
    }

    // As JUCE's X code does: the process's modifiers first, then the event with them.
    const auto send = [peer, where](bool pressed)
    {
        auto& mods = juce::ModifierKeys::currentModifiers;
        mods = pressed ? mods.withFlags(juce::ModifierKeys::leftButtonModifier) : mods.withoutMouseButtons();
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, where, mods,
                               juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    };
    send(true);
    send(false);
    if (!runMessageLoopUntil([&] { return listShows(*fileBrowser, rows); }, messageLoopEventTimeoutMs))
        throw std::runtime_error("The file dialog never showed its folder's " + std::to_string(rows) +
                                 " entries anew");
}

juce::Point<int> ShownFileDialog::rowCentre(const juce::String& listedName) const
{
    const int row = rowOf(*fileBrowser, listedName);
    if (row < 0)
        throw std::runtime_error(("The file dialog lists no " + listedName).toStdString());
    auto& box = rowsOf(*fileBrowser);
    return dialog->getLocalPoint(&box, box.getRowPosition(row, true).getCentre());
}

juce::Button& ShownFileDialog::button(const juce::String& text) const
{
    auto* found = findOfType<juce::Button>(*dialog, [&text](juce::Button& button)
                                           { return button.getButtonText() == text; });
    if (found == nullptr)
        throw std::runtime_error(("The file dialog has no button " + text).toStdString());
    return *found;
}

juce::TextEditor& ShownFileDialog::fileBox() const
{
    // The browser's one text box of its own; the folder box above the list is a combo box.
    for (auto* child : fileBrowser->getChildren())
        if (auto* box = dynamic_cast<juce::TextEditor*>(child))
            return *box;
    throw std::runtime_error("The file dialog has no file box");
}

juce::File fileNamedIn(const juce::File& folder, const juce::String& name)
{
    return juce::File(sampleFilePathIn(folder.getFullPathName(), name));
}

} // namespace velkora::editortest
