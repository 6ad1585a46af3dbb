/*
 * Brings an editor with two instrument tracks into moments of step editing for screenshots: a drag
 * under way, a selection, a second page and open menus. Each maker function builds a
 * StepEditingScene, which starts from the same pattern, and then works it through the scene's own
 * synthetic mouse and keys. Positions come from looking up controls by id, so the editor must be
 * ticked after a change before new controls are sought. The scene owns both window and input, and
 * its destructor closes what a maker left open.
 */
#include "editor/screenshots/StepEditingScenes.h"

#include "editor/harness/ComponentSearch.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <editor/menus/MenuPanel.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>

#include <stdexcept>

namespace velkora::editortest
{
namespace
{
// Track indices count from zero and ids from one: track 0 with "page-2" gives "track-01-page-2".
juce::String trackControl(int track, const juce::String& control)
{
    return "track-" + juce::String(track + 1).paddedLeft('0', 2) + "-" + control;
}

// Slots count from zero as well: track 0, slot 5 gives "track-01-step-06".
juce::String stepControl(int track, int slot)
{
    return trackControl(track, "step-" + juce::String(slot + 1).paddedLeft('0', 2));
}

// Lets the messages posted so far run.
void settle()
{
    runMessageLoopUntilPostedMarkerRuns();
}

// An editor of two instrument tracks with a few steps on, and the mouse the scene works it with.
class StepEditingScene : public ScreenshotScene
{
public:
    StepEditingScene() : editorWindow(ProjectSpec::withInstrumentTracks(2))
    {
        editorWindow.hostResize(1600, 514);
        auto& processor = editorWindow.processor();
        // Track 0 has each fourth step on and track 1 a sparser set, so slots such as 5 and 9
        // start off.
        for (int step : {0, 4, 8, 12, 16, 20, 24, 28})
            processor.setStepEnabled(0, step, true);
        for (int step : {2, 10, 18, 26})
            processor.setStepEnabled(1, step, true);
        editorWindow.tick();
        // Made after the size is set and the first tick has run, so the input starts on an editor
        // in its final layout.
        input = std::make_unique<SyntheticInput>(editor());
    }

    // Also runs when a maker throws halfway, for instance with Alt and Shift still held. The
    // call-out is dismissed and waited for while the editor exists, because JUCE closes it through
    // a message, and the held keys are then cleared.
    ~StepEditingScene() override
    {
        if (auto* box = findShownCallout())
            box->dismiss();
        waitUntilNoCallout();
        input->holdKeys({});
    }

    juce::Component& window() override { return editorWindow.editor(); }
    PluginEditor& editor() { return editorWindow.editor(); }
    PluginProcessor& processor() { return editorWindow.processor(); }

    juce::Point<int> centreOf(const juce::String& id)
    {
        auto* component = findById(editor(), id);
        if (component == nullptr)
            throw std::runtime_error(("No " + id).toStdString());
        return centreInWindow(*component);
    }

    // Presses on the first position and drags through the others. The real pointer waits outside the
    // editor: a report of its motion in the middle of a drag would move the drag along the pointer's path.
    void pressAndDragThrough(std::initializer_list<juce::Point<int>> path)
    {
        pointOutside(editor());

        // The path needs at least one position, as the first is read without a check.
        auto point = path.begin();
        input->moveTo(*point);
        input->wait(SyntheticInput::stepMs);
        input->press(*point);
        // Each move is given time and its messages are run before the next, so the positions
        // arrive as separate steps of the drag. The button is left down; a caller that wants the
        // drag finished must release it.
        for (++point; point != path.end(); ++point)
        {
            input->wait(SyntheticInput::stepMs);
            input->moveTo(*point);
            settle();
        }
    }

    // A right click on a control that opens a menu; waits for the menu's call-out.
    MenuPanel& rightClickForMenu(const juce::String& id)
    {
        const auto at = centreOf(id);
        focusAndPointAt(editor(), at);
        input->click(at, juce::ModifierKeys::rightButtonModifier);
        // An empty header accepts whichever menu panel opens.
        return waitForPanel({});
    }

    // Finds the panel inside the shown call-out by its id. A header narrows the match, which tells
    // a submenu's panel from the one that was open before it.
    static MenuPanel& waitForPanel(const juce::String& header)
    {
        const auto shown = [header]() -> MenuPanel*
        {
            auto* box = findShownCallout();
            auto* panel = box != nullptr ? findById<MenuPanel>(*box, "velkora-menu-panel") : nullptr;
            return panel != nullptr && (header.isEmpty() || panel->getHeaderText() == header) ? panel : nullptr;
        };
        // The result is not tested here: the lookup after the focus wait decides between returning
        // and throwing, and it yields the panel shown at that time.
        runMessageLoopUntil([shown] { return shown() != nullptr; }, messageLoopEventTimeoutMs);
        waitForFocusedCallout();
        if (auto* panel = shown())
            return *panel;
        throw std::runtime_error("The menu did not open");
    }

