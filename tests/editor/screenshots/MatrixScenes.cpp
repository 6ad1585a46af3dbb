/*
 * Sets up modulation matrix panels over a real processor, with routes in chosen states. A common
 * scene owns the processor, the stacked panels and their window; the factories add routes, change
 * them, and then refresh the panels to make the changes show. Two scenes cover learning: one hands
 * the panels finished display states, the other loads a fake child plug-in and drives a real learn
 * session until a parameter move has been picked up. Refused routes and waits that run out throw,
 * so a scene is either complete or not returned.
 */
#include "editor/screenshots/MatrixScenes.h"

#include "editor/harness/TestProject.h"
#include "editor/harness/TestWindows.h"

#include <editor/lookandfeel/LookAndFeel.h>
#include <editor/matrix/ModulationLearnSession.h>
#include <editor/matrix/ModulationMatrixPanel.h>
#include <engine/track/TrackEngine.h>
#include <processor/frame/PluginProcessor.h>

#include <support/FakeHostedInstance.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>
#include <support/ScopedFakeFormat.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace velkora::editortest
{
namespace
{
constexpr int sceneWidth = 1564, sceneHeight = 300;

// Panels stacked on the editor's background, over one processor, in a window of their own.
class MatrixScene : public ScreenshotScene, public juce::Component
{
public:
    MatrixScene(const ProjectSpec& project, int panelCount) : processorOwner(makeProcessor(project))
    {
        setLookAndFeel(&lookAndFeel);
        // Needs at least one panel. The division drops any remainder: two panels get 150 pixels
        // each, while a count that does not divide 300 leaves a strip of background at the bottom.
        const auto panelHeight = sceneHeight / panelCount;
        for (int i = 0; i < panelCount; ++i)
        {
            panels.push_back(std::make_unique<ModulationMatrixPanel>(*processorOwner, lookAndFeel));
            addAndMakeVisible(*panels.back());
            panels.back()->setBounds(0, i * panelHeight, sceneWidth, panelHeight);
        }
        // Made last, when the panels are in place and the scene can go on screen complete.
        componentWindow = std::make_unique<ComponentWindow>(*this, sceneWidth, sceneHeight);
    }

    ~MatrixScene() override
    {
        // Takes things down in the reverse of how they were built: first the window that shows the
        // scene, then the panels, which were given references to the processor and the
        // look-and-feel, and last the look-and-feel's installation.
        componentWindow.reset();
        panels.clear();
        setLookAndFeel(nullptr);
    }

    juce::Component& window() override { return componentWindow->window(); }
    PluginProcessor& processor() { return *processorOwner; }

    // Shows the processor's routes (and values) as the editor's timer would.
    void refresh()
    {
        for (auto& panel : panels)
            panel->refresh();
        // Lets messages posted by the panels' refresh run before the caller goes on or the scene
        // is captured.
        runMessageLoopUntilPostedMarkerRuns();
    }

    // An index out of range throws; a negative one turns into a huge unsigned number and throws as
    // well.
    ModulationMatrixPanel& panel(int index) { return *panels.at(static_cast<std::size_t>(index)); }

    // Adds a route and returns its id, throwing if the processor refuses it. The source is
    // narrowed to eight bits, so it must lie between 0 and 255.
    std::int32_t route(int source, int track, ModulationDestination destination, float amount)
    {
        const auto id = processor().addRoute(static_cast<std::uint8_t>(source), track, destination, amount);
        if (!id.has_value())
            throw std::runtime_error("The scene's route was refused");
        return *id;
    }

private:
    void paint(juce::Graphics& g) override { g.fillAll(LookAndFeel::backgroundColour()); }

    // The order counts: the panels are constructed with the processor and the look-and-feel, so
    // both are declared ahead of them and outlive them.
    LookAndFeel lookAndFeel;
    std::unique_ptr<PluginProcessor> processorOwner;
    std::vector<std::unique_ptr<ModulationMatrixPanel>> panels;
    std::unique_ptr<ComponentWindow> componentWindow;
};

ProjectSpec instrumentAndSampleTracks()
{
    ProjectSpec project;
    project.tracks = {TrackSpec{}, TrackSpec{TrackSpec::Kind::sample, {}, writeTestSample("matrix-scene")}};
    return project;
}

// A hosted parameter of a child the track does not hold.
ModulationRoute hostedRoute(std::int32_t id)
{
    // The id must be that of a route the processor already has, because the result is passed to
    // updateRoute and not added as a new route.
    ModulationRoute route;
    route.id = id;
    route.source = 4;
    route.track = 0;
    route.amount = 0.35f;
    route.targetKind = ModulationTargetKind::hostedParameter;
    route.identity.pluginFormat = "VST3";
    route.identity.pluginName = "Fake Synth";
    route.identity.pluginIdentifier = "fake:Fake Synth";
    route.identity.parameterStableId = "cutoff";
    route.identity.parameterName = "Cutoff";
    return route;
}

// The test double's format, installed before the scene's processor makes its tracks' runtimes.
struct FakeChildFormat
{
    // Sits in a base class and not in a member, because bases are constructed before members.
    // Listed ahead of MatrixScene, it is installed before the processor is made and removed after
    // the processor is gone.
    ScopedFakeFormat fake;
};

// Two panels over one processor whose track 1 holds a test double, and a real learn session on an
// unassigned route that shows its states on the top panel while it arms and listens, then on the bottom
// one once the child reported a move.
class LearningScene : private FakeChildFormat, public MatrixScene
{
public:
    LearningScene() : MatrixScene(ProjectSpec::withInstrumentTracks(2), 2)
    {
        // Gives the path the folder layout of a VST3 bundle on Linux. No binary is put inside; the
        // fake format's registry, keyed by the full path, supplies the plug-in.
        bundle.getChildFile("Contents").getChildFile("x86_64-linux").createDirectory();
        FakeFormat::Entry entry;
        entry.options.name = "Poly Synth";
        // The order of this list sets the indices: the cutoff is parameter 1, the one moved
        // further down.
        entry.options.parameters = {{"osc-level", "Osc Level", 0.5f}, {"cutoff", "Filter Cutoff", 0.5f}};
        fake.registry().add(bundle.getFullPathName(), entry);
        auto& tracks = processor();
        const auto stamp = tracks.getTopologyStamp();
        // The conditions run from left to right: request the load, wait up to ten seconds for the
        // track to stop being busy, then check that a child is there. The last check is needed
        // because a load that failed also ends the busy state.
        if (!tracks.loadTrackPluginFromFile(0, stamp, bundle) ||
            !runMessageLoopUntil([&] { return !tracks.getHostedEditorStatus(0, stamp).busy; }, 10000) ||
            !tracks.hasTrackChild(0))
            throw std::runtime_error("The child did not load");

        route(0, 1, ModulationDestination::PAN, 0.25f);
        const auto learned = tracks.addUnassignedRoute();
        if (!learned.has_value())
            throw std::runtime_error("The learned route was refused");
        refresh();

        session = std::make_unique<ModulationLearnSession>(tracks, answers(stamp));
        session->start(*learned, 0);
        // The move below is reported only once the session is listening, so that it falls within
        // the learn.
        if (!pollUntil([this] { return session->getState().phase == ModulationLearnSession::Phase::listening; }))
            throw std::runtime_error("The learn did not begin");
        refresh();

        // The callback reads shownOn each time it is called, so display states go to the bottom
        // panel from here on, and the top one keeps the listening state it was last given.
        shownOn = 1;
        auto authoring = tracks.getTrackRuntime(0)->engine->getRuntime().getAuthoringInstance();
        auto* child = dynamic_cast<FakeHostedInstance*>(authoring.get());
        if (child == nullptr)
            throw std::runtime_error("The child is not the test double");
        // Imitates a user's drag as a host sees it: the gesture begins, the value goes from 0.5 to
        // 0.75, the gesture ends.
        child->reportGesture(1, true);
        child->reportValue(1, 0.75f);
        child->reportGesture(1, false);
        if (!pollUntil([this] { return session->getDisplayState().hasCandidate; }))
            throw std::runtime_error("The move was not learned");
        refresh();
    }

    ~LearningScene() override
    {
        // The session goes first, since its callbacks reach into this scene, its panels and its
        // processor. The folder removed after it is the temporary one around the bundle, not just
        // the bundle.
        session.reset();
        bundle.getParentDirectory().deleteRecursively();
    }

private:
    // The editor's answers: its rows are the processor's tracks and the child's editor opens at once.
    ModulationLearnSession::Callbacks answers(std::uint64_t stamp)
    {
        ModulationLearnSession::Callbacks callbacks;
        // Compares the live stamp with the one taken before the child was loaded, so any change
        // that alters the stamp makes the session's track list out of date.
        callbacks.isTrackListCurrent = [this, stamp] { return processor().getTopologyStamp() == stamp; };
        callbacks.trackListStamp = [stamp] { return stamp; };
        callbacks.isTrackIndexValid = [this](int track) { return track >= 0 && track < processor().getTrackCount(); };
        callbacks.isMatrixShown = [] { return true; };
        callbacks.showLearnState = [this](ModulationLearnDisplayState state) { panel(shownOn).setLearnDisplayState(state); };
        callbacks.onRouteLearned = [] {};
        // No child editor window exists in this scene: it is reported as closed, and requests to
        // open or close it succeed without doing anything.
        callbacks.isChildEditorOpen = [](int) { return false; };
        callbacks.closeChildEditor = [](int) { return true; };
        callbacks.openChildEditor = [](int) { return true; };
        return callbacks;
    }

    // The editor's ticks, in real time.
    bool pollUntil(const std::function<bool()>& done)
    {
        // Nothing else ticks the session here, so it is polled before each check of the condition.
        // Returns false if five seconds pass without the condition being met.
        return runMessageLoopUntil(
            [&]
            {
                session->poll();
                return done();
            },
            5000);
    }

    // Only a unique path at this point; the folders are created in the constructor. The plug-in's
    // file name stays the same on each run because the unique part is in the parent folder.
    juce::File bundle = juce::File::createTempFile("route-learning").getChildFile("Poly Synth.vst3");
    std::unique_ptr<ModulationLearnSession> session;
    int shownOn = 0;
};
} // namespace

std::unique_ptr<ScreenshotScene> makeMatrixEmptyScene()
{
    auto scene = std::make_unique<MatrixScene>(ProjectSpec::withInstrumentTracks(2), 1);
    scene->refresh();
    return scene;
}

std::unique_ptr<ScreenshotScene> makeMatrixRoutesScene()
{
    auto scene = std::make_unique<MatrixScene>(instrumentAndSampleTracks(), 1);
    auto& processor = scene->processor();
    if (!processor.addUnassignedRoute().has_value())
        throw std::runtime_error("The unassigned route was refused");

    const auto bypassedId = scene->route(1, 0, ModulationDestination::VELOCITY, 0.4f);
    scene->route(2, 1, ModulationDestination::NOTE, 0.5f);
    scene->route(3, 0, ModulationDestination::VOLUME, -0.5f);
    const auto hosted = processor.addUnassignedRoute();

    // Index 1 is the velocity route, since the unassigned route was added before it. The
    // comparison of ids below confirms this, so a different order throws instead of bypassing the
    // wrong route.
    auto bypassed = processor.getModulationRoutes().at(1);
    bypassed.bypassed = true;
    // The test of hosted must stay ahead of the last call, which dereferences it.
    if (bypassed.id != bypassedId || !processor.updateRoute(bypassed) || !hosted.has_value() ||
        !processor.updateRoute(hostedRoute(*hosted)))
        throw std::runtime_error("The scene's routes were refused");

    // Gives values to the sources of the note and volume routes. The panels pick them up in the
    // refresh that follows, so this has to come first.
    processor.setModulationSourceValue(2, 0.5f);
    processor.setModulationSourceValue(3, 0.6f);
    scene->refresh();
    return scene;
}

std::unique_ptr<ScreenshotScene> makeMatrixLearnScene()
{
    auto scene = std::make_unique<MatrixScene>(instrumentAndSampleTracks(), 2);
    scene->route(0, 1, ModulationDestination::PAN, 0.25f);
    const auto learned = scene->processor().addUnassignedRoute();
    if (!learned.has_value())
        throw std::runtime_error("The learned route was refused");
    scene->refresh();
    // Both panels show the same route of the same processor and differ only in the state set here:
    // the top one has no target yet, the bottom one has a candidate and its text. No learn session
    // runs, so nothing replaces these states.
    scene->panel(0).setLearnDisplayState({*learned, true, false, {}});
    scene->panel(1).setLearnDisplayState({*learned, true, true, "TR 1 / SYNTH / Cutoff"});
    scene->refresh();
    return scene;
}

std::unique_ptr<ScreenshotScene> makeRouteLearningScene()
{
    // The whole learn runs inside this call, with waits of up to 10 + 5 + 5 = 20 seconds before it
    // gives up and throws.
    return std::make_unique<LearningScene>();
}

} // namespace velkora::editortest
