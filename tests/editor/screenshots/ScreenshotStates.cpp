/*
 * Holds the ordered list of named screenshot states and the helpers that build the simpler ones.
 * An entry pairs a name with a function that makes its scene, and the function runs only when that
 * state is captured, so each capture starts from a new scene. Scenes do their work in their
 * constructors: open a window, apply the state's action, then run the message loop where work may
 * be pending. Helpers here cover a plain editor, a single component, a menu call-out and a sheet,
 * while the other entries name factories from the included scene headers.
 */
#include "editor/screenshots/ScreenshotStates.h"

#include "editor/harness/ComponentSearch.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"
#include "editor/screenshots/EditorInspectorScenes.h"
#include "editor/screenshots/HeaderButtonScenes.h"
#include "editor/screenshots/HeaderScenes.h"
#include "editor/screenshots/InspectorPanelScenes.h"
#include "editor/screenshots/InspectorScenes.h"
#include "editor/screenshots/KnobScenes.h"
#include "editor/screenshots/LookAndFeelScenes.h"
#include "editor/screenshots/MatrixScenes.h"
#include "editor/screenshots/RecorderScenes.h"
#include "editor/screenshots/RouteMenuScenes.h"
#include "editor/screenshots/SourceScenes.h"
#include "editor/screenshots/StepEditingScenes.h"
#include "editor/screenshots/TrackButtonScenes.h"
#include "editor/screenshots/TrackListScenes.h"
#include "editor/screenshots/TrackRowScenes.h"

#include <editor/lookandfeel/LookAndFeel.h>
#include <editor/menus/MenuBuilders.h>
#include <editor/menus/MenuPanel.h>
#include <editor/menus/MenuPresentations.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>

namespace velkora::editortest
{
namespace
{
class EditorScene : public ScreenshotScene
{
public:
    using Action = std::function<void(EditorWindow&)>;

    // The order matters: the action finds an editor that already has its final size and has been
    // ticked once, the tick after it shows what the action changed in the processor, and the
    // message loop then runs what was posted on the way.
    EditorScene(int tracks, int width, int height, const Action& action)
        : editorWindow(ProjectSpec::withInstrumentTracks(tracks))
    {
        editorWindow.hostResize(width, height);
        editorWindow.tick();
        // An empty std::function tests false, so a state without an action skips straight to the
        // message loop.
        if (action)
        {
            action(editorWindow);
            editorWindow.tick();
        }
        runMessageLoopUntilPostedMarkerRuns();
    }

    juce::Component& window() override { return editorWindow.editor(); }

private:
    EditorWindow editorWindow;
};

ScreenshotState editorState(const juce::String& name, int tracks, int width, int height,
                            EditorScene::Action action = {})
{
    // Captures by value, because the function runs long after this call has returned and its
    // arguments are gone.
    return {name, [=] { return std::make_unique<EditorScene>(tracks, width, height, action); }};
}

void scrollTrackListToTheEnd(EditorWindow& window)
{
    auto& viewport = window.editor().getTrackListViewport();
    // Asks for more than can be scrolled and leaves it to the viewport to stop at the last
    // position: with content 1000 high in a view of 700, the request for 1000 ends at 300.
    viewport.setViewPosition(0, viewport.getViewedComponent()->getHeight());
}

// The matrix with two routes, one of them pointed at track 1's volume by MOD 2.
void showMatrixWithRoutes(EditorWindow& window)
{
    auto& processor = window.processor();
    processor.addUnassignedRoute();
    // The first route stays unassigned. The second is found again by its ID, and the whole block
    // is skipped if it could not be added. The loop variable is a copy, so its changes count only
    // once updateRoute() hands them back.
    if (const auto id = processor.addUnassignedRoute())
        for (auto route : processor.getModulationRoutes())
            if (route.id == *id)
            {
                // Sources and tracks count from zero here: source 1 is MOD 2 and track 0 is track
                // 1.
                route.source = 1;
                route.track = 0;
                route.destination = ModulationDestination::VOLUME;
                route.amount = 0.5f;
                route.targetKind = ModulationTargetKind::trackDestination;
                processor.updateRoute(route);
            }
    window.editor().setMatrixShown(true);
}

// The pixel font at every height the editor uses and at whole-pixel heights, on the editor's background:
// the printable ASCII set and one line of the other scripts the font carries.
class FontSpecimen : public juce::Component
{
public:
    // An opaque component promises to cover its whole area, as JUCE does not paint what lies
    // behind it; the fillAll() that opens paint() keeps that promise.
    FontSpecimen() { setOpaque(true); }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colour(0xff0b0b0b));
        juce::String ascii;
        // Stops before 0x7f, the delete control character, which leaves the 95 printable
        // characters from space to tilde.
        for (juce::juce_wchar c = 0x20; c < 0x7f; ++c)
            ascii += juce::String::charToString(c);
        // The bytes are marked as UTF-8 because a plain char string given to juce::String is taken
        // as ASCII. A \x escape swallows every hex digit after it, so a letter from a to f
        // directly behind one must be escaped as well, or the two would merge.
        const auto mixed = juce::String(juce::CharPointer_UTF8(
            "Caf\xc3\xa9 \xc5\x81\xc3\xb3\x64\xc5\xba \xc5\xbd\x65\x6c\x65\x7a\x6f "
            "\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1 "
            "\xd0\x96\xd1\x83\xd0\xba \xd0\x81\xd0\xbb\xd0\xba\xd0\xb0 \xd2\x92\xd3\x98"));

