// The editor's file dialogs, shown for real (no answerer), with a name that starts with "~": JUCE's browser
// takes it for a home folder, and the panel keeps the file named before from opening in its place. Each
// folder holds "a", "m~", "~", "~b take" and "z".
#include "editor/harness/ComponentSearch.h"
#include "editor/harness/FileDialogs.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <editor/choosers/FileChoice.h>
#include <editor/choosers/TildeNamePanel.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>
#include <support/UniqueTempFolder.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
const juce::StringArray stems{"a", "m~", "~", "~b take", "z"};

struct TildeFolder
{
    ~TildeFolder() { folder.deleteRecursively(); }
    juce::File folder = makeUniqueTempFolder("velkora-tilde-dialog-");
    juce::File entry(const juce::String& name) const { return fileNamedIn(folder, name); }
};

TildeNamePanel& panelOf(const ShownFileDialog& dialog)
{
    auto* panel = dynamic_cast<TildeNamePanel*>(dialog.browser().getPreviewComponent());
    if (panel == nullptr)
        throw std::runtime_error("The dialog has no tilde name panel");
    return *panel;
}

// Real input to the dialog; every posted message (a double-click's press of Open among them) has run
// when a gesture returns.
struct DialogInput
{
    explicit DialogInput(const ShownFileDialog& shown) : dialog(shown), input(shown.window()) {}

    void click(juce::Point<int> at)
    {
        input.wait(600); // never part of a double-click
        input.click(at);
        runMessageLoopUntilPostedMarkerRuns();
    }
    void clickRow(const juce::String& name) { click(dialog.rowCentre(name)); }
    void doubleClickRow(const juce::String& name)
    {
        input.wait(600);
        input.doubleClick(dialog.rowCentre(name));
        runMessageLoopUntilPostedMarkerRuns();
    }
    void clickOpen() { click(centreInWindow(dialog.button("Open"))); }
    // The box takes the keyboard focus only while its window has the display's input focus.
    bool clickIntoFileBox()
    {
        const auto at = centreInWindow(dialog.fileBox());
        focusAndPointAt(dialog.window(), at);
        click(at);
        return dialog.fileBox().hasKeyboardFocus(false);
    }

    const ShownFileDialog& dialog;
    SyntheticInput input;
};

// Clicks on `z`, then on `~`, then Open; clicks on `m~`, then double-clicks on `~`; clicks on `~b take`.
// Neither opens a file while the dialog stays, and the panel names the row and gives the advice.
void expectTildeRowsOpenNothing(const ShownFileDialog& dialog, const juce::String& extension,
                                const juce::String& advice, const std::function<bool()>& anythingOpened)
{
    DialogInput user(dialog);
    auto& open = dialog.button("Open");
    auto& panel = panelOf(dialog);

    user.clickRow("z" + extension);
    EXPECT_EQ(dialog.fileBox().getText(), "z" + extension);
    EXPECT_TRUE(open.isEnabled());
    EXPECT_EQ(panel.getMessage(), "");

    user.clickRow("~" + extension);
    EXPECT_EQ(dialog.fileBox().getText(), "~" + extension) << "the box names the row clicked";
    EXPECT_FALSE(open.isEnabled());
    EXPECT_TRUE(panel.getMessage().startsWith("\"~" + extension + "\" cannot be opened here"))
        << panel.getMessage();
    EXPECT_TRUE(panel.getMessage().endsWith(advice)) << panel.getMessage();
    user.clickOpen();
    EXPECT_FALSE(anythingOpened()) << "Open opened the file clicked before";
    ASSERT_EQ(findShownFileDialog(), &dialog.window());

    user.clickRow("m~" + extension);
    EXPECT_TRUE(open.isEnabled()) << "a \"~\" inside a name is no trouble";
    EXPECT_EQ(panel.getMessage(), "");
    user.doubleClickRow("~" + extension);
    EXPECT_FALSE(anythingOpened()) << "the double-click opened the file clicked before";
    ASSERT_EQ(findShownFileDialog(), &dialog.window());

    user.clickRow("~b take" + extension);
    EXPECT_EQ(dialog.fileBox().getText(), "~b take" + extension);
    EXPECT_FALSE(open.isEnabled());
    EXPECT_TRUE(panel.getMessage().startsWith("\"~b take" + extension + "\"")) << panel.getMessage();
    const auto highlighted = dialog.browser().getHighlightedFile();
    EXPECT_EQ(highlighted, juce::File("~b take" + extension)) << "the row clicked stays highlighted";
}

