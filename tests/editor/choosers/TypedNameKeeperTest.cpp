// A name or path typed in a file dialog's box opens that file, whatever the dialog's list highlights. The
// sample dialog opens at the row's sample, which its list highlights, and JUCE's browser writes the
// highlighted item into the box whenever the box loses the focus (as to a click on Open). The editor as a
// host shows it, the input through the display server.
#include "editor/harness/ComponentSearch.h"
#include "editor/harness/FileDialogs.h"
#include "editor/harness/ServerInput.h"
#include "editor/harness/TestWindows.h"

#include <editor/choosers/FileChoice.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>
#include <support/SavedProcessorState.h>
#include <support/UniqueTempFolder.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
// The row plays `kick.wav` of folder a, beside `snare2.wav` and `hat.wav`; folder b holds `snare.wav`.
struct TypedNameSamples
{
    TypedNameSamples()
    {
        const auto source = writeTestSample("typed-name-source");
        for (const auto& file : {kick(), inFirst("snare2.wav"), inFirst("hat.wav"), otherSnare()})
            if (!file.getParentDirectory().createDirectory() || !source.copyFileTo(file))
                throw std::runtime_error("The samples could not be written");
    }
    ~TypedNameSamples() { root.deleteRecursively(); }

    juce::File inFirst(const juce::String& name) const { return root.getChildFile("a").getChildFile(name); }
    juce::File kick() const { return inFirst("kick.wav"); }
    juce::File otherSnare() const { return root.getChildFile("b").getChildFile("snare.wav"); }

    juce::File root = makeUniqueTempFolder("velkora-typed-name-");
};

// Where a component of a shown dialog is on the screen.
juce::Point<int> dialogPointOnScreen(const ShownFileDialog& dialog, juce::Point<int> inWindow)
{
    return windowOnScreen(dialog.window()) + inWindow;
}

// Clicks into the dialog's file box and types the text there, as the user does.
void typeIntoFileBox(ServerInput& server, const ShownFileDialog& dialog, const juce::String& text)
{
    auto& box = dialog.fileBox();
    server.click(dialogPointOnScreen(dialog, centreInWindow(box)));
    ASSERT_TRUE(
        runMessageLoopUntil([&box] { return box.hasKeyboardFocus(false); }, messageLoopEventTimeoutMs))
        << "the file box never took the focus";
    server.type(text);
    ASSERT_TRUE(
        runMessageLoopUntil([&box, &text] { return box.getText() == text; }, messageLoopEventTimeoutMs))
        << "the box reads " << box.getText();
}

void closeShownDialog()
{
    if (auto* shown = findShownFileDialog())
        shown->exitModalState(0);
    runMessageLoopUntil([] { return findShownFileDialog() == nullptr; }, messageLoopEventTimeoutMs);
}

// After the typing: Open clicked, Return pressed, or a list item clicked and then Open.
enum class Then
{
    open,
    returnKey,
    hatClickedThenOpen,
};

void finishChoice(ServerInput& server, const ShownFileDialog& dialog, Then then)
{
    const auto openOnScreen = [&]
    { return dialogPointOnScreen(dialog, centreInWindow(dialog.button("Open"))); };
    switch (then)
    {
    case Then::open:
        server.click(openOnScreen());
        break;
    case Then::returnKey:
        server.pressReturn();
        break;
    case Then::hatClickedThenOpen:
        server.click(dialogPointOnScreen(dialog, dialog.rowCentre("hat.wav")));
        ASSERT_TRUE(runMessageLoopUntil([&] { return dialog.fileBox().getText() == "hat.wav"; },
                                        messageLoopEventTimeoutMs));
        server.click(openOnScreen());
        break;
    }
}

class TypedSampleName : public testing::Test
{
protected:
    ~TypedSampleName() override { closeEditor(); }

    void closeEditor()
    {
        closeShownDialog();
        window.reset();
        runMessageLoopUntilPostedMarkerRuns();
    }

    // The editor in a host's window, its one sample track playing kick.wav, and the sample dialog opened with
    // a click on the row's name; the dialog highlights kick.wav.
    ShownFileDialog openDialog()
    {
        ProjectSpec project;
        project.tracks = {TrackSpec{TrackSpec::Kind::sample, {}, samples.kick()}};
        window = std::make_unique<EditorWindow>(project, WindowForm::inHostFrame, juce::Point<int>{60, 60});
        runMessageLoopUntilPostedMarkerRuns();
        auto* name = findById<juce::Button>(window->editor(), "track-01-plugin-name");
        if (name == nullptr)
            throw std::runtime_error("The row shows no name");
        server.click(window->centreOnScreen(*name));
        const auto dialog = ShownFileDialog::waitFor(3);
        if (!runMessageLoopUntil([&] { return dialog.browser().getHighlightedFile() == samples.kick(); },
                                 messageLoopEventTimeoutMs))
            throw std::runtime_error("The dialog does not highlight the row's sample");
        return dialog;
    }

