#pragma once

#include "editor/harness/ComponentSearch.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace velkora::editortest
{

// The component id of a control of track `track`'s row ("track-01-solo", ...).
inline juce::String trackId(int track, const juce::String& suffix)
{
    return "track-" + juce::String(track + 1).paddedLeft('0', 2) + "-" + suffix;
}

// An open editor over instrument tracks, with real input into it, and the rows' controls by name.
class TrackRowsEditorFixture : public testing::Test
{
protected:
    void open(int tracks, WindowForm form = WindowForm::ownWindow)
    {
        window = std::make_unique<EditorWindow>(ProjectSpec::withInstrumentTracks(tracks), form);
        settle();
        input = std::make_unique<SyntheticInput>(editor());
    }
    ~TrackRowsEditorFixture() override
    {
        input.reset();
        window.reset();
        settle();
    }

    PluginEditor& editor() { return window->editor(); }
    PluginProcessor& processor() { return window->processor(); }
    DerevovadTrackComponent& row(int track) { return *editor().sessionForTrack(track)->row; }
    template <typename Type = juce::Component> Type& child(int track, const juce::String& suffix)
    {
        auto* found = findById<Type>(editor(), trackId(track, suffix));
        if (found == nullptr)
            throw std::runtime_error(("No child " + trackId(track, suffix)).toStdString());
        return *found;
    }
    juce::Point<int> centreOf(int track, const juce::String& suffix) { return centreInWindow(child(track, suffix)); }

    // Each character as the user types it into the focused control.
    void type(const juce::String& text)
    {
        for (auto character : text)
            input->key(juce::KeyPress(static_cast<int>(character), 0, character));
    }

    // Wheel notches over the rows' number column, where no control takes the wheel for itself, until
    // `done` holds; false when it never did.
    bool wheelListUntil(float notch, const std::function<bool()>& done)
    {
        const auto overList = centreInWindow(editor().getTrackListViewport()).withX(centreOf(0, "number").x);
        for (int turn = 0; turn < 200 && !done(); ++turn)
            input->wheel(overList, notch);
        return done();
    }

    std::size_t entryCount() { return processor().getHistory().census().entryIds.size(); }
    // Lets the messages posted so far run, then a refresh tick of the editor and what it posted.
    static void settle()
    {
        runMessageLoopUntilPostedMarkerRuns();
        runMessageLoopUntilRunningTimersFired(PluginEditor::refreshIntervalMs);
        runMessageLoopUntilPostedMarkerRuns();
    }

    std::unique_ptr<EditorWindow> window;
    std::unique_ptr<SyntheticInput> input;
};

} // namespace velkora::editortest