class TildeSampleDialog : public testing::Test
{
protected:
    TildeSampleDialog()
    {
        for (const auto& stem : stems)
            if (!writeTestSample("tilde-dialog-source").copyFileTo(samples.entry(stem + ".wav")))
                throw std::runtime_error("The samples could not be written");
    }
    ~TildeSampleDialog() override
    {
        window.reset();
        runMessageLoopUntilPostedMarkerRuns();
    }

    // Opens the editor on one sample track playing the named sample, and its sample dialog from the source
    // button; the dialog starts at that sample.
    ShownFileDialog openDialogOn(const juce::String& sampleName)
    {
        ProjectSpec project;
        project.tracks = {TrackSpec{TrackSpec::Kind::sample, {}, samples.entry(sampleName)}};
        window = std::make_unique<EditorWindow>(project);
        runMessageLoopUntilPostedMarkerRuns();
        auto* source = findById<juce::Button>(window->editor(), "track-01-plugin-name");
        if (source == nullptr)
            throw std::runtime_error("no source button");
        SyntheticInput(window->editor()).click(centreInWindow(*source));
        return ShownFileDialog::waitFor(stems.size());
    }
    juce::String samplePath() const { return window->processor().getSampleSourcePath(0); }
    bool loadStarted() const
    {
        return window->processor().isTrackSampleLoading(0) ||
               samplePath() != samples.entry("a.wav").getFullPathName();
    }

    TildeFolder samples;
    std::unique_ptr<EditorWindow> window;
};
} // namespace

TEST_F(TildeSampleDialog, OpensNoOtherSampleThanTheOneClickedAndAnOrdinaryClickStillOpensIt)
{
    const auto dialog = openDialogOn("a.wav");
    ASSERT_NO_FATAL_FAILURE(expectTildeRowsOpenNothing(
        dialog, ".wav",
        "Drop the file on its track's row, or step to it with NEXT or PREV from a sample in its folder.",
        [this] { return loadStarted(); }));

    // What the user types in the box stays while the "~" row is highlighted.
    DialogInput user(dialog);
    ASSERT_TRUE(user.clickIntoFileBox());
    for (const auto character : juce::String("a.wav"))
        user.input.key(juce::KeyPress(static_cast<int>(character), {}, character));
    ASSERT_TRUE(
        runMessageLoopUntil([&] { return dialog.button("Open").isEnabled(); }, messageLoopEventTimeoutMs));
    EXPECT_EQ(dialog.fileBox().getText(), "a.wav");

    user.clickRow("z.wav");
    user.clickOpen();
    ASSERT_TRUE(runMessageLoopUntil(
        [&]
        {
            window->tick();
            return samplePath() == samples.entry("z.wav").getFullPathName() &&
                   !window->processor().isTrackSampleLoading(0);
        },
        messageLoopEventTimeoutMs));
    EXPECT_EQ(findShownFileDialog(), nullptr);
}

TEST_F(TildeSampleDialog, OpenedAtATildeSampleItSaysWhyAndOpenIsUnavailable)
{
    const auto dialog = openDialogOn("~b take.wav");
    ASSERT_TRUE(runMessageLoopUntil([&] { return panelOf(dialog).getMessage().isNotEmpty(); },
                                    messageLoopEventTimeoutMs));
    EXPECT_TRUE(panelOf(dialog).getMessage().startsWith("\"~b take.wav\"")) << panelOf(dialog).getMessage();
    EXPECT_EQ(dialog.fileBox().getText(), "~b take.wav");
    EXPECT_FALSE(dialog.button("Open").isEnabled());
}

