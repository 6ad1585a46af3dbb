// How long edits of the track list hold the message thread while the editor shows a big project: DUPLICATE,
// insert and remove on the first track, and a host resize 100 px wider (and back), each timed from the call
// to its return, and the editor's refresh tick right after it (when the new rows first show the model); and
// the editor's opening on that project, from the host's call that makes it until its window is on the
// desktop.
// Beside the wall time, the message thread's CPU time (a busy machine stretches the first far more) and,
// for DUPLICATE and remove, what the processor's own edit takes without the editor. The editor is this
// process's own, in a window on the display.
//
//   velkora_track_list_bench [--tracks 128,1023] [--repeats N]
//
// Each count of tracks opens its own project of empty instrument tracks. The edits run on that count (an
// insert or DUPLICATE is undone by a remove of the first track, which the figures include), the resizes on
// one track more, the openings on that. Medians and highest of --repeats runs (5 by default). Run it on a
// display of its own: tests/support/run-with-display.sh build/bench/editor/velkora_track_list_bench

#include "editor/frame/PluginEditorTestAccess.h"
#include "editor/harness/GuiSession.h"
#include "editor/harness/TestWindows.h"

#include <support/MessageLoop.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include <time.h>

namespace
{
using namespace velkora;
using Clock = std::chrono::steady_clock;

struct Options
{
    std::vector<int> trackCounts{128, 1023};
    int repeats = 5;
};

Options parseOptions(int argc, char* argv[])
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg(argv[i]);
        if (arg == "--tracks" && i + 1 < argc)
        {
            options.trackCounts.clear();
            for (const auto& count : juce::StringArray::fromTokens(argv[++i], ",", ""))
                options.trackCounts.push_back(juce::jlimit(1, 4096, count.getIntValue()));
        }
        else if (arg == "--repeats" && i + 1 < argc)
            options.repeats = juce::jlimit(1, 50, juce::String(argv[++i]).getIntValue());
        else
            throw std::runtime_error(("Unknown argument " + arg).toStdString());
    }
    return options;
}

double threadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1.0e3 + static_cast<double>(now.tv_nsec) / 1.0e6;
}

// The wall time and the calling thread's CPU time of the work, in milliseconds.
std::pair<double, double> millisecondsOf(const std::function<void()>& work)
{
    const auto cpuBefore = threadCpuMilliseconds();
    const auto started = Clock::now();
    work();
    return {std::chrono::duration<double, std::milli>(Clock::now() - started).count(),
            threadCpuMilliseconds() - cpuBefore};
}

// The times of one kind of edit: the call's (wall and CPU) and the tick's after it.
struct Timings
{
    const char* name;
    std::vector<double> call, callCpu, tick;

    void add(std::pair<double, double> callTimes, double tickTime)
    {
        call.push_back(callTimes.first);
        callCpu.push_back(callTimes.second);
        tick.push_back(tickTime);
    }
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double highest(const std::vector<double>& values)
{
    return *std::max_element(values.begin(), values.end());
}

void report(int tracks, const Timings& timings)
{
    std::printf(
        "%5d tracks  %-30s call %8.1f ms (highest %8.1f, CPU %7.1f)   tick after %6.1f ms (highest %6.1f)\n",
        tracks, timings.name, median(timings.call), highest(timings.call), median(timings.callCpu),
        median(timings.tick), highest(timings.tick));
}

class Bench
{
public:
    Bench(int tracks, int repeats)
        : tracks(tracks), repeats(repeats), window(editortest::ProjectSpec::withInstrumentTracks(tracks))
    {
        settle();
    }

