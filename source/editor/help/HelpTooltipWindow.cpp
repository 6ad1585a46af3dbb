/*
 * Decides which component may show a help card and leaves the timing and drawing to JUCE's
 * TooltipWindow. The base class asks getTipFor for a text; an empty answer means no popup, and the
 * card itself comes from helpTextForComponent.
 */
#include "editor/help/HelpTooltipWindow.h"

#include "editor/help/HelpText.h"

namespace velkora
{

HelpTooltipWindow::HelpTooltipWindow(juce::Component* scopeComponent, std::function<bool()> helpQuery)
    : juce::TooltipWindow(nullptr, delayMs), scope(scopeComponent), isHelpEnabled(std::move(helpQuery))
{
    setComponentID("editor-help-tooltip");
    setInterceptsMouseClicks(false, false);
    setOpaque(false);
}

HelpTooltipWindow::~HelpTooltipWindow() = default;

void HelpTooltipWindow::setHelpEnabled(bool enabled)
{
    // While a query function is set, this flag has no say, but the visible card is still hidden.
    helpEnabled = enabled;
    hideTip();
}

bool HelpTooltipWindow::isHelpOn() const
{
    return isHelpEnabled ? isHelpEnabled() : helpEnabled;
}

juce::String HelpTooltipWindow::getTipFor(juce::Component& component)
{
    if (!isHelpOn())
        return {};

    // A deleted scope reads as null here, which no parent in the loop equals, so no card shows.
    const auto* const scopeComponent = scope.getComponent();
    bool inside = false;
    for (auto* c = component.getParentComponent(); c != nullptr && !inside; c = c->getParentComponent())
        inside = c == scopeComponent;
    if (!inside || &component == this)
        return {};

    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() ||
        component.isCurrentlyBlockedByAnotherModalComponent())
        return {};

    return helpTextForComponent(&component);
}

} // namespace velkora