    juce::String samplePath() { return window->processor().getSampleSourcePath(0); }
    // What the row's name shows (in capitals) once the editor has caught up.
    juce::String rowName()
    {
        window->tick();
        auto* name = findById<juce::Button>(window->editor(), "track-01-plugin-name");
        return name != nullptr ? name->getButtonText() : "(no name)";
    }
    juce::String savedSamplePath()
    {
        const auto saved = fixtures::readSavedState(window->processor());
        const auto* track = saved.has_value() ? saved->root->getChildByName("TRACK") : nullptr;
        return track != nullptr ? track->getStringAttribute("sampleSourcePath") : "(no saved track)";
    }

    TypedNameSamples samples;
    std::unique_ptr<EditorWindow> window;
    ServerInput server;
};
} // namespace

TEST_F(TypedSampleName, TheTypedSampleLoadsWhateverTheListHighlightsAndAListItemClickedAfterwardsWins)
{
    struct Case
    {
        const char* name;
        juce::String typed;
        Then then;
        juce::File loads; // none: nothing loads, and the dialog stays
    };
    const auto otherSnare = samples.otherSnare().getFullPathName();
    const auto snare2 = samples.inFirst("snare2.wav");
    const Case cases[] = {
        {"another folder's sample by its full path, then Open", otherSnare, Then::open, samples.otherSnare()},
        {"a name from the same folder, then Open", "snare2.wav", Then::open, snare2},
        {"another folder's sample by its full path, then Return", otherSnare, Then::returnKey,
         samples.otherSnare()},
        {"a full path in the same folder, then Return", snare2.getFullPathName(), Then::returnKey, snare2},
        {"a name from the same folder, then Return", "snare2.wav", Then::returnKey, snare2},
        {"a name, then a list item clicked and Open", "snare2.wav", Then::hatClickedThenOpen,
         samples.inFirst("hat.wav")},
        {"a path where nothing is, then Open", samples.inFirst("none.wav").getFullPathName(), Then::open, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto dialog = openDialog();
        const auto nameBefore = rowName();
        ASSERT_NO_FATAL_FAILURE(typeIntoFileBox(server, dialog, c.typed));
        ASSERT_NO_FATAL_FAILURE(finishChoice(server, dialog, c.then));

        if (c.loads == juce::File())
        {
            deliverQueuedReports(dialog.window());
            runMessageLoopUntilPostedMarkerRuns();
            EXPECT_EQ(findShownFileDialog(), &dialog.window());
            EXPECT_EQ(dialog.fileBox().getText(), c.typed) << "what was typed stays";
            EXPECT_FALSE(dialog.button("Open").isEnabled());
            EXPECT_EQ(rowName(), nameBefore);
            EXPECT_EQ(savedSamplePath(), samples.kick().getFullPathName());
        }
        else
        {
            const auto expected = c.loads.getFullPathName();
            EXPECT_TRUE(runMessageLoopUntil(
                [&]
                {
                    window->tick();
                    return samplePath() == expected && !window->processor().isTrackSampleLoading(0);
                },
                messageLoopEventTimeoutMs))
                << "the row plays " << samplePath()
                << (findShownFileDialog() != nullptr ? ", the dialog open" : "");
            EXPECT_EQ(findShownFileDialog(), nullptr);
            EXPECT_EQ(rowName(), c.loads.getFileName().toUpperCase());
            EXPECT_EQ(savedSamplePath(), expected);
        }
        closeEditor();
    }
}

// The instrument dialog goes the same way, whichever item the user highlighted.
TEST(TypedBundleName, TheInstrumentDialogChoosesTheTypedBundleRatherThanTheOneClickedBefore)
{
    struct Bundles
    {
        ~Bundles() { folder.deleteRecursively(); }
        juce::File folder = makeUniqueTempFolder("velkora-typed-bundle-");
    } bundles;
    const auto& folder = bundles.folder;
    for (const auto* name : {"a.vst3", "z.vst3"})
        ASSERT_TRUE(folder.getChildFile(name).getChildFile("Contents").createDirectory());
    std::vector<std::string> results;
    {
        const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                           juce::FileBrowserComponent::canSelectDirectories;
        FileChoice choice({"Choose a VST3 instrument", folder, "*.vst3", flags, "Rename it."},
                          [&results](const juce::File& result)
                          { results.push_back(result.getFullPathName().toStdString()); });
        const auto dialog = ShownFileDialog::waitFor(2);
        ServerInput server;
        server.click(dialogPointOnScreen(dialog, dialog.rowCentre("a.vst3")));
        ASSERT_TRUE(runMessageLoopUntil([&] { return dialog.fileBox().getText() == "a.vst3"; },
                                        messageLoopEventTimeoutMs));
        ASSERT_NO_FATAL_FAILURE(typeIntoFileBox(server, dialog, "z.vst3"));
        server.click(dialogPointOnScreen(dialog, centreInWindow(dialog.button("Open"))));
        EXPECT_TRUE(runMessageLoopUntil([&results] { return !results.empty(); }, messageLoopEventTimeoutMs));
        closeShownDialog();
    }
    EXPECT_EQ(results,
              std::vector<std::string>{folder.getChildFile("z.vst3").getFullPathName().toStdString()});
}
