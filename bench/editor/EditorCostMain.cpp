// What the open editor costs its host: the built bundle loaded as a host loads it, its editor in a window of
// the host's on the display, an audio thread calling processBlock in real time, and the process's CPU time
// over a measured span with the editor open minus the same span with it closed. Beside it, the area the
// windows drew on the X server per second.
//
//   velkora_editor_cost_bench [--seconds N] [--warmup N] [--states idle,playing,matrix] [--show-areas]
//                             [--repeats N] [--pictures folder] [--open-only] [--closed-window]
//
// Each state runs closed and open by turns, --repeats times (3 by default), and reports medians, then on a
// line of its own the spread (lowest and highest run) of the editor's share and of the message thread's.
// --show-areas lists the rectangles drawn most, by area times count; --pictures writes what the display
// showed at the start of each measured span (<state>.png), to check that the clicks took the editor there;
// --open-only skips the runs with the editor closed (for a profiler); --closed-window shows an empty window
// of the editor's size in the closed runs, so that what a window of the host's costs by itself (JUCE redraws
// and polls every window of a peer of its own on its vblank timer) weighs on both runs and the difference is
// the plug-in's editor alone.
// Run it on a display of its own (tests/support/run-with-display.sh) and pinned to one core, so that
// other work on the machine weighs the same on both runs.

#include "DamageMeter.h"

#include "editor/harness/ComponentSearch.h"
#include "editor/harness/TestProject.h"
#include "editor/harness/TestWindows.h"

#include <HeadlessHost.h>
#include <support/MessageLoop.h>
#include <support/WindowManagerAtoms.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include <sys/resource.h>

namespace
{
using namespace velkora;
using Clock = std::chrono::steady_clock;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int trackCount = 16;
constexpr int routeCount = 32;

enum class EditorState
{
    idle,
    playing,
    matrix
};

struct Options
{
    double seconds = 10.0;
    double warmup = 3.0;
    std::vector<EditorState> states{EditorState::idle, EditorState::playing, EditorState::matrix};
    bool showAreas = false;
    bool openOnly = false;
    bool closedWindow = false;
    int repeats = 3;
    juce::File pictureFolder;
};

const char* stateName(EditorState state)
{
    switch (state)
    {
    case EditorState::idle: return "open, stopped, nothing changing (16 tracks, inspector on a step)";
    case EditorState::playing: return "open, playing 16 firing tracks at 120 BPM";
    case EditorState::matrix: return "open, matrix shown with 32 routes, playing";
    }
    return "";
}

const char* stateKey(EditorState state)
{
    switch (state)
    {
    case EditorState::idle: return "idle";
    case EditorState::playing: return "playing";
    case EditorState::matrix: return "matrix";
    }
    return "";
}

// What the server shows in the area, read back from the screen (the bundle's window is out of reach).
void writeScreenPicture(const juce::File& file, juce::Rectangle<int> area)
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    if (auto* image = XGetImage(display, DefaultRootWindow(display), area.getX(), area.getY(),
                                static_cast<unsigned>(area.getWidth()), static_cast<unsigned>(area.getHeight()),
                                AllPlanes, ZPixmap))
    {
        juce::Image picture(juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto pixel = XGetPixel(image, x, y);
                picture.setPixelAt(x, y,
                                   juce::Colour(static_cast<juce::uint8>((pixel >> 16) & 0xff),
                                                static_cast<juce::uint8>((pixel >> 8) & 0xff),
                                                static_cast<juce::uint8>(pixel & 0xff)));
            }
        XDestroyImage(image);
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        if (auto stream = file.createOutputStream())
            juce::PNGImageFormat().writeImageToStream(picture, *stream);
    }
    XCloseDisplay(display);
}

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1.0e6;
}

juce::String loadAverage()
{
    double loads[3]{};
    if (getloadavg(loads, 3) != 3)
        return "?";
    return juce::String(loads[0], 2) + " " + juce::String(loads[1], 2) + " " + juce::String(loads[2], 2);
}