        int y = 20;
        for (const float height : {9.0f, 11.0f, 12.0f, 13.0f, 18.0f, 19.0f})
        {
            const int baseline = y + static_cast<int>(height);
            g.setColour(juce::Colour(0xffa0a0a0));
            // The label keeps one size in every row; only the two sample lines below it change
            // with the height.
            g.setFont(lookAndFeel.makeFont(18.0f, 0.0f));
            g.drawSingleLineText(juce::String(static_cast<int>(height)) + " px", 12, baseline);
            g.setColour(juce::Colour(0xfff2f2f2));
            g.setFont(lookAndFeel.makeFont(height, 0.0f));
            g.drawSingleLineText(ascii, 80, baseline);
            g.drawSingleLineText(mixed, 80, baseline + static_cast<int>(height) + 8);
            // Room for two lines and a gap: the 9 px row takes 42. The six heights add up to 82,
            // so the rows use 2 * 82 + 6 * 24 = 308 and end at y = 328, inside the 350 the state
            // list gives this component. Another height needs a taller window there.
            y += 2 * static_cast<int>(height) + 24;
        }
    }

private:
    LookAndFeel lookAndFeel; // its fonts share the one typeface the process registers
};

// Shows one component, without an editor, in a window of the given size. The scene owns the
// component and the window is built on a reference to it.
class ComponentScene : public ScreenshotScene
{
public:
    ComponentScene(std::unique_ptr<juce::Component> component, int width, int height)
        : content(std::move(component)), componentWindow(*content, width, height)
    {
    }

    juce::Component& window() override { return componentWindow.window(); }

private:
    // Must stay declared before the window: it has to exist when the window is built from it, and
    // outlive the window on destruction.
    std::unique_ptr<juce::Component> content;
    ComponentWindow componentWindow;
};

// A menu open in its call-out over the editor (the call-out is written as <state>-callout.png), after
// what the state does to the panel.
class MenuScene : public ScreenshotScene
{
public:
    using Action = std::function<void(MenuPanel&, juce::CallOutBox&)>;

    // Opens the menu from a real button in the editor and returns with the call-out still open.
    // The action runs only after the wait for focus, so typing or clicking in it meets a call-out
    // that is ready.
    MenuScene(const juce::PopupMenu& menu, const MenuPresentation& presentation, const Action& action)
    {
        editorWindow.tick();
        opener.setButtonText("MENU");
        opener.setLookAndFeel(&lookAndFeel);
        opener.setBounds(40, 60, 120, 26);
        editorWindow.editor().addAndMakeVisible(opener);
        focusAndPointAt(editorWindow.editor(), opener.getBounds().getCentre());

        // The empty callback ignores the chosen item; the scene shows the menu and carries nothing
        // out.
        showMenuPanel(lookAndFeel, opener, menu, presentation, [](int) {});
        runMessageLoopUntil([] { return findShownCallout() != nullptr; }, messageLoopEventTimeoutMs);
        // The wait's result is not checked, so a timeout arrives here as a null box and ends in
        // the throw below. The capture loop reports that and goes on to the next state.
        auto* box = findShownCallout();
        auto* panel = box != nullptr ? findById<MenuPanel>(*box, "velkora-menu-panel") : nullptr;
        if (panel == nullptr)
            throw std::runtime_error("The menu did not open");
        waitForFocusedCallout();
        if (action)
            action(*panel, *box);
        runMessageLoopUntilPostedMarkerRuns();
    }

