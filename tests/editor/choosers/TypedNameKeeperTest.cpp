// A name or path typed in a file dialog's box opens that file, whatever the dialog's list highlights. The
// sample dialog opens at the row's sample, which its list highlights, and JUCE's browser writes the
// highlighted item into the box whenever the box loses the focus (as to a click on Open). The editor as a
// host shows it, the input through the display server. What the user named last opens, also when it is the
// item already highlighted, and the listing read anew (as the browser does when the process comes back to the
// front) neither moves the highlight onto another item nor lets one replace what was typed; a click on a row
// in the moment the list has still to learn of the new listing opens what the row showed.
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

#include <functional>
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
    TypedNameSamples() { restore(); }
    // Puts back what a case took away, and takes away what it added to folder a.
    void restore() const
    {
        for (const auto& file : {kick(), inFirst("snare2.wav"), inFirst("hat.wav"), otherSnare()})
            if (!file.existsAsFile() &&
                (!file.getParentDirectory().createDirectory() || !source.copyFileTo(file)))
                throw std::runtime_error("The samples could not be written");
        for (const auto& added : root.getChildFile("a").findChildFiles(juce::File::findFiles, false))
            if (!juce::StringArray{"kick.wav", "snare2.wav", "hat.wav"}.contains(added.getFileName()) &&
                !added.deleteFile())
                throw std::runtime_error("A sample could not be taken away");
    }
    ~TypedNameSamples() { root.deleteRecursively(); }

    juce::File inFirst(const juce::String& name) const { return root.getChildFile("a").getChildFile(name); }
    juce::File kick() const { return inFirst("kick.wav"); }
    juce::File otherSnare() const { return root.getChildFile("b").getChildFile("snare.wav"); }

    juce::File root = makeUniqueTempFolder("velkora-typed-name-");
    juce::File source = writeTestSample("typed-name-source");
};

// Where a component of a shown dialog is on the screen.
juce::Point<int> dialogPointOnScreen(const ShownFileDialog& dialog, juce::Point<int> inWindow)
{
    return windowOnScreen(dialog.window()) + inWindow;
}