// The benchmark's project, built with the plug-in's own code and handed to the bundle as a saved chunk:
// 16 sample tracks with every step of the page on, and 32 routes from the MOD sources to their volumes and
// pans.
juce::MemoryBlock makeProjectChunk()
{
    editortest::ProjectSpec project;
    project.tracks.clear();
    const auto sample = editortest::writeTestSample("editor-cost", 4410, sampleRate);
    for (int track = 0; track < trackCount; ++track)
    {
        editortest::TrackSpec sampleTrack;
        sampleTrack.kind = editortest::TrackSpec::Kind::sample;
        sampleTrack.sampleFile = sample;
        for (int step = 0; step < 16; ++step)
            sampleTrack.enabledSteps.push_back(step);
        project.tracks.push_back(sampleTrack);
    }
    auto processor = editortest::makeProcessor(project);
    for (int route = 0; route < routeCount; ++route)
    {
        const auto destination = route % 2 == 0 ? ModulationDestination::VOLUME : ModulationDestination::PAN;
        if (!processor->addRoute(static_cast<std::uint8_t>(route % 8), route / 2, destination, 0.25f))
            throw std::runtime_error("A route of the benchmark's project was refused");
    }
    juce::MemoryBlock chunk;
    processor->getStateInformation(chunk);
    return chunk;
}

// Where the benchmark clicks, in the editor's coordinates: found on an editor of the same project built
// in this process, since the bundle's components are out of reach.
struct ClickTargets
{
    juce::Point<int> step;
    juce::Point<int> matrixToggle;
    juce::Rectangle<int> editorBounds;
};

juce::Point<int> centreInEditor(PluginEditor& editor, const juce::String& id)
{
    auto* component = editortest::findById(editor, id);
    if (component == nullptr)
        throw std::runtime_error(("No component " + id + " in the editor").toStdString());
    return editor.getLocalArea(component, component->getLocalBounds()).getCentre();
}

ClickTargets findClickTargets(const juce::MemoryBlock& chunk)
{
    editortest::EditorWindow window(editortest::ProjectSpec::withInstrumentTracks(1));
    window.processor().setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    runMessageLoopUntil([&window] { return window.editor().getNumTrackSessions() == trackCount; }, 5000);
    window.tick();
    ClickTargets targets;
    targets.step = centreInEditor(window.editor(), "track-01-step-01");
    targets.matrixToggle = centreInEditor(window.editor(), "modulation-matrix-toggle");
    targets.editorBounds = window.editor().getLocalBounds();
    return targets;
}

// A click of the real pointer, through the server, as the user's would arrive at the bundle's window.
void clickOnScreen(juce::Point<int> position, unsigned int button = 1)
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    XTestFakeMotionEvent(display, -1, position.x, position.y, CurrentTime);
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, 60);
    XSync(display, False);
    XCloseDisplay(display);
    runMessageLoopUntil([] { return false; }, 300);
}

// processBlock at the pace of real time on a thread of its own, as the host's audio thread calls it.
class AudioThread
{
public:
    AudioThread(juce::AudioPluginInstance& plugin, bool playing) : plugin(plugin)
    {
        transport.sampleRate = sampleRate;
        transport.playing = playing;
        plugin.setPlayHead(&transport);
        thread = std::thread([this] { run(); });
    }

    ~AudioThread()
    {
        running = false;
        thread.join();
        plugin.setPlayHead(nullptr);
    }

private:
    void run()
    {
        const int channels = juce::jmax(1, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        juce::AudioBuffer<float> block(channels, blockSize);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(blockSize / sampleRate));
        auto next = Clock::now();
        while (running)
        {
            block.clear();
            midi.clear();
            plugin.processBlock(block, midi);
            transport.advance(blockSize);
            next += period;
            std::this_thread::sleep_until(next);
        }
    }

    juce::AudioPluginInstance& plugin;
    testhost::HostTransport transport;
    std::atomic<bool> running{true};
    std::thread thread;
};

struct Measurement
{
    double cpuShare = 0.0; // of one core
    double messageThreadShare = 0.0;
    double paintedPixelsPerSecond = 0.0;
    double rectanglesPerSecond = 0.0;
    std::vector<editorcost::DamageMeter::Count> mostDrawn;
};

// Turns the message loop for the span and takes the CPU time the process spent meanwhile.
Measurement measure(double seconds, editorcost::DamageMeter* damage)
{
    if (damage != nullptr)
        damage->start();
    const auto cpuBefore = cpuSeconds(RUSAGE_SELF);
    const auto threadBefore = cpuSeconds(RUSAGE_THREAD);
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        if (damage != nullptr)
            damage->poll();
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    Measurement result;
    result.cpuShare = (cpuSeconds(RUSAGE_SELF) - cpuBefore) / elapsed;
    result.messageThreadShare = (cpuSeconds(RUSAGE_THREAD) - threadBefore) / elapsed;
    if (damage != nullptr)
    {
        damage->poll();
        result.paintedPixelsPerSecond = damage->paintedPixels() / elapsed;
        result.rectanglesPerSecond = static_cast<double>(damage->rectangles()) / elapsed;
        result.mostDrawn = damage->mostDrawn(12);
        damage->stop();
    }
    return result;
}