    ~MenuScene() override { opener.setLookAndFeel(nullptr); }

    juce::Component& window() override { return editorWindow.editor(); }

private:
    // Declared before the opener that uses it, so it is destroyed later.
    LookAndFeel lookAndFeel;
    juce::TextButton opener;
    EditorWindow editorWindow;
};

ScreenshotState menuState(const juce::String& name, std::function<juce::PopupMenu()> menu,
                          std::function<MenuPresentation()> presentation, MenuScene::Action action = {})
{
    // The menu and its presentation come as functions and are called only here, when the state is
    // captured, so filling the list of states builds no menu.
    return {name, [=] { return std::make_unique<MenuScene>(menu(), presentation(), action); }};
}

void search(const juce::String& query, MenuPanel& panel)
{
    // The text editor posts its change message, so the panel filters its rows only once the
    // message loop has run.
    findById<juce::TextEditor>(panel, "velkora-menu-search")->setText(query, juce::sendNotification);
    runMessageLoopUntilPostedMarkerRuns();
}

// A click on the first row, which opens the first submenu.
void openFirstSubmenu(MenuPanel& panel, juce::CallOutBox& box)
{
    auto* list = findById<juce::ListBox>(panel, "velkora-menu-list");
    // The row's centre is relative to the list, while the input is made for the call-out box, so
    // the point is converted first. The scene runs the message loop after the action, which lets
    // the submenu appear.
    SyntheticInput(box).click(box.getLocalPoint(list, list->getRowPosition(0, true).getCentre()));
}

juce::PopupMenu eMajorScaleMenu()
{
    return makeScaleMenu(ScaleSelection{4, ScaleFamily::major});
}

// A sheet in a window of its own size.
ScreenshotState sheetState(const juce::String& name, std::unique_ptr<juce::Component> (*make)())
{
    // Only the function pointer is captured; the sheet itself is made when the state is captured.
    return {name, [make]
            {
                auto sheet = make();
                // Read before the sheet is moved into the scene, since the pointer is null
                // afterwards. The sheet must therefore have set its own size by the time make()
                // returns.
                const auto width = sheet->getWidth(), height = sheet->getHeight();
                return std::make_unique<ComponentScene>(std::move(sheet), width, height);
            }};
}
} // namespace