// Types the text into the dialog's file box, as the user does: clicked into first, which selects what it
// holds, unless it has the focus, where the text goes on what is there.
void typeIntoFileBox(ServerInput& server, const ShownFileDialog& dialog, const juce::String& text)
{
    auto& box = dialog.fileBox();
    auto expected = text;
    if (box.hasKeyboardFocus(false))
        expected = box.getText() + text;
    else
        server.click(dialogPointOnScreen(dialog, centreInWindow(box)));
    ASSERT_TRUE(
        runMessageLoopUntil([&box] { return box.hasKeyboardFocus(false); }, messageLoopEventTimeoutMs))
        << "the file box never took the focus";
    server.type(text);
    ASSERT_TRUE(runMessageLoopUntil([&box, &expected] { return box.getText() == expected; },
                                    messageLoopEventTimeoutMs))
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

// What the user does in a dialog before clicking Open. The names go without their extension: the same steps
// run in both dialogs.
struct Step
{
    enum class Kind
    {
        type,          // the name typed
        typeAllButEnd, // the name typed but its last character
        typeEnd,       // its last character typed
        clickRow,      // its list item clicked
        added,         // an item of that name put in the folder, then the listing read anew
        takenAway,     // the item taken out of the folder, then the listing read anew
        addedThenHighlightedClicked, // an item of that name put in the folder, the listing read anew and the
                                     // highlighted row clicked before the list is told
    };
    Kind kind;
    juce::String stem;
};

// The dialog's folder, as the user changes it meanwhile (another program adds or removes a file).
struct ListedFolder
{
    juce::File folder;
    juce::String extension;
    // False when the entry could not be made.
    std::function<bool(const juce::File&)> addEntry;
    int rows = 0;
};

void takeSteps(ServerInput& server, const ShownFileDialog& dialog, ListedFolder& listed,
               const std::vector<Step>& steps)
{
    for (const auto& step : steps)
    {
        const auto name = step.stem + listed.extension;
        SCOPED_TRACE(name.toStdString());
        switch (step.kind)
        {
        case Step::Kind::type:
            ASSERT_NO_FATAL_FAILURE(typeIntoFileBox(server, dialog, name));
            break;
        case Step::Kind::typeAllButEnd:
            ASSERT_NO_FATAL_FAILURE(typeIntoFileBox(server, dialog, name.dropLastCharacters(1)));
            break;
        case Step::Kind::typeEnd:
            ASSERT_NO_FATAL_FAILURE(typeIntoFileBox(server, dialog, name.getLastCharacters(1)));
            break;
        case Step::Kind::clickRow:
            server.click(dialogPointOnScreen(dialog, dialog.rowCentre(name)));
            ASSERT_TRUE(runMessageLoopUntil([&] { return dialog.fileBox().getText() == name; },
                                            messageLoopEventTimeoutMs))
                << "the box reads " << dialog.fileBox().getText();
            break;
        case Step::Kind::added:
        case Step::Kind::takenAway:
        {
            const auto before = dialog.browser().getHighlightedFile();
            const auto entry = listed.folder.getChildFile(name);
            if (step.kind == Step::Kind::added)
            {
                ASSERT_TRUE(listed.addEntry(entry));
                ++listed.rows;
            }
            else
            {
                ASSERT_TRUE(entry.deleteRecursively());
                --listed.rows;
            }
            const auto typed = dialog.fileBox().getText();
            ASSERT_NO_THROW(dialog.refreshListing(listed.rows));
            EXPECT_EQ(dialog.browser().getHighlightedFile().getFullPathName(),
                      before.exists() ? before.getFullPathName() : juce::String())
                << "the highlight stays on its item, or goes with it";
            EXPECT_EQ(dialog.fileBox().getText(), typed);
            break;
        }
        case Step::Kind::addedThenHighlightedClicked:
        {
            const auto clicked = dialog.browser().getHighlightedFile();
            ASSERT_TRUE(listed.addEntry(listed.folder.getChildFile(name)));
            ++listed.rows;
            ASSERT_NO_THROW(dialog.clickHighlightedRowBeforeTheListLearns(listed.rows));
            EXPECT_EQ(dialog.browser().getHighlightedFile().getFullPathName(), clicked.getFullPathName())
                << "the clicked row's item stays highlighted";
            break;
        }
        }
    }
}

// Sequences of steps, then Open, and the item that opens.
struct NamingCase
{
    const char* name;
    std::vector<Step> steps;
    juce::String opens;
};

// In each dialog, `kick` is highlighted first, beside `hat` and `snare2`; `clap` comes before `hat`.
std::vector<NamingCase> namingCases()
{
    using Kind = Step::Kind;
    return {
        {"a name typed, the highlighted item clicked, the name typed again",
         {{Kind::type, "snare2"}, {Kind::clickRow, "kick"}, {Kind::type, "snare2"}},
         "snare2"},
        {"a name typed in part, an item added before the highlighted one, the name typed to its end",
         {{Kind::typeAllButEnd, "snare2"}, {Kind::added, "clap"}, {Kind::typeEnd, "snare2"}},
         "snare2"},
        {"nothing typed, an item added before the highlighted one", {{Kind::added, "clap"}}, "kick"},
        {"the highlighted item taken away, a name typed",
         {{Kind::takenAway, "kick"}, {Kind::type, "hat"}},
         "hat"},
        {"an item added before the highlighted one, whose row is clicked before the list learns of it",
         {{Kind::addedThenHighlightedClicked, "clap"}},
         "kick"},
        {"a name typed, an item added before the highlighted one, whose row is clicked before the list learns "
         "of it",
         {{Kind::type, "snare2"}, {Kind::addedThenHighlightedClicked, "clap"}},
         "kick"},
    };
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

TEST_F(TypedSampleName, WhatTheUserNamedLastLoadsAndTheListingReadAnewNeverNamesAnotherSample)
{
    for (const auto& c : namingCases())
    {
        SCOPED_TRACE(c.name);
        samples.restore();
        const auto dialog = openDialog();
        ListedFolder listed{samples.kick().getParentDirectory(), ".wav",
                            [this](const juce::File& entry) { return samples.source.copyFileTo(entry); }, 3};
        ASSERT_NO_FATAL_FAILURE(takeSteps(server, dialog, listed, c.steps));
        server.click(dialogPointOnScreen(dialog, centreInWindow(dialog.button("Open"))));
        // Reads the click before anything asks the server whether the dialog shows, which would leave the
        // click read but not dispatched.
        deliverQueuedReports(window->topLevel());

        // The dialog closes with its answer, and the load it asks for (none for the sample playing) ends.
        EXPECT_TRUE(runMessageLoopUntil(
            [&]
            {
                window->tick();
                return findShownFileDialog() == nullptr && !window->processor().hasQueuedSampleLoads() &&
                       !window->processor().isTrackSampleLoading(0);
            },
            messageLoopEventTimeoutMs))
            << (findShownFileDialog() != nullptr ? "the dialog stays" : "the load never ends");
        EXPECT_EQ(samplePath(), samples.inFirst(c.opens + ".wav").getFullPathName());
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

TEST(TypedBundleName, WhatTheUserNamedLastIsChosenAndTheListingReadAnewNeverNamesAnotherBundle)
{
    const auto addBundle = [](const juce::File& bundle)
    { return bundle.getChildFile("Contents").createDirectory().wasOk(); };
    for (const auto& c : namingCases())
    {
        SCOPED_TRACE(c.name);
        struct Bundles
        {
            ~Bundles() { folder.deleteRecursively(); }
            juce::File folder = makeUniqueTempFolder("velkora-named-bundle-");
        } bundles;
        ListedFolder listed{bundles.folder, ".vst3", addBundle, 0};
        for (const auto* stem : {"hat", "kick", "snare2"})
        {
            ASSERT_TRUE(listed.addEntry(bundles.folder.getChildFile(juce::String(stem) + ".vst3")));
            ++listed.rows;
        }
        std::vector<juce::File> results;
        const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                           juce::FileBrowserComponent::canSelectDirectories;
        FileChoice choice({"Choose a VST3 instrument", bundles.folder, "*.vst3", flags, "Rename it."},
                          [&results](const juce::File& result) { results.push_back(result); });
        const auto dialog = ShownFileDialog::waitFor(listed.rows);
        ServerInput server;
        auto steps = c.steps;
        // The dialog opens at the folder: the user highlights the bundle first.
        steps.insert(steps.begin(), Step{Step::Kind::clickRow, "kick"});
        ASSERT_NO_FATAL_FAILURE(takeSteps(server, dialog, listed, steps));
        server.click(dialogPointOnScreen(dialog, centreInWindow(dialog.button("Open"))));

        EXPECT_TRUE(runMessageLoopUntil([&results] { return !results.empty(); }, messageLoopEventTimeoutMs));
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results.front().getFullPathName(),
                  bundles.folder.getChildFile(c.opens + ".vst3").getFullPathName());
        closeShownDialog();
    }
}