    // Clicks the first row whose name matches exactly and throws if there is none, or if the
    // call-out or its list is missing. The list is not scrolled, so the row has to be in view.
    static void choose(MenuPanel& panel, const juce::String& name)
    {
        auto* box = findShownCallout();
        auto* list = findById<juce::ListBox>(panel, "velkora-menu-list");
        for (int row = 0; box != nullptr && list != nullptr && row < panel.getNumRows(); ++row)
            if (panel.getNameForRow(row) == name)
            {
                // The row's centre is in the list's coordinates and the click is sent to the
                // call-out, so the point is converted between them.
                const auto at = box->getLocalPoint(list, list->getRowPosition(row, true).getCentre());
                focusAndPointAt(*box, at);
                SyntheticInput(*box).click(at);
                settle();
                return;
            }
        throw std::runtime_error(("No menu row " + name).toStdString());
    }

    void tick()
    {
        editorWindow.tick();
        settle();
    }

    EditorWindow editorWindow;
    std::unique_ptr<SyntheticInput> input;
};
} // namespace

std::unique_ptr<ScreenshotScene> makeStepsPaintDragScene()
{
    auto scene = std::make_unique<StepEditingScene>();
    // Goes from slot 5 to 9 on track 0, down to slot 9 on track 1 and on to slot 14. No release
    // follows, so the tick below refreshes the editor in the middle of the drag.
    scene->pressAndDragThrough({scene->centreOf(stepControl(0, 5)), scene->centreOf(stepControl(0, 9)),
                                scene->centreOf(stepControl(1, 9)), scene->centreOf(stepControl(1, 14))});
    scene->tick();
    return scene;
}

std::unique_ptr<ScreenshotScene> makeStepsSelectionScene()
{
    auto scene = std::make_unique<StepEditingScene>();
    // The modifiers are held before the press and let go after the release, so the whole drag is
    // made with Alt and Shift down.
    scene->input->holdKeys(juce::ModifierKeys(juce::ModifierKeys::altModifier | juce::ModifierKeys::shiftModifier));
    scene->pressAndDragThrough({scene->centreOf(stepControl(0, 3)), scene->centreOf(stepControl(0, 9))});
    scene->input->release(scene->centreOf(stepControl(0, 9)));
    scene->input->holdKeys({});
    scene->tick();
    return scene;
}

std::unique_ptr<ScreenshotScene> makeStepsPageTwoScene()
{
    auto scene = std::make_unique<StepEditingScene>();
    auto& processor = scene->processor();
    // The length is raised before steps from 32 up are enabled, and the tick that follows lets the
    // editor take up the new length before its page button is looked up.
    processor.setPatternLength(0, 64);
    for (int step : {32, 35, 40, 41, 48, 56, 60})
        processor.setStepEnabled(0, step, true);
    scene->tick();
    const auto page = scene->centreOf(trackControl(0, "page-2"));
    focusAndPointAt(scene->editor(), page);
    scene->input->click(page);
    scene->tick();
    return scene;
}

std::unique_ptr<ScreenshotScene> makeStepMenuScene()
{
    auto scene = std::make_unique<StepEditingScene>();
    StepMask step;
    // Slot 4 is already on from the constructor, and it is the slot whose menu is opened below, so
    // the menu belongs to an enabled step with its own velocity.
    step.add(4);
    scene->processor().setStepParameter(0, StepParameterKind::velocity, step, 64);
    scene->tick();
    scene->rightClickForMenu(stepControl(0, 4));
    return scene;
}

std::unique_ptr<ScreenshotScene> makeTrackMenuScene()
{
    auto scene = std::make_unique<StepEditingScene>();
    scene->rightClickForMenu(trackControl(0, "number"));
    return scene;
}

std::unique_ptr<ScreenshotScene> makeMidiInputMenuScene()
{
    auto scene = std::make_unique<StepEditingScene>();
    // Set before the menu opens, because the row is then chosen by its text: channel 3 has to
    // match "MIDI IN: 3".
    scene->processor().setTrackMidiInputChannel(1, 3);
    auto& menu = scene->rightClickForMenu(trackControl(1, "number"));
    StepEditingScene::choose(menu, "MIDI IN: 3");
    // Asks for the header by name; an empty one would also accept the track menu if that were
    // still showing.
    StepEditingScene::waitForPanel("MIDI INPUT");
    return scene;
}

} // namespace velkora::editortest