const std::vector<ScreenshotState>& screenshotStates()
{
    // Filled on the first call and shared from then on. main() reads the list to check the
    // requested names before it starts the GUI session, so an entry must not create a component
    // while the list is filled, only inside its function. A name is also the stem of the image
    // files, so it has to be unique: two states with the same name would write the same file, and
    // the second would replace the first.
    static const std::vector<ScreenshotState> states{
        editorState("shell-1-track", 1, 1600, 388),
        editorState("shell-4-tracks", 4, 1600, 766),
        editorState("shell-10-tracks-bottom", 10, 1600, 900, scrollTrackListToTheEnd),
        editorState("shell-1280x388", 1, 1280, 388),
        editorState("shell-1920x900", 10, 1920, 900),
        editorState("shell-matrix", 3, 1600, 640, showMatrixWithRoutes),
        editorState("header-values", 1, 1600, 388, setHeaderValues),
        editorState("header-play-pending", 1, 1600, 388, showPlayPending),
        editorState("header-trigger", 1, 1600, 388, switchToTriggerMode),
        editorState("header-scale-menu", 1, 1600, 388, openScaleMenu),
        editorState("header-help-card", 1, 1600, 388, showOutputHelpCard),
        {"rows-mixed", makeRowsMixedScene},
        {"rows-after-duplicate", makeRowsAfterDuplicateScene},
        {"inspector-instrument-track", makeEditorInspectorInstrumentScene},
        {"inspector-step-override", makeEditorInspectorStepOverrideScene},
        {"inspector-three-steps-mixed", makeEditorInspectorMixedScene},
        {"inspector-sample-track", makeEditorInspectorSampleScene},
        {"inspector-sample-zoomed", makeEditorInspectorSampleZoomedScene},
        {"rec-live-waiting", makeRecorderLiveWaitingScene},
        {"rec-live-running", makeRecorderLiveRunningScene},
        {"rec-step", makeRecorderStepScene},
        {"rec-menu", makeRecorderMenuScene},
        {"sources-instrument-chooser", makeSourcesInstrumentChooserScene},
        {"sources-sample-chooser-tilde", makeSourcesSampleChooserTildeScene},
        {"sources-sample-loaded", makeSourcesSampleLoadedScene},
        {"sources-load-failed", makeSourcesLoadFailedScene},
        {"sample-mode-menu", makeSampleModeMenuScene},
        {"output-menu", makeOutputMenuScene},
        {"font-specimen",
         [] { return std::make_unique<ComponentScene>(std::make_unique<FontSpecimen>(), 900, 350); }},
        sheetState("lnf-buttons", makeButtonSheet),
        sheetState("lnf-help-cards", makeHelpCardSheet),
        sheetState("lnf-fonts", makeFontSheet),
        sheetState("track-header-buttons", makeTrackHeaderButtonSheet),
        sheetState("step-buttons", makeStepButtonSheet),
        sheetState("transport-buttons", makeTransportButtonSheet),
        sheetState("option-buttons", makeOptionButtonSheet),
        menuState("menu-panel-scale", eMajorScaleMenu, menuPresentations::scale),
        menuState("menu-panel-scale-search", eMajorScaleMenu, menuPresentations::scale,
                  [](MenuPanel& panel, juce::CallOutBox&) { search("MAJOR C", panel); }),
        menuState("menu-panel-scale-submenu", eMajorScaleMenu, menuPresentations::scale, openFirstSubmenu),
        menuState(
            "menu-panel-step",
            []
            {
                // Fields not set here keep their defaults, so the menu is that of an enabled,
                // selected step with internal parameters.
                StepMenuState step;
                step.stepEnabled = true;
                step.stepSelected = true;
                step.hasInternalParams = true;
                return makeStepMenu(step);
            },
            [] { return menuPresentations::step(1, 5); }),
        menuState("menu-panel-no-matches", eMajorScaleMenu, menuPresentations::scale,
                  [](MenuPanel& panel, juce::CallOutBox&) { search("NOTHING LIKE IT", panel); }),
        sheetState("waveform-view", makeWaveformSheet),
        sheetState("hint-line", makeHintLineSheet),
        {"knob-gallery", makeKnobGalleryScene},
        {"knob-parameter-menu", [] { return makeKnobParameterMenuScene(false); }},
        {"knob-parameter-menu-modulators", [] { return makeKnobParameterMenuScene(true); }},
        {"inspector-panel-idle", makeInspectorIdleScene},
        {"inspector-panel-instrument", makeInspectorInstrumentScene},
        {"inspector-panel-sample", makeInspectorSampleScene},
        {"inspector-panel-step-overrides", makeInspectorStepOverridesScene},
        {"inspector-panel-mixed", makeInspectorMixedScene},
        {"inspector-panel-speed-menu", makeInspectorSpeedMenuScene},
        {"inspector-panel-length-musical", makeInspectorLengthMusicalScene},
        {"inspector-panel-sample-musical", makeInspectorSampleMusicalScene},
        {"inspector-panel-note-mode-menu", makeInspectorNoteModeMenuScene},
        {"track-row-instrument", makeInstrumentTrackRowScene},
        {"track-row-sample", makeSampleTrackRowScene},
        {"track-row-narrow", makeNarrowTrackRowScene},
        {"track-row-page-menu", makeTrackRowPageMenuScene},
        {"track-row-fill-menu", makeTrackRowFillMenuScene},
        {"matrix-panel-empty", makeMatrixEmptyScene},
        {"matrix-panel-routes", makeMatrixRoutesScene},
        {"matrix-panel-learn-row", makeMatrixLearnScene},
        {"route-destination-menu", [] { return makeRouteDestinationMenuScene(false); }},
        {"route-destination-search", [] { return makeRouteDestinationMenuScene(true); }},
        {"route-picker", makeRoutePickerScene},
        {"route-learning", makeRouteLearningScene},
        {"steps-paint-drag", makeStepsPaintDragScene},
        {"steps-selection", makeStepsSelectionScene},
        {"steps-page-2", makeStepsPageTwoScene},
        {"step-menu", makeStepMenuScene},
        {"track-menu", makeTrackMenuScene},
        {"midi-input-menu", makeMidiInputMenuScene},
    };
    return states;
}

} // namespace velkora::editortest