TEST(TildeInstrumentDialog, ChoosesNoOtherBundleThanTheOneClickedAndAnOrdinaryClickStillChoosesIt)
{
    // Bundles are folders: the instrument dialog may choose folders as well as files.
    TildeFolder bundles;
    for (const auto& stem : stems)
        ASSERT_TRUE(bundles.entry(stem + ".vst3").getChildFile("Contents").createDirectory());
    std::vector<juce::File> results;
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                       juce::FileBrowserComponent::canSelectDirectories;
    FileChoice choice({"Choose", bundles.folder, "*.vst3", flags, "Rename it."},
                      [&results](const juce::File& result) { results.push_back(result); });
    const auto dialog = ShownFileDialog::waitFor(stems.size());

    ASSERT_NO_FATAL_FAILURE(
        expectTildeRowsOpenNothing(dialog, ".vst3", "Rename it.", [&results] { return !results.empty(); }));

    DialogInput user(dialog);
    user.clickRow("z.vst3");
    user.clickOpen();
    ASSERT_TRUE(runMessageLoopUntil([&results] { return !results.empty(); }, messageLoopEventTimeoutMs));
    EXPECT_EQ(results, std::vector<juce::File>{bundles.entry("z.vst3")});
}

TEST_F(TildeSampleDialog, ClosingTheEditorWithATildeRowHighlightedClosesTheDialogAndItsPanel)
{
    for (const auto order :
         {EditorWindow::CloseOrder::offScreenFirst, EditorWindow::CloseOrder::whileShowing})
    {
        const auto dialog = openDialogOn("a.wav");
        DialogInput user(dialog);
        user.clickRow("~b take.wav");
        // The file box holds the focus, as after typing: the box's focus loss comes as the dialog closes.
        ASSERT_TRUE(user.clickIntoFileBox());
        juce::Component::SafePointer<juce::Component> panel(&panelOf(dialog));

        window->closeEditor(order);
        runMessageLoopUntilPostedMarkerRuns();
        EXPECT_EQ(findShownFileDialog(), nullptr);
        EXPECT_EQ(panel.getComponent(), nullptr);
        window.reset();
    }
}

TEST(TildeDialogLifetime, TheBrowserKeepsThePanelWhenTheResultCallbackDestroysTheChoice)
{
    TildeFolder bundles;
    for (const auto& stem : stems)
        ASSERT_TRUE(writeTestSample("tilde-dialog-source").copyFileTo(bundles.entry(stem + ".wav")));
    std::unique_ptr<FileChoice> choice;
    juce::Component::SafePointer<juce::Component> panel;
    bool panelOutlivedTheChoice = false;
    choice = std::make_unique<FileChoice>(
        FileChoiceRequest{"Choose", bundles.folder, "*.wav",
                          juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles},
        [&](const juce::File&)
        {
            choice.reset();
            // The dialog's browser, which points at the panel, goes only after this callback.
            panelOutlivedTheChoice = panel != nullptr;
        });
    const auto dialog = ShownFileDialog::waitFor(stems.size());
    panel = &panelOf(dialog);

    DialogInput user(dialog);
    user.clickRow("~.wav");
    user.clickRow("z.wav");
    ASSERT_TRUE(user.clickIntoFileBox());
    user.clickOpen();
    ASSERT_EQ(choice, nullptr);
    EXPECT_TRUE(panelOutlivedTheChoice);
    EXPECT_EQ(panel.getComponent(), nullptr) << "the panel goes with its browser";
    EXPECT_EQ(findShownFileDialog(), nullptr);
}
