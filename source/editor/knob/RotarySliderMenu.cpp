// The knob's right-click parameter menu: shown from its contexts, answered only while they still hold.
#include "editor/knob/RotarySlider.h"

#include "editor/knob/KnobParameterMenu.h"
#include "editor/lookandfeel/LookAndFeel.h"
#include "editor/menus/MenuPresentations.h"

namespace velkora
{

// The last flag stands for both modulation callbacks together: a knob with only one of
// addModulatorCallback and clearModulationCallback set reports false.
KnobMenuCallbacks RotarySlider::installedMenuCallbacks() const
{
    return {clearLockCallback != nullptr, randomizeCallback != nullptr,
            addModulatorCallback != nullptr && clearModulationCallback != nullptr};
}

// Returns true once a menu has been put up, not once something was chosen; the choice arrives
// later in handleParameterMenuResult. A menu of nothing but separators is not shown and gives
// false.
bool RotarySlider::showParameterMenu()
{
    auto menu = makeKnobParameterMenu(lockContext, randomizeContext, modulationContext,
                                            installedMenuCallbacks());
    if (!hasMenuItemOtherThanSeparator(menu))
        return false;

    // The menu answers asynchronously, so the contexts can change while it is open. These copies
    // let the handler compare what the user saw with what holds by then.
    const KnobMenuRevisions captured{lockContext.revision, randomizeContext.revision, modulationContext.revision};
    // The knob may be deleted before the menu closes; the pointer then reads null and the result
    // is dropped.
    juce::Component::SafePointer<RotarySlider> self(this);
    auto onResult = [self, captured](int commandId)
    {
        if (self != nullptr)
            self->handleParameterMenuResult(commandId, captured);
    };

    if (auto* style = dynamic_cast<LookAndFeel*>(&getLookAndFeel()))
        showMenuPanel(*style, *this, menu, menuPresentations::knobParameter(), std::move(onResult));
    else
        menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this), std::move(onResult));
    return true;
}

void RotarySlider::handleParameterMenuResult(int commandId, const KnobMenuRevisions& captured)
{
    // The installed callbacks are asked for again here, not captured. The cases below call them
    // without a null test, so the decision must name only an installed one.
    const auto choice = decideKnobMenuChoice(commandId, captured, lockContext, randomizeContext, modulationContext,
                                             installedMenuCallbacks());
    switch (choice.action)
    {
    case KnobMenuChoice::Action::clearLock:
        clearLockCallback();
        break;
    case KnobMenuChoice::Action::randomize:
        randomizeCallback(choice.randomize.scope, choice.randomize.constraint, choice.randomize.range);
        break;
    case KnobMenuChoice::Action::addModulator:
        addModulatorCallback(choice.source);
        break;
    case KnobMenuChoice::Action::clearModulation:
        clearModulationCallback();
        break;
    case KnobMenuChoice::Action::none:
        break;
    }
}

} // namespace velkora