std::pair<double, double> spread(const std::vector<double>& values)
{
    const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
    return {*lowest, *highest};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

// Each figure's median over the runs; the areas of the run with the median painted area.
Measurement medianOf(const std::vector<Measurement>& runs)
{
    auto pick = [&runs](double Measurement::*field)
    {
        std::vector<double> values;
        for (const auto& run : runs)
            values.push_back(run.*field);
        return median(values);
    };
    auto byArea = runs;
    std::sort(byArea.begin(), byArea.end(), [](const Measurement& a, const Measurement& b)
              { return a.paintedPixelsPerSecond < b.paintedPixelsPerSecond; });
    auto result = byArea[byArea.size() / 2];
    result.cpuShare = pick(&Measurement::cpuShare);
    result.messageThreadShare = pick(&Measurement::messageThreadShare);
    result.paintedPixelsPerSecond = pick(&Measurement::paintedPixelsPerSecond);
    result.rectanglesPerSecond = pick(&Measurement::rectanglesPerSecond);
    return result;
}

void setPlaySwitch(juce::AudioPluginInstance& plugin, bool on)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName(64) == "Play")
        {
            parameter->setValueNotifyingHost(on ? 1.0f : 0.0f);
            return;
        }
    throw std::runtime_error("The bundle has no Play parameter");
}

void settle(double seconds)
{
    runMessageLoopUntil([] { return false; }, static_cast<int>(seconds * 1000.0));
}

Measurement measureState(juce::AudioPluginInstance& plugin, EditorState state, const ClickTargets& targets,
                         const Options& options, bool editorOpen, editorcost::DamageMeter& damage)
{
    // The plug-in's own PLAY follows the state too: on while the host stops it waits for the host and blinks.
    setPlaySwitch(plugin, state != EditorState::idle);
    AudioThread audio(plugin, state != EditorState::idle);
    if (!editorOpen)
    {
        // A window of the host's as the editor's, painted as the host paints it, with nothing of the plug-in in it.
        struct EmptyHostWindow : juce::Component
        {
            void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
        };
        std::unique_ptr<EmptyHostWindow> window;
        if (options.closedWindow)
        {
            window = std::make_unique<EmptyHostWindow>();
            window->setBounds(targets.editorBounds);
            editortest::showOnDesktop(*window);
        }
        settle(options.warmup);
        auto result = measure(options.seconds, nullptr);
        window.reset();
        settle(0.3);
        return result;
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin.createEditorIfNeeded());
    if (editor == nullptr)
        throw std::runtime_error("The bundle made no editor");
    editortest::showOnDesktop(*editor);
    settle(1.0);
    const auto origin = editor->getScreenPosition();
    // The inspector shows the first track's first step; the matrix state opens the matrix over the rows.
    // A middle click selects the step alone.
    clickOnScreen(origin + targets.step, 2);
    if (state == EditorState::matrix)
        clickOnScreen(origin + targets.matrixToggle);
    // The pointer leaves the window, so no hover keeps anything changing.
    clickOnScreen({2500, 1500});
    settle(options.warmup);
    if (options.pictureFolder != juce::File())
        writeScreenPicture(options.pictureFolder.getChildFile(juce::String(stateKey(state)) + ".png"),
                           editor->getScreenBounds());
    auto result = measure(options.seconds, &damage);
    editor.reset();
    settle(0.3);
    return result;
}

Options parseOptions(int argc, char* argv[])
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg(argv[i]);
        const bool hasValue = i + 1 < argc;
        if (arg == "--seconds" && hasValue)
            options.seconds = juce::jlimit(1.0, 600.0, juce::String(argv[++i]).getDoubleValue());
        else if (arg == "--warmup" && hasValue)
            options.warmup = juce::jlimit(0.0, 60.0, juce::String(argv[++i]).getDoubleValue());
        else if (arg == "--states" && hasValue)
        {
            options.states.clear();
            for (const auto& name : juce::StringArray::fromTokens(argv[++i], ",", ""))
            {
                if (name == "idle")
                    options.states.push_back(EditorState::idle);
                else if (name == "playing")
                    options.states.push_back(EditorState::playing);
                else if (name == "matrix")
                    options.states.push_back(EditorState::matrix);
                else
                    throw std::runtime_error(("Unknown state " + name).toStdString());
            }
        }
        else if (arg == "--repeats" && hasValue)
            options.repeats = juce::jlimit(1, 20, juce::String(argv[++i]).getIntValue());
        else if (arg == "--open-only")
            options.openOnly = true;
        else if (arg == "--closed-window")
            options.closedWindow = true;
        else if (arg == "--show-areas")
            options.showAreas = true;
        else if (arg == "--pictures" && hasValue)
            options.pictureFolder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[++i]);
        else
            throw std::runtime_error(
                "usage: velkora_editor_cost_bench [--seconds N] [--warmup N] [--states idle,playing,matrix] "
                "[--repeats N] [--show-areas] [--pictures folder] [--open-only] [--closed-window]");
    }
    return options;
}

