#pragma once

#include "editor/knob/RotarySlider.h"
#include "editor/matrix/ModulationLearnDisplayState.h"
#include "editor/matrix/ModulationMatrixPanel.h"
#include "editor/matrix/RouteRowMenus.h"
#include "engine/modulation/ModulationRoute.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velkora
{

// One route of the modulation matrix: its MOD source, AMOUNT, destination (a track destination, a hosted
// synth parameter or none), the destination's live VALUE, BYPASS and remove. While a synth-parameter learn
// runs for the route, the destination shows its progress and APPLY and CANCEL take the VALUE's place.
//
// Every edit copies the row's route, changes one aspect and hands the copy to the processor; only when the
// processor takes it does the row show the copy and call its change callback, which refreshes the panel
// and may destroy this row, so it is always a handler's last step. A refusal changes nothing, silently.
// An AMOUNT gesture (drag, wheel step, typed value, double-click reset) on an assigned route is one edit
// scope, so one undo step.
//
// The source button opens the MOD SOURCE menu, also while a learn shows; the destination button opens the
// DESTINATION menu (and from it the synth parameter picker), except while a learn shows. Their answers
// edit through the same pattern and are dropped once the routes or the track list moved on.
//
// Child ids: "mod-route-source", "-destination", "-value", "-learn-apply", "-learn-cancel", "-amount",
// "-bypass" and "-remove". Message thread only.
class ModulationMatrixPanel::RouteRow : public juce::Component
{
public:
    RouteRow(ModulationMatrixPanel& panel, PluginProcessor& processor, LookAndFeel& lookAndFeel,
             ModulationRoute route, std::function<void()> changeCallback);
    // Closes an open AMOUNT gesture's edit scope, then detaches the knob's callbacks, which JUCE would
    // otherwise call from the knob's destructor while the panel destroys its rows.
    ~RouteRow() override;

    // Shows the route, when it has this row's id; otherwise does nothing.
    void setRoute(const ModulationRoute& newRoute);
    // Keeps the learn state when it runs for this row's route, else the idle state; on a change shows or
    // hides APPLY, CANCEL and VALUE and lays the row out again.
    void setLearnDisplayState(const ModulationLearnDisplayState& state);
    // Reads the destination's value from the processor again and shows it with the learn display.
    void refreshValue();

    const ModulationRoute& getRoute() const noexcept { return route; }
    const ModulationLearnDisplayState& getLearnDisplay() const noexcept { return learnDisplay; }
    bool isAmountGestureOpen() const noexcept { return gestureOpen; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    friend struct RouteRowTestAccess;

    // The editing pattern: true when the processor took the edited copy (the row then shows it and calls
    // the change callback, so nothing of the row may be touched afterwards).
    bool applyEdit(const ModulationRoute& edited);
    // "TR 02 / VELOCITY", "PITCH" for NOTE on a sample track.
    juce::String trackDestinationText() const;
    void setDestinationText(const juce::String& text, juce::Colour colour);
    void setValueText(const juce::String& text, juce::Colour colour, const juce::String& tooltip);
    // What the menus and the picker may reach of this row: only through a weak reference.
    RouteMenuRow menuRow();
    void showSourceMenu();
    void showDestinationMenu();
    void toggleBypass();
    void removeRoute();
    void beginAmountGesture();
    void changeAmount();
    void endAmountGesture();

    ModulationMatrixPanel& panel;
    PluginProcessor& processor;
    LookAndFeel& lookAndFeel;
    ModulationRoute route;
    std::function<void()> changeCallback;
    juce::TextButton sourceButton;
    juce::TextButton destinationButton;
    juce::Label valueLabel;
    juce::TextButton applyButton{"APPLY"};
    juce::TextButton cancelButton{"CANCEL"};
    RotarySlider amountKnob;
    juce::TextButton bypassButton{"BYPASS"};
    juce::TextButton removeButton{"X"};
    bool gestureOpen = false;
    ModulationLearnDisplayState learnDisplay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RouteRow)
};

} // namespace velkora
