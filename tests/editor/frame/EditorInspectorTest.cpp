// The inspector as the editor drives it, on a real processor: what each refresh shows, the global knobs
// kept on their host parameters, the waveform zoom each track remembers, and the knob drags pinned to the
// target they started on.
#include "editor/harness/ComponentSearch.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"
#include "editor/inspector/InspectorPanelTestSupport.h"

#include <gtest/gtest.h>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
double knobValue(PluginEditor& editor, const juce::String& id)
{
    auto* knob = findById<juce::Slider>(editor, id);
    EXPECT_NE(knob, nullptr) << id;
    return knob != nullptr ? knob->getValue() : -1000.0;
}
} // namespace

TEST(EditorInspector, WithNothingSelectedThePanelIsEmptyWhileTheGlobalKnobsFollowTheHost)
{
    EditorWindow window;
    auto& editor = window.editor();
    auto& parameters = window.processor().getHostParameters();
    window.tick();
    EXPECT_FALSE(InspectorDisplayPanelTestAccess::isContentShown(editor.getInspector()));

    // The host automates MOD 2 and the output level; the knobs show it at the next tick.
    const double mod1 = knobValue(editor, "modulation-source-1");
    const double mod2 = knobValue(editor, "modulation-source-2");
    ASSERT_NE(mod2, 0.7);
    parameters.modulationSources[1]->setValueNotifyingHost(0.7f);
    parameters.outputGain->setValueNotifyingHost(parameters.outputGain->convertTo0to1(-20.0f));
    EXPECT_EQ(knobValue(editor, "modulation-source-2"), mod2) << "not before the tick";
    window.tick();
    EXPECT_NEAR(knobValue(editor, "modulation-source-2"), 0.7, 1e-4);
    EXPECT_NEAR(knobValue(editor, "output"), -20.0, 1e-4);
    EXPECT_EQ(knobValue(editor, "modulation-source-1"), mod1) << "the others stay";

    // Back to where it was: a move back is followed too.
    parameters.modulationSources[1]->setValueNotifyingHost(static_cast<float>(mod2));
    window.tick();
    EXPECT_NEAR(knobValue(editor, "modulation-source-2"), mod2, 1e-4);
}

TEST(EditorInspector, ARowsKnobMenuAddsAModulatorOfAmountOneAndClearsItsDestination)
{
    EditorWindow window(ProjectSpec::withInstrumentTracks(2));
    auto& editor = window.editor();
    auto& processor = window.processor();
    auto& row = *editor.sessionForTrack(1)->row;

    row.onAddModulation(ModulationDestination::VOLUME, 2);
    auto routes = processor.getModulationRoutes();
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].source, 2);
    EXPECT_EQ(routes[0].track, 1);
    EXPECT_EQ(routes[0].destination, ModulationDestination::VOLUME);
    EXPECT_EQ(routes[0].amount, 1.0f);
    EXPECT_EQ(routes[0].targetKind, ModulationTargetKind::trackDestination);

    // No ninth source and no fourteenth destination.
    row.onAddModulation(ModulationDestination::VOLUME, 8);
    row.onAddModulation(static_cast<ModulationDestination>(13), 0);
    row.onAddModulation(ModulationDestination::PAN, -1);
    EXPECT_EQ(processor.getModulationRoutes().size(), 1u);

    // A shown matrix lists a new route at once.
    editor.setMatrixShown(true);
    row.onAddModulation(ModulationDestination::PAN, 0);
    EXPECT_EQ(editor.getMatrixPanel().getNumRows(), 2);

    row.onClearModulation(ModulationDestination::VOLUME);
    routes = processor.getModulationRoutes();
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].destination, ModulationDestination::PAN);
    EXPECT_EQ(editor.getMatrixPanel().getNumRows(), 1);
}
