/*
 * Shows one route and turns its controls into edits of it. The row works on its own copy of the
 * route: an edit is made on a further copy, offered to the processor and stored once accepted,
 * after which the change callback lets the panel refresh. AMOUNT differs, since its changes are
 * stored during the drag and the refresh is posted at the end. Text and colours come from
 * refreshValue, where a running learn takes precedence over the route's own target. Menu answers
 * and callbacks can outlive the row, so they reach it through weak pointers or local copies.
 */
#include "editor/matrix/RouteRow.h"

#include "editor/lookandfeel/LookAndFeel.h"
#include "editor/matrix/MatrixLayout.h"
#include "editor/matrix/RouteValueText.h"
#include "editor/values/ValueText.h"
#include "processor/frame/PluginProcessor.h"

namespace velkora
{
namespace
{
constexpr float bypassedAlpha = 0.52f;

const juce::String valueTooltip = "Destination Base and current effective modulation value";
const juce::String unassignedValueTooltip = "Choose a Destination to activate this modulation route";
const juce::String trackValueTooltip = "Inherited Track Base and current effective value; an individual Step "
                                       "override suppresses this modulation for that Step";
const juce::String hostedValueTooltip = "Hosted synth parameter Base and current effective modulation value";

bool isAssigned(const ModulationRoute& route) noexcept
{
    return route.targetKind != ModulationTargetKind::unassigned;
}

void setUpButton(juce::TextButton& button, const juce::String& id, const juce::String& tooltip)
{
    button.setComponentID(id);
    button.setTooltip(tooltip);
    button.setMouseClickGrabsKeyboardFocus(false);
}

// Both colour ids are set, so the text looks the same whether the button is toggled on or off.
void setTextColours(juce::TextButton& button, juce::Colour colour)
{
    button.setColour(juce::TextButton::textColourOffId, colour);
    button.setColour(juce::TextButton::textColourOnId, colour);
}
} // namespace

ModulationMatrixPanel::RouteRow::RouteRow(ModulationMatrixPanel& owner, PluginProcessor& processorToUse,
                                          LookAndFeel& lookAndFeelToUse, ModulationRoute initialRoute,
                                          std::function<void()> callback)
    : panel(owner), processor(processorToUse), lookAndFeel(lookAndFeelToUse), route(std::move(initialRoute)),
      changeCallback(std::move(callback))
{
    setUpButton(sourceButton, "mod-route-source", "Choose one of the eight DAW-automatable MOD sources");
    sourceButton.getProperties().set(velkoraSuppressInactiveOutline, true);
    setUpButton(destinationButton, "mod-route-destination",
                "Choose an internal track or hosted synth parameter controlled by this route");
    destinationButton.getProperties().set(velkoraSuppressInactiveOutline, true);
    sourceButton.onClick = [this] { showSourceMenu(); };
    destinationButton.onClick = [this] { showDestinationMenu(); };

    valueLabel.setComponentID("mod-route-value");
    valueLabel.setTooltip(valueTooltip);
    valueLabel.setJustificationType(juce::Justification::centred);
    valueLabel.setInterceptsMouseClicks(true, false);

    setUpButton(applyButton, "mod-route-learn-apply", "Apply the candidate synth parameter as this route destination");
    setUpButton(cancelButton, "mod-route-learn-cancel", "Cancel synth parameter Learn and keep the previous destination");
    applyButton.onClick = [this]
    {
        // The local is a copy of the callback, so it stays alive even if the call replaces the
        // panel's callbacks or destroys this row. Nothing of the row is used after it.
        if (const auto apply = panel.getApplyLearnCallback())
            apply(route.id);
    };
    cancelButton.onClick = [this]
    {
        if (const auto cancel = panel.getCancelLearnCallback())
            cancel(route.id);
    };

    amountKnob.setComponentID("mod-route-amount");
    amountKnob.setTooltip("Route amount - double-click to reset to zero");
    amountKnob.setTitle("AMOUNT");
    amountKnob.setDescription("Bipolar depth of this modulation route");
    amountKnob.setRange(-1.0, 1.0, 0.001);
    amountKnob.textFromValueFunction = [](double value) { return formatRouteAmountText(value); };
    // The knob works in fractions and its text in percent, so a parsed 50 becomes 0.5. Text that
    // does not parse gives no value.
    amountKnob.setValueParser(
        [](const juce::String& text) -> std::optional<double>
        {
            if (const auto percent = parsePercentText(text))
                return *percent / 100.0;
            return std::nullopt;
        });
    amountKnob.setArcColour(LookAndFeel::accentColour());
    amountKnob.setValueTextColour(LookAndFeel::accentColour());
    amountKnob.enableBipolarArc();
    // A plain double-click resets; JUCE's default would also reset on an Alt-click.
    amountKnob.setDoubleClickReturnValue(true, 0.0, juce::ModifierKeys());
    // These three work as a set: the start may open an edit scope, changes go to the processor as
    // they come, and the end closes the scope if one was opened. Changes do not depend on an open
    // scope.
    amountKnob.onDragStart = [this] { beginAmountGesture(); };
    amountKnob.onValueChange = [this] { changeAmount(); };
    amountKnob.onDragEnd = [this] { endAmountGesture(); };

    setUpButton(bypassButton, "mod-route-bypass", "Temporarily disable this modulation route without deleting it");
    // The lit state follows the route through setRoute instead of the click, so a refused edit
    // leaves the button as it was.
    bypassButton.setClickingTogglesState(false);
    bypassButton.setColour(juce::TextButton::buttonColourId, LookAndFeel::surfaceColour());
    bypassButton.setColour(juce::TextButton::buttonOnColourId, LookAndFeel::surfaceColour());
    bypassButton.setColour(juce::TextButton::textColourOffId, LookAndFeel::textColour());
    bypassButton.setColour(juce::TextButton::textColourOnId, LookAndFeel::playheadColour());
    bypassButton.getProperties().set(velkoraStaticButtonSurface, true);
    bypassButton.onClick = [this] { toggleBypass(); };

    setUpButton(removeButton, "mod-route-remove", "Delete modulation route");
    removeButton.getProperties().set(velkoraSuppressInactiveOutline, true);
    removeButton.onClick = [this] { removeRoute(); };

    addAndMakeVisible(sourceButton);
    addAndMakeVisible(destinationButton);
    addAndMakeVisible(valueLabel);
    // Apply and cancel are added hidden; setLearnDisplayState shows them while a learn runs for
    // this route.
    addChildComponent(applyButton);
    addChildComponent(cancelButton);
    addAndMakeVisible(amountKnob);
    addAndMakeVisible(bypassButton);
    addAndMakeVisible(removeButton);

    setRoute(ModulationRoute(route)); // a copy: setRoute stores what it is given
}

ModulationMatrixPanel::RouteRow::~RouteRow()
{
    // A row can go in the middle of a drag, and its drag end would then not close the scope.
    // Closing it here keeps begin and end paired.
    if (gestureOpen)
    {
        gestureOpen = false;
        processor.endEditScope(false);
    }
    // The knob is a member and outlives this body, so the handlers that capture this row are taken
    // off before the members are destroyed.
    amountKnob.onDragStart = nullptr;
    amountKnob.onValueChange = nullptr;
    amountKnob.onDragEnd = nullptr;
}

void ModulationMatrixPanel::RouteRow::setRoute(const ModulationRoute& newRoute)
{
    // A row serves one route for its whole life; a route with another id is ignored and changes
    // nothing.
    if (newRoute.id != route.id)
        return;
    route = newRoute;

    sourceButton.setButtonText("MOD " + juce::String(route.source + 1));
    // With a notification this would run changeAmount and write the amount straight back to the
    // processor.
    amountKnob.setValue(route.amount, juce::dontSendNotification);

    bypassButton.setToggleState(route.bypassed, juce::dontSendNotification);
    // An unassigned route has nothing to bypass, so the button is disabled until a destination is
    // chosen. The title tells the three cases apart, with unassigned tested before bypassed.
    bypassButton.setEnabled(isAssigned(route));
    bypassButton.setTitle(!isAssigned(route) ? "No modulation destination assigned"
                          : route.bypassed   ? "Bypassed modulation route"
                                             : "Active modulation route");
    refreshValue();
}

void ModulationMatrixPanel::RouteRow::setLearnDisplayState(const ModulationLearnDisplayState& state)
{
    const auto concernsRow = state.active && state.routeId == route.id;
    // A state meant for another route is reduced to the default one. With a learn running on route
    // 7, the row of route 3 thus compares default with default once it shows no learn, and returns
    // without a new layout, although the panel passes the state on at each refresh.
    const auto shown = concernsRow ? state : ModulationLearnDisplayState{};
    if (shown == learnDisplay)
        return;

    learnDisplay = shown;
    applyButton.setVisible(learnDisplay.active);
    applyButton.setEnabled(learnDisplay.active && learnDisplay.hasCandidate);
    cancelButton.setVisible(learnDisplay.active);
    valueLabel.setVisible(!learnDisplay.active);
    refreshValue();
    resized();
    repaint();
}

void ModulationMatrixPanel::RouteRow::refreshValue()
{
    // A bypassed row is dimmed, except while it learns, when the candidate has to be readable. The
    // bypass and remove buttons are not in the list below and keep their full strength.
    const auto alpha = learnDisplay.active || !route.bypassed ? 1.0f : bypassedAlpha;
    for (juce::Component* control : {static_cast<juce::Component*>(&sourceButton),
                                     static_cast<juce::Component*>(&amountKnob),
                                     static_cast<juce::Component*>(&destinationButton),
                                     static_cast<juce::Component*>(&valueLabel)})
        control->setAlpha(alpha);

    // The learn text replaces the route's own, so this returns before the switch can overwrite it.
    // When the learn ends, setLearnDisplayState calls this method again and the route's text comes
    // back.
    if (learnDisplay.active)
    {
        setDestinationText(learnDisplay.hasCandidate ? "CANDIDATE // " + learnDisplay.label
                                                     : juce::String("MOVE A SYNTH CONTROL..."),
                           LookAndFeel::accentColour());
        applyButton.setEnabled(learnDisplay.hasCandidate);
        return;
    }

    switch (route.targetKind)
    {
    case ModulationTargetKind::unassigned:
        setDestinationText("NONE", LookAndFeel::dimTextColour());
        // The empty text clears what an earlier target may have left in the label.
        setValueText({}, LookAndFeel::dimTextColour(), unassignedValueTooltip);
        return;

    case ModulationTargetKind::trackDestination:
    {
        setDestinationText(trackDestinationText(), LookAndFeel::textColour());
        const auto value = processor.getRouteDestinationValue(route.track, route.destination);
        // The destination keeps its normal colour here and the value alone reads UNAVAILABLE. A
        // hosted parameter without a valid value is marked and dimmed in its destination text as
        // well.
        if (!value.valid)
        {
            setValueText("UNAVAILABLE", LookAndFeel::dimTextColour(), trackValueTooltip);
            return;
        }
        // The destination alone does not settle how its numbers read, so the track's kind and the
        // value's index flags go to the formatter with them.
        const RouteValueFormat format{processor.isSampleTrack(route.track), value.lengthIsPresetIndex,
                                      value.lengthIsLadderIndex, value.startIsSyncIndex};
        setValueText(formatRouteDestinationValue(route.destination, value.base, value.modulated, format),
                     LookAndFeel::accentColour(), trackValueTooltip);
        return;
    }

    case ModulationTargetKind::hostedParameter:
    {
        // Track index 1 reads "TR 02 / SYNTH / " and then the parameter's name. The name comes
        // from the identity stored in the route, so it can still be shown when the value is not
        // valid.
        const auto value = processor.getHostedRouteValue(route.track, route.identity);
        const auto colour = value.valid ? LookAndFeel::textColour() : LookAndFeel::dimTextColour();
        setDestinationText("TR " + juce::String(route.track + 1).paddedLeft('0', 2) + " / SYNTH / " +
                               hostedParameterDisplayName(route.identity) + (value.valid ? "" : " / UNAVAILABLE"),
                           colour);
        if (value.valid)
            setValueText(formatHostedRouteValue(value.base, value.modulated), LookAndFeel::accentColour(),
                         hostedValueTooltip);
        else
            setValueText("UNAVAILABLE", LookAndFeel::dimTextColour(), hostedValueTooltip);
        return;
    }
    }
}

void ModulationMatrixPanel::RouteRow::paint(juce::Graphics& g)
{
    // The separator leaves 2 pixels free at both ends: a row 100 wide gets a line of 96. At a
    // width of 4 or less nothing would remain, so nothing is drawn.
    if (getWidth() - 2 > 2)
    {
        g.setColour(LookAndFeel::lineColour());
        g.fillRect(2, getHeight() - 1, getWidth() - 4, 1);
    }
}

void ModulationMatrixPanel::RouteRow::resized()
{
    const auto bounds = matrixLayout::layOutRow(getWidth(), getHeight());
    sourceButton.setBounds(bounds.source);
    amountKnob.setBounds(bounds.amount);
    destinationButton.setBounds(bounds.destination);
    valueLabel.setBounds(bounds.value);
    applyButton.setBounds(bounds.apply);
    cancelButton.setBounds(bounds.cancel);
    bypassButton.setBounds(bounds.bypass);
    removeButton.setBounds(bounds.remove);
}

// Offers the edit to the processor before the row takes it over. On a refusal the row keeps its
// route, the callback is not called and the result is false.
bool ModulationMatrixPanel::RouteRow::applyEdit(const ModulationRoute& edited)
{
    if (!processor.updateRoute(edited))
        return false;
    setRoute(edited);
    // The refresh may replace the rows, this one included: the callback is copied and called last.
    if (const auto callback = changeCallback)
        callback();
    return true;
}

// Packs what a menu needs from the row into callbacks that hold a weak pointer, because a menu can
// still answer after its row has gone. Each callback tests the pointer when it runs and then does
// nothing, or reports no route.
RouteMenuRow ModulationMatrixPanel::RouteRow::menuRow()
{
    const juce::Component::SafePointer<RouteRow> self(this);
    RouteMenuRow row;
    row.currentRoute = [self]() -> std::optional<ModulationRoute>
    {
        if (self == nullptr)
            return std::nullopt;
        // Read at the time of the call, so the menu gets the route as it is then and not as it was
        // when the menu opened.
        return self->route;
    };
    row.applyEdit = [self](const ModulationRoute& edited)
    {
        if (self != nullptr)
            self->applyEdit(edited);
    };
    row.startLearn = [self](std::int32_t routeId, int track)
    {
        if (self == nullptr)
            return;
        if (const auto start = self->panel.getStartLearnCallback())
            start(routeId, track);
    };
    row.releaseSourceFocus = [self]
    {
        // Focus is given away only if the source button or a child of it holds it, so focus held
        // elsewhere stays put.
        if (self != nullptr && self->sourceButton.hasKeyboardFocus(true))
            self->sourceButton.giveAwayKeyboardFocus();
    };
    return row;
}

void ModulationMatrixPanel::RouteRow::showSourceMenu()
{
    showRouteSourceMenu(processor, lookAndFeel, sourceButton, menuRow());
}

void ModulationMatrixPanel::RouteRow::showDestinationMenu()
{
    // During a learn the button shows the candidate, and the target is settled by apply or cancel.
    // The source menu stays available.
    if (learnDisplay.active)
        return;
    showRouteDestinationMenu(processor, lookAndFeel, destinationButton, menuRow());
}

juce::String ModulationMatrixPanel::RouteRow::trackDestinationText() const
{
    // On a sample track NOTE is shown as PITCH, as in the destination menu; on track index 0 the
    // text is "TR 01 / PITCH".
    const auto name = route.destination == ModulationDestination::NOTE && processor.isSampleTrack(route.track)
                          ? juce::String("PITCH")
                          : modulationDestinationName(route.destination);
    return "TR " + juce::String(route.track + 1).paddedLeft('0', 2) + " / " + name;
}

void ModulationMatrixPanel::RouteRow::setDestinationText(const juce::String& text, juce::Colour colour)
{
    destinationButton.setButtonText(text);
    setTextColours(destinationButton, colour);
}

void ModulationMatrixPanel::RouteRow::setValueText(const juce::String& text, juce::Colour colour,
                                                    const juce::String& tooltip)
{
    valueLabel.setColour(juce::Label::textColourId, colour);
    valueLabel.setText(text, juce::dontSendNotification);
    valueLabel.setTooltip(tooltip);
}

void ModulationMatrixPanel::RouteRow::toggleBypass()
{
    // The flag is flipped on a copy, so the row's own route stays unchanged if the processor
    // refuses.
    auto edited = route;
    edited.bypassed = !edited.bypassed;
    applyEdit(edited);
}

void ModulationMatrixPanel::RouteRow::removeRoute()
{
    // The id is copied first because the cancel below may destroy this row.
    const auto id = route.id;
    if (learnDisplay.active)
    {
        if (const auto cancel = panel.getCancelLearnCallback())
        {
            // Cancelling removes a route that had no target when its learn began, and its row can
            // go with it. The weak pointer tells whether that happened; if so, there is nothing
            // left to remove.
            const juce::Component::SafePointer<RouteRow> self(this);
            cancel(id);
            if (self == nullptr)
                return;
        }
    }
    // The panel drops the row at its next refresh.
    processor.removeRoute(id);
}

void ModulationMatrixPanel::RouteRow::beginAmountGesture()
{
    // A second start must not open another scope, since the end closes just one. An unassigned
    // route opens none, though its amount can still be changed.
    if (gestureOpen || !isAssigned(route))
        return;
    processor.beginEditScope();
    gestureOpen = true;
}

void ModulationMatrixPanel::RouteRow::changeAmount()
{
    // The whole route is sent, with the fields other than the amount taken from the row's copy.
    // This does not go through applyEdit: that would set the knob again and call for a refresh at
    // each step of a drag.
    auto edited = route;
    edited.amount = static_cast<float>(amountKnob.getValue());
    if (processor.updateRoute(edited))
        route = edited;
}

void ModulationMatrixPanel::RouteRow::endAmountGesture()
{
    // The flag is cleared before the scope is closed, so the destructor cannot close it a second
    // time. The refresh below is posted even when no scope was open, as for an unassigned route.
    if (gestureOpen)
    {
        gestureOpen = false;
        processor.endEditScope(false);
    }
    // A mouse drag ends inside JUCE's mouse-up handler, which still uses the knob after this returns; a
    // refresh that rebuilt the rows there would free the knob under it, so the refresh is posted. The
    // callback holds only a weak reference to the panel.
    if (changeCallback)
        juce::MessageManager::callAsync(changeCallback);
}

} // namespace velkora
