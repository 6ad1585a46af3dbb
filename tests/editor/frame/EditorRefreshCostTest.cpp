// What the refresh tick costs an editor with nothing changing: no repaint, and no round trip to the
// windowing system.
#include "editor/harness/RepaintCounter.h"
#include "editor/harness/TestWindows.h"

#include <hosting/seams/RealtimeModifiers.h>

#include <gtest/gtest.h>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
int modifierQueries = 0;

juce::ModifierKeys countedModifiers()
{
    ++modifierQueries;
    return {};
}
} // namespace

TEST(EditorRefreshCost, ASteadyEditorRepaintsNothingAndAsksTheWindowingSystemNothing)
{
    EditorWindow window(ProjectSpec::withInstrumentTracks(16));
    auto& editor = window.editor();
    // Stopped and not waiting for the host: PLY does not blink.
    window.processor().setPlaying(false);
    editor.selectSingleStep(0, 0);
    for (int i = 0; i < 3; ++i)
        window.tick();

    modifierQueries = 0;
    const auto previous = RealtimeModifiers::setQueryForTests(&countedModifiers);
    RepaintCounter repaints(editor);
    // Two whole blink cycles of PLY and REC.
    for (int i = 0; i < 60; ++i)
        window.tick();
    RealtimeModifiers::setQueryForTests(previous);

    EXPECT_EQ(repaints.count(), 0) << repaints.areas().getBounds().toString();
    EXPECT_EQ(modifierQueries, 0) << "the modifiers are asked only while a step button is held";
}
