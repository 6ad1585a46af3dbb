#pragma once

#include "editor/harness/ComponentSearch.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestProject.h"
#include "editor/harness/TestWindows.h"

#include <editor/lookandfeel/LookAndFeel.h>
#include <editor/matrix/ModulationMatrixPanel.h>
#include <editor/matrix/RouteRow.h>
#include <processor/frame/PluginProcessor.h>

#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>

#include <memory>
#include <stdexcept>

namespace velkora
{

// What the tests reach of a row beyond its children: the editing pattern the route menus use.
struct RouteRowTestAccess
{
    static bool applyEdit(ModulationMatrixPanel::RouteRow& row, const ModulationRoute& edited)
    {
        return row.applyEdit(edited);
    }
};

namespace editortest
{

// The panel on a page with the editor's look-and-feel, in a window of its own, over a real processor.
class MatrixPage : public juce::Component
{
public:
    MatrixPage(PluginProcessor& processor, int width, int height)
    {
        setLookAndFeel(&lookAndFeel);
        panel = std::make_unique<ModulationMatrixPanel>(processor, lookAndFeel);
        addAndMakeVisible(*panel);
        panel->setBounds(0, 0, width, height);
        setSize(width, height);
    }

    ~MatrixPage() override
    {
        panel.reset();
        setLookAndFeel(nullptr);
    }

    void paint(juce::Graphics& g) override { g.fillAll(LookAndFeel::backgroundColour()); }

    LookAndFeel lookAndFeel;
    std::unique_ptr<ModulationMatrixPanel> panel;
};

// A processor with the project's tracks and the matrix over it, shown at 1564 x 300.
class MatrixFixture
{
public:
    static constexpr int width = 1564, height = 300;

    explicit MatrixFixture(const ProjectSpec& project = ProjectSpec::withInstrumentTracks(2))
        : processorOwner(makeProcessor(project)), page(*processorOwner, width, height)
    {
        settle(); // the project's set-up leaves a history capture posted
    }

    ~MatrixFixture() { runMessageLoopUntilPostedMarkerRuns(); }

    PluginProcessor& processor() { return *processorOwner; }
    ModulationMatrixPanel& panel() { return *page.panel; }
    ModulationMatrixPanel::RouteRow& row(int index) { return panel().getRow(index); }

    template <typename Type = juce::Component> Type& child(int rowIndex, const juce::String& id)
    {
        auto* found = findById<Type>(row(rowIndex), id);
        if (found == nullptr)
            throw std::runtime_error(("no " + id).toStdString());
        return *found;
    }
    juce::TextButton& button(int rowIndex, const juce::String& name)
    {
        return child<juce::TextButton>(rowIndex, "mod-route-" + name);
    }
    RotarySlider& amount(int rowIndex) { return child<RotarySlider>(rowIndex, "mod-route-amount"); }
    juce::Label& value(int rowIndex) { return child<juce::Label>(rowIndex, "mod-route-value"); }

    // A route from the source to a destination of the track, then a refresh that shows it.
    std::int32_t addRoute(int source, int track, ModulationDestination destination, float amountValue = 0.0f)
    {
        const auto id = processor().addRoute(static_cast<std::uint8_t>(source), track, destination, amountValue);
        if (!id.has_value())
            throw std::runtime_error("route refused");
        panel().refresh();
        return *id;
    }

    // Presses the AMOUNT knob of a row, set to 200 pixels for the whole range (0.01 per pixel), and moves
    // the pointer up by `pixels` in five steps; the press stays down. Returns where it was pressed.
    juce::Point<int> pressAndDragAmount(int rowIndex, int pixels)
    {
        auto& knob = amount(rowIndex);
        knob.setMouseDragSensitivity(200);
        const auto centre = centreInWindow(knob);
        input.press(centre);
        for (int i = 1; i <= 5; ++i)
            input.moveTo(centre.translated(0, -pixels * i / 5));
        return centre;
    }

    std::size_t entryCount() { return processor().getHistory().census().entryIds.size(); }

    // Finishes posted refreshes, as the editor's timer would.
    void settle() { runMessageLoopUntilPostedMarkerRuns(); }

    std::unique_ptr<PluginProcessor> processorOwner;
    MatrixPage page;
    ComponentWindow window{page, width, height};
    SyntheticInput input{window.window()};
};

} // namespace editortest
} // namespace velkora
