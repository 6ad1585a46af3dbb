#include "editor/matrix/ModulationMatrixPanel.h"

#include "editor/lookandfeel/LookAndFeel.h"
#include "editor/matrix/MatrixLayout.h"
#include "editor/matrix/RouteRow.h"
#include "processor/frame/PluginProcessor.h"

#include <algorithm>

namespace velkora
{
namespace
{
const juce::String emptyMessage = "NO ROUTES  //  ADD A ROUTE TO START MODULATING";
} // namespace

ModulationMatrixPanel::ModulationMatrixPanel(PluginProcessor& processorToUse, LookAndFeel& lookAndFeelToUse)
    : processor(processorToUse), lookAndFeel(lookAndFeelToUse)
{
    setComponentID("modulation-matrix");
    setTitle("Modulation Matrix");
    setDescription("Routes the eight DAW-automatable MOD controls to track or hosted synth parameters");

    viewport.setViewedComponent(&rowContainer, false);
    viewport.setScrollBarsShown(true, false);
    viewport.setScrollBarThickness(matrixLayout::scrollBarThickness);
    addAndMakeVisible(viewport);

    addButton.setComponentID("mod-matrix-add-route");
    addButton.setMouseClickGrabsKeyboardFocus(false);
    addButton.setTooltip("Add an unassigned modulation route");
    addButton.getProperties().set(velkoraSuppressInactiveOutline, true);
    addButton.onClick = [this] { addRoute(); };
    addAndMakeVisible(addButton);

    refresh();
}

ModulationMatrixPanel::~ModulationMatrixPanel()
{
    startLearn = nullptr;
    applyLearn = nullptr;
    cancelLearn = nullptr;
    rows.clear(); // a row in an AMOUNT gesture closes its edit scope
    viewport.setViewedComponent(nullptr, false);
}

void ModulationMatrixPanel::refresh()
{
    const auto routesRevision = processor.getRoutesRevision();
    const auto topologyStamp = processor.getTopologyStamp();

    // The values move with the MOD sources whether or not the routes changed.
    for (auto& row : rows)
    {
        row->setLearnDisplayState(learnState);
        row->refreshValue();
    }
    if (routesRevision == lastRoutesRevision && topologyStamp == lastTopologyStamp)
        return;

    rebuildRows(processor.getModulationRoutes());

    lastRoutesRevision = routesRevision;
    lastTopologyStamp = topologyStamp;
    repaint();
}

void ModulationMatrixPanel::setLearnCallbacks(StartLearnCallback start, RouteLearnCallback apply,
                                              RouteLearnCallback cancel)
{
    startLearn = std::move(start);
    applyLearn = std::move(apply);
    cancelLearn = std::move(cancel);
}

void ModulationMatrixPanel::setLearnDisplayState(const ModulationLearnDisplayState& state)
{
    learnState = state;
    for (auto& row : rows)
        row->setLearnDisplayState(learnState);
    repaint();
}

void ModulationMatrixPanel::addRoute()
{
    // Refused (no track, authoring busy, the list full): nothing changes and nothing is said.
    if (processor.addUnassignedRoute().has_value())
        refresh();
}

void ModulationMatrixPanel::rebuildRows(const std::vector<ModulationRoute>& routes)
{
    // A route that is still there keeps its row, so an AMOUNT drag or typed AMOUNT still open on it
    // lives on while other routes come and go (an entry destroyed with its row loses its text).
    auto previous = std::move(rows);
    rows.clear();
    rows.reserve(routes.size());
    for (const auto& route : routes)
    {
        const auto kept = std::find_if(previous.begin(), previous.end(),
                                       [&route](const auto& row)
                                       { return row != nullptr && row->getRoute().id == route.id; });
        if (kept != previous.end())
        {
            (*kept)->setRoute(route);
            rows.push_back(std::move(*kept));
            continue;
        }
        auto row = std::make_unique<RouteRow>(*this, processor, lookAndFeel, route,
                                              [panel = juce::Component::SafePointer<ModulationMatrixPanel>(this)]
                                              {
                                                  if (panel != nullptr)
                                                      panel->refresh();
                                              });
        rowContainer.addAndMakeVisible(*row);
        row->setLearnDisplayState(learnState);
        rows.push_back(std::move(row));
    }
    previous.clear(); // the rows of routes that went; one in an AMOUNT gesture closes its edit scope
    resized();
}

void ModulationMatrixPanel::resized()
{
    const auto bounds = matrixLayout::layOutPanel(getWidth(), getHeight());
    viewport.setBounds(bounds.viewport);
    addButton.setBounds(bounds.addButton);
    layOutRows();
}

void ModulationMatrixPanel::layOutRows()
{
    // setSize keeps the container where it is, so the list keeps its scroll position.
    const auto container = matrixLayout::containerBounds(viewport.getBounds(), getNumRows());
    rowContainer.setSize(container.getWidth(), container.getHeight());
    for (int i = 0; i < getNumRows(); ++i)
        rows[static_cast<std::size_t>(i)]->setBounds(matrixLayout::rowBounds(i, container.getWidth()));
}

void ModulationMatrixPanel::paint(juce::Graphics& g)
{
    const auto width = static_cast<float>(getWidth());
    const auto height = static_cast<float>(getHeight());
    const juce::Rectangle<float> frame(0.5f, 0.5f, std::max(0.0f, width - 1.0f), std::max(0.0f, height - 1.0f));
    g.setColour(LookAndFeel::wellColour());
    g.fillRoundedRectangle(frame, 3.0f);
    g.setColour(LookAndFeel::frameColour());
    g.drawRoundedRectangle(frame, 3.0f, 1.0f);
    g.setColour(LookAndFeel::lineColour());
    g.drawRoundedRectangle({4.5f, 4.5f, std::max(0.0f, width - 9.0f), std::max(0.0f, height - 9.0f)}, 2.0f, 1.0f);

    // The column headers over the controls of a row as wide as their column.
    const auto list = viewport.getBounds();
    const auto bandWidth = std::max(1, list.getWidth() - matrixLayout::scrollBarThickness - 2);
    const auto columns = matrixLayout::splitColumns(bandWidth);
    g.setColour(LookAndFeel::dimTextColour());
    g.setFont(lookAndFeel.makeFont(12.0f, 0.0f));
    for (const auto& column : {columns.left, columns.right})
    {
        const auto row = matrixLayout::layOutRow(column.getLength(), matrixLayout::rowHeight);
        const auto x = list.getX() + column.getStart();
        for (const auto& [text, area] : {std::pair{"SOURCE", row.source}, std::pair{"AMOUNT", row.amount},
                                         std::pair{"VALUE", row.value}, std::pair{"DESTINATION", row.destination}})
            g.drawText(text, x + area.getX(), 10, area.getWidth(), 24, juce::Justification::centred, false);
    }

    // The divider in the middle of the gutter between the columns.
    if (list.getBottom() > 10)
    {
        g.setColour(LookAndFeel::lineColour());
        g.fillRect(list.getX() + columns.left.getEnd() + matrixLayout::columnGap / 2, 10, 1, list.getBottom() - 10);
    }

    if (rows.empty())
    {
        g.setColour(LookAndFeel::dimTextColour());
        g.setFont(lookAndFeel.makeFont(14.0f, 0.0f));
        g.drawText(emptyMessage, matrixLayout::emptyMessageBounds(getWidth(), getHeight()),
                   juce::Justification::centred, false);
    }
}

} // namespace velkora
