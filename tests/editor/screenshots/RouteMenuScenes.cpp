/*
 * Builds the scenes of the two call-outs that choose a modulation route's target: the destination
 * menu and the hosted parameter picker. A shared base opens the editor over an instrument track
 * and a sample track, and places a button for the call-out to open from. Each derived constructor
 * prepares its data, launches its call-out, waits until the content is found by ID and may then
 * type a search, so the window is ready to capture when the constructor returns.
 */
#include "editor/screenshots/RouteMenuScenes.h"

#include "editor/harness/ComponentSearch.h"
#include "editor/harness/TestWindows.h"

#include <editor/lookandfeel/LookAndFeel.h>
#include <editor/matrix/HostedParameterPicker.h>
#include <editor/matrix/RouteRowMenus.h>
#include <editor/menus/MenuCallout.h>
#include <editor/menus/MenuPanel.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>
#include <support/ScopedFakeFormat.h>

#include <stdexcept>

namespace velkora::editortest
{
namespace
{
ProjectSpec instrumentAndSampleTrack()
{
    ProjectSpec project;
    project.tracks = {TrackSpec{}, TrackSpec{TrackSpec::Kind::sample, {}, writeTestSample("route-menu.wav")}};
    return project;
}

// The editor with a button standing where a route's destination button would be.
class RouteMenuSceneBase : public ScreenshotScene
{
public:
    RouteMenuSceneBase() : editorWindow(instrumentAndSampleTrack())
    {
        editorWindow.tick();
        opener.setButtonText("DESTINATION");
        opener.setLookAndFeel(&lookAndFeel);
        opener.setBounds(40, 60, 160, 26);
        editorWindow.editor().addAndMakeVisible(opener);
        focusAndPointAt(editorWindow.editor(), opener.getBounds().getCentre());
    }

    ~RouteMenuSceneBase() override
    {
        // Closes the call-out with its scene; left visible, it could be captured as an extra
        // window of the next state.
        if (auto* box = findShownCallout())
            box->dismiss();
        opener.setLookAndFeel(nullptr);
    }

    juce::Component& window() override { return editorWindow.editor(); }

protected:
    // Returns the content by its component ID. A timeout in the first wait is not handled there:
    // it shows up as a missing box or content and throws below. The reference is good only while
    // the call-out lives, as the call-out owns its content.
    template <typename Content> Content& waitForCallout(const juce::String& id)
    {
        runMessageLoopUntil([] { return findShownCallout() != nullptr; }, messageLoopEventTimeoutMs);
        auto* box = waitForFocusedCallout();
        auto* content = box != nullptr ? findById<Content>(*box, id) : nullptr;
        if (content == nullptr)
            throw std::runtime_error("The call-out did not open");
        return *content;
    }

    ScopedFakeFormat fake; // before the editor's processor, which makes its children through it
    LookAndFeel lookAndFeel;
    juce::TextButton opener;
    // Destroyed before the opener it shows as a child, which is fine because a JUCE parent drops
    // its children without deleting them.
    EditorWindow editorWindow;
};

class DestinationMenuScene : public RouteMenuSceneBase
{
public:
    explicit DestinationMenuScene(bool searchTrack2)
    {
        const auto bundle = folder.getChildFile("Poly Synth.vst3");
        bundle.getChildFile("Contents").getChildFile("x86_64-linux").createDirectory();
        FakeFormat::Entry entry;
        entry.options.name = "Poly Synth";
        fake.registry().add(bundle.getFullPathName(), entry);
        auto& processor = editorWindow.processor();
        const auto stamp = processor.getTopologyStamp();
        // Loading goes on after the call returns, so the message loop runs until the track is no
        // longer busy, for up to 10000 ms. The poll uses the stamp the load was asked with.
        if (!processor.loadTrackPluginFromFile(0, stamp, bundle) ||
            !runMessageLoopUntil([&] { return !processor.getHostedEditorStatus(0, stamp).busy; }, 10000))
            throw std::runtime_error("The child did not load");

        // The route goes to track 1's VOL.
        const auto id = *processor.addRoute(0, 0, ModulationDestination::VOLUME, 0.5f);
        route = processor.getModulationRoutes().front();
        route.id = id;
        RouteMenuRow row;
        // The menu reads the route from the scene's own copy, and edits are dropped, so nothing
        // chosen here would reach the processor.
        row.currentRoute = [this]() -> std::optional<ModulationRoute> { return route; };
        row.applyEdit = [](const ModulationRoute&) {};
        showRouteDestinationMenu(processor, lookAndFeel, opener, row);
        auto& panel = waitForCallout<MenuPanel>("velkora-menu-panel");
        if (searchTrack2)
        {
            // TextEditor posts its change message instead of calling listeners at once, so the
            // loop has to run before the filtered list can be captured.
            findById<juce::TextEditor>(panel, "velkora-menu-search")->setText("TRACK 2", juce::sendNotification);
            runMessageLoopUntilPostedMarkerRuns();
        }
    }

    ~DestinationMenuScene() override { folder.deleteRecursively(); }

private:
    // createTempFile() only picks an unused name; the constructor makes the folder when it creates
    // the directories of the bundle inside it.
    juce::File folder = juce::File::createTempFile("route-menu-scene");
    ModulationRoute route;
};

class PickerScene : public RouteMenuSceneBase
{
public:
    PickerScene()
    {
        const char* sections[] = {"Osc 1", "Osc 2", "Filter", "Amp Env", "Filter Env", "LFO"};
        const char* controls[] = {"Level", "Cutoff", "Resonance", "Attack", "Decay", "Release"};
        std::vector<HostedModulationParameterInfo> parameters;
        int index = 0;
        // Six sections times six controls give param-001 to param-036. The selected param-016 is
        // the fourth control of the third section, "Filter Attack", so its name contains the
        // "filter" typed below. The entry added after the loops has an ID but an empty name.
        for (const auto* section : sections)
            for (const auto* control : controls)
                parameters.push_back({"param-" + juce::String(++index).paddedLeft('0', 3),
                                      juce::String(section) + " " + control, 0.5f});
        parameters.push_back({"macro-x", "", 0.5f});

        auto picker = std::make_unique<HostedParameterPicker>(
            lookAndFeel, 1, std::move(parameters), "param-016", [](const HostedModulationParameterInfo&) {},
            [] {});
        // Taken before the move, which leaves the unique_ptr empty while the call-out owns the
        // picker.
        auto* shown = picker.get();
        launchMenuCallout(std::move(picker), opener, opener.getScreenBounds());
        HostedParameterPicker::focusSearchFieldAsync(shown);
        auto& open = waitForCallout<HostedParameterPicker>("hosted-modulation-parameter-picker");
        findById<juce::TextEditor>(open, "hosted-modulation-parameter-search")->setText("filter",
                                                                                       juce::sendNotification);
        runMessageLoopUntilPostedMarkerRuns();
    }
};
} // namespace

std::unique_ptr<ScreenshotScene> makeRouteDestinationMenuScene(bool searchTrack2)
{
    return std::make_unique<DestinationMenuScene>(searchTrack2);
}

std::unique_ptr<ScreenshotScene> makeRoutePickerScene()
{
    return std::make_unique<PickerScene>();
}

} // namespace velkora::editortest