    void run()
    {
        Timings duplicate{"DUPLICATE on track 1", {}, {}, {}};
        Timings insert{"insert after track 1", {}, {}, {}};
        Timings remove{"remove track 1", {}, {}, {}};
        Timings processorDuplicate{"processor alone: DUPLICATE", {}, {}, {}};
        Timings processorRemove{"processor alone: remove", {}, {}, {}};
        for (int i = 0; i < repeats; ++i)
        {
            mutate(duplicate, TrackMutationAction::duplicateTrack, tracks + 1);
            mutate(remove, TrackMutationAction::removeTrack, tracks);
            mutate(insert, TrackMutationAction::addInstrumentTrackAfter, tracks + 1);
            mutate(remove, TrackMutationAction::removeTrack, tracks);
            editProcessor(processorDuplicate, [this] { return window.processor().duplicateTrack(0); });
            editProcessor(processorRemove, [this] { return window.processor().removeTrack(0); });
        }
        report(tracks, duplicate);
        report(tracks, insert);
        report(tracks, remove);
        report(tracks, processorDuplicate);
        report(tracks, processorRemove);

        // The resizes run on one more track: 1,024 for the default 1,023.
        mutate(duplicate, TrackMutationAction::duplicateTrack, tracks + 1);
        Timings wider{"window 100 px wider", {}, {}, {}};
        Timings narrower{"window 100 px narrower", {}, {}, {}};
        const int width = window.editor().getWidth();
        const int height = window.editor().getHeight();
        for (int i = 0; i < repeats; ++i)
        {
            resize(wider, width + 100, height);
            resize(narrower, width, height);
        }
        report(tracks + 1, wider);
        report(tracks + 1, narrower);

        // The bench's own editor goes first: a processor has one editor at a time.
        window.closeEditor();
        Timings opening{"editor opens", {}, {}, {}};
        for (int i = 0; i < repeats; ++i)
            open(opening);
        report(tracks + 1, opening);
    }

private:
    void settle()
    {
        runMessageLoopFor(100);
        window.tick();
        runMessageLoopFor(100);
    }

    void mutate(Timings& timings, TrackMutationAction action, int expectedTracks)
    {
        const auto call = millisecondsOf(
            [this, action] { PluginEditorTestAccess::trackMutation(window.editor(), 0, action); });
        timings.add(call, millisecondsOf([this] { window.tick(); }).first);
        if (window.editor().getNumTrackSessions() != expectedTracks)
            throw std::runtime_error("The editor did not follow the edit");
        settle();
    }

    // The processor's edit alone; the editor follows it at the next tick, which is not timed.
    void editProcessor(Timings& timings, const std::function<bool()>& edit)
    {
        bool accepted = false;
        timings.add(millisecondsOf([&] { accepted = edit(); }), 0.0);
        if (!accepted)
            throw std::runtime_error("The processor refused the edit");
        settle();
    }

    void resize(Timings& timings, int width, int height)
    {
        const auto call = millisecondsOf([this, width, height] { window.hostResize(width, height); });
        timings.add(call, millisecondsOf([this] { window.tick(); }).first);
        if (window.editor().getWidth() != width)
            throw std::runtime_error("The editor did not take the width");
        settle();
    }

    // As a host opens the editor: it makes it and puts it on the desktop; the window's mapping by the
    // server is not timed. The tick after it is the first refresh of the opened editor.
    void open(Timings& timings)
    {
        auto& processor = window.processor();
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        const auto call = millisecondsOf(
            [&]
            {
                editor.reset(processor.createEditorIfNeeded());
                editor->setTopLeftPosition(0, 0);
                editor->addToDesktop(0);
                editor->setVisible(true);
            });
        auto* pluginEditor = dynamic_cast<PluginEditor*>(editor.get());
        if (pluginEditor == nullptr || pluginEditor->getNumTrackSessions() != tracks + 1)
            throw std::runtime_error("The editor did not open on the project");
        timings.add(call, millisecondsOf(
                              [pluginEditor]
                              {
                                  static_cast<juce::Timer&>(*pluginEditor).timerCallback();
                                  pluginEditor->handleUpdateNowIfNeeded();
                              })
                              .first);
        runMessageLoopFor(100);
        editor->removeFromDesktop();
        processor.editorBeingDeleted(editor.get());
        editor.reset();
        runMessageLoopFor(100);
    }

    const int tracks;
    const int repeats;
    editortest::EditorWindow window;
};

int run(int argc, char* argv[])
{
    const auto options = parseOptions(argc, argv);
    for (const int tracks : options.trackCounts)
        Bench(tracks, options.repeats).run();
    return 0;
}
} // namespace

int main(int argc, char* argv[])
{
    int result = 1;
    {
        velkora::editortest::GuiSession gui;
        try
        {
            result = run(argc, argv);
        }
        catch (const std::exception& error)
        {
            std::cerr << error.what() << std::endl;
        }
    }
    return result;
}
