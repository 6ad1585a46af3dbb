#pragma once

#include "editor/matrix/ModulationLearnDisplayState.h"
#include "engine/modulation/ModulationRoute.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace velkora
{

class LookAndFeel;
class PluginProcessor;

// The editor body that lists every modulation route of the processor as one row (MOD source, AMOUNT,
// destination, live VALUE, BYPASS, remove) in two columns, and adds unassigned routes. Unlike the other
// panels it reads and changes the routes itself, only through the processor's route operations; the
// editor refreshes it on its timer while it is shown, and forwards the learn session's display state.
//
// A row lives as long as its route: a refresh makes rows for new routes and drops those of routes that
// went, so an AMOUNT drag or typed AMOUNT on a route that stays survives it. Message thread only.
class ModulationMatrixPanel : public juce::Component
{
public:
    class RouteRow;

    using StartLearnCallback = std::function<void(std::int32_t routeId, int track)>;
    using RouteLearnCallback = std::function<void(std::int32_t routeId)>;

    ModulationMatrixPanel(PluginProcessor& processor, LookAndFeel& lookAndFeel);
    ~ModulationMatrixPanel() override;

    // Every row takes the learn state and reads its VALUE again; when the routes revision or the topology
    // stamp moved, the rows follow the processor's routes (a route's row updated in place, rows made and
    // dropped as routes come and go) and the panel repaints. Otherwise nothing further happens.
    void refresh();

    // Installed once by the editor: start a learn on a route for its track, apply or cancel it.
    void setLearnCallbacks(StartLearnCallback start, RouteLearnCallback apply, RouteLearnCallback cancel);
    // Stores the learn session's state, gives it to every row and repaints.
    void setLearnDisplayState(const ModulationLearnDisplayState& state);
    const ModulationLearnDisplayState& getLearnDisplayState() const noexcept { return learnState; }

    // For the rows: the learn callbacks as installed (each may be empty).
    const StartLearnCallback& getStartLearnCallback() const noexcept { return startLearn; }
    const RouteLearnCallback& getApplyLearnCallback() const noexcept { return applyLearn; }
    const RouteLearnCallback& getCancelLearnCallback() const noexcept { return cancelLearn; }

    int getNumRows() const noexcept { return static_cast<int>(rows.size()); }
    RouteRow& getRow(int index) const { return *rows.at(static_cast<std::size_t>(index)); }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void addRoute();
    void rebuildRows(const std::vector<ModulationRoute>& routes);
    void layOutRows();

    PluginProcessor& processor;
    LookAndFeel& lookAndFeel;
    juce::Viewport viewport;
    juce::Component rowContainer;
    juce::TextButton addButton{"+ ADD ROUTE"};
    std::vector<std::unique_ptr<RouteRow>> rows;
    std::uint64_t lastRoutesRevision = 0;
    std::uint64_t lastTopologyStamp = 0;
    StartLearnCallback startLearn;
    RouteLearnCallback applyLearn;
    RouteLearnCallback cancelLearn;
    ModulationLearnDisplayState learnState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ModulationMatrixPanel)
};

} // namespace velkora