int run(int argc, char* argv[])
{
    const auto options = parseOptions(argc, argv);
    const auto chunk = makeProjectChunk();
    const auto targets = findClickTargets(chunk);

    auto loaded = testhost::loadBundle(juce::File(VELKORA_BUNDLE), sampleRate, blockSize);
    if (loaded.instance == nullptr)
        throw std::runtime_error(loaded.error.toStdString());
    auto& plugin = *loaded.instance;
    testhost::loadPluginChunk(plugin, chunk);
    settle(0.5);
    plugin.prepareToPlay(sampleRate, blockSize);

    editorcost::DamageMeter damage;
    if (!damage.isAvailable())
        std::cout << "No damage extension on the display: painted areas not measured" << std::endl;

    std::printf("cores %u, %.0f s per run after %.0f s warm-up, medians of %d runs\n",
                std::thread::hardware_concurrency(), options.seconds, options.warmup, options.repeats);
    if (options.closedWindow)
        std::printf("closed runs show an empty window of the editor's size\n");
    // The message thread's share, open and closed, beside the process's: the editor's work runs there,
    // and it is less disturbed by the audio thread's wake-ups on a busy machine.
    std::printf("%-66s %9s %9s %9s %9s %9s %13s %9s  %s\n", "state", "open %", "closed %", "editor %",
                "msg open", "msg clsd", "painted px/s", "rects/s", "load (1 5 15 min)");
    for (const auto state : options.states)
    {
        // Closed and open runs take turns; each figure is the median of its runs, the editor's share the
        // median of the pairs' differences, so that a burst of other work on the machine weighs on one run.
        std::vector<Measurement> closedRuns, openRuns;
        for (int repeat = 0; repeat < options.repeats; ++repeat)
        {
            closedRuns.push_back(options.openOnly ? Measurement{}
                                                  : measureState(plugin, state, targets, options, false, damage));
            openRuns.push_back(measureState(plugin, state, targets, options, true, damage));
        }
        const auto closed = medianOf(closedRuns);
        auto open = medianOf(openRuns);
        std::vector<double> differences;
        for (std::size_t i = 0; i < openRuns.size(); ++i)
            differences.push_back(openRuns[i].cpuShare - closedRuns[i].cpuShare);
        const double editorShare = median(differences);
        std::printf("%-66s %9.2f %9.2f %9.2f %9.2f %9.2f %13.0f %9.1f  %s\n", stateName(state),
                    open.cpuShare * 100.0, closed.cpuShare * 100.0, editorShare * 100.0,
                    open.messageThreadShare * 100.0, closed.messageThreadShare * 100.0,
                    open.paintedPixelsPerSecond, open.rectanglesPerSecond, loadAverage().toRawUTF8());
        std::vector<double> openThread, closedThread;
        for (std::size_t i = 0; i < openRuns.size(); ++i)
        {
            openThread.push_back(openRuns[i].messageThreadShare);
            closedThread.push_back(closedRuns[i].messageThreadShare);
        }
        const auto [editorLow, editorHigh] = spread(differences);
        const auto [openLow, openHigh] = spread(openThread);
        const auto [closedLow, closedHigh] = spread(closedThread);
        std::printf("    spread of %zu runs: editor %% %.2f-%.2f, msg open %.2f-%.2f, msg clsd %.2f-%.2f\n",
                    differences.size(), editorLow * 100.0, editorHigh * 100.0, openLow * 100.0, openHigh * 100.0,
                    closedLow * 100.0, closedHigh * 100.0);
        if (options.showAreas)
            for (const auto& count : open.mostDrawn)
                std::printf("    %5lld x %s\n", static_cast<long long>(count.times),
                            count.area.toString().toRawUTF8());
        std::fflush(stdout);
    }

    plugin.releaseResources();
    loaded.instance.reset();
    settle(0.2);
    return 0;
}
} // namespace

int main(int argc, char* argv[])
{
    velkora::WindowManagerAtoms atoms;
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    int result = 1;
    try
    {
        result = run(argc, argv);
    }
    catch (const std::exception& error)
    {
        std::cerr << error.what() << std::endl;
    }
    editortest::testSampleFolder().deleteRecursively();
    return result;
}
