#include "editor/buttons/options/TrackStepSpeedButton.h"

#include "editor/buttons/drawing/ButtonDrawing.h"
#include "editor/lookandfeel/LookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace velkora
{
namespace
{
constexpr int textInsetX = 6;
// A smooth wheel sends one speed step for each 0.2 of movement collected in one direction.
constexpr float wheelStep = 0.2f;
// Sums of float deltas land a hair below a whole number of steps (0.7 + 0.1 is 0.79999995); this much of a
// step is forgiven, so they still count.
constexpr float wheelStepTolerance = 1.0e-4f;

juce::String speedLabel(std::uint8_t speed)
{
    return stepSpeedInfo(static_cast<StepSpeed>(speed)).label;
}

std::uint8_t sanitised(StepSpeed speed) noexcept
{
    return static_cast<std::uint8_t>(sanitiseStepSpeed(speed));
}
} // namespace

TrackStepSpeedButton::TrackStepSpeedButton() : juce::Button("Track step speed")
{
    setClickingTogglesState(false);
    setToggleable(false);
    setWantsKeyboardFocus(true);
    setMouseClickGrabsKeyboardFocus(false);
    updateTexts();
}

void TrackStepSpeedButton::setBaseSpeed(StepSpeed speed)
{
    const auto value = sanitised(speed);
    if (value == baseSpeed)
        return; // the refresh tick sets the same speed again and again
    baseSpeed = value;
    updateTexts();
    wheelAccumulator = 0.0f;
    repaint();
    announceTitleChange(*this);
}

void TrackStepSpeedButton::setEffectiveSpeed(StepSpeed speed)
{
    const auto value = sanitised(speed);
    if (value == effectiveSpeed)
        return;
    effectiveSpeed = value;
    updateTexts();
    repaint();
    announceTitleChange(*this);
}

void TrackStepSpeedButton::setModulationState(std::uint8_t state)
{
    if (state == modulationState)
        return;
    modulationState = state;
    updateTexts();
    repaint();
    announceTitleChange(*this);
}

juce::String TrackStepSpeedButton::getShownText() const
{
    if (effectiveSpeed == baseSpeed)
        return speedLabel(baseSpeed);
    return speedLabel(baseSpeed) + " > " + speedLabel(effectiveSpeed);
}

bool TrackStepSpeedButton::showsModulation() const noexcept
{
    return effectiveSpeed != baseSpeed || modulationState != 0;
}

void TrackStepSpeedButton::updateTexts()
{
    const auto base = speedLabel(baseSpeed);
    juce::String title = "Track step speed: " + base;
    if (effectiveSpeed != baseSpeed)
        title << ", modulated to " << speedLabel(effectiveSpeed);
    else if (modulationState != 0)
        title << ", modulation assigned";
    setTitle(title);
    setDescription(
        "Duration of one sequencer step; press to choose a speed; scroll to step through the speeds");
    setTooltip("SPEED: " + base + " (click: menu; wheel: faster or slower)");
}

void TrackStepSpeedButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    paintOptionTextButton(g, *this, getShownText(),
                          showsModulation() ? LookAndFeel::accentColour() : LookAndFeel::textColour(),
                          textInsetX, highlighted, down);
}

void TrackStepSpeedButton::clicked(const juce::ModifierKeys& modifiers)
{
    send(isPlainOptionClick(modifiers) ? StepSpeedClickAction::openMenu : StepSpeedClickAction::none, 1);
}

void TrackStepSpeedButton::send(StepSpeedClickAction action, int times)
{
    for (int i = 0; i < times && onClickAction; ++i)
        onClickAction(action);
}

void TrackStepSpeedButton::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Never handed on to the parent: the wheel over the button must not scroll the inspector.
    if (!isEnabled())
        return;
    if (wheel.isInertial)
    {
        wheelAccumulator = 0.0f;
        return;
    }
    const float delta = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    if (!wheel.isSmooth)
    {
        wheelAccumulator = 0.0f;
        if (delta != 0.0f)
            send(delta > 0.0f ? StepSpeedClickAction::faster : StepSpeedClickAction::slower, 1);
        return;
    }

    if ((delta > 0.0f && wheelAccumulator < 0.0f) || (delta < 0.0f && wheelAccumulator > 0.0f))
        wheelAccumulator = 0.0f;
    wheelAccumulator += delta;
    const auto steps = static_cast<int>(std::abs(wheelAccumulator) / wheelStep + wheelStepTolerance);
    if (steps < 1)
        return;
    const bool up = wheelAccumulator > 0.0f;
    const float taken = static_cast<float>(steps) * wheelStep;
    wheelAccumulator =
        up ? std::max(0.0f, wheelAccumulator - taken) : std::min(0.0f, wheelAccumulator + taken);
    // The callback may change the base speed, which clears the accumulator: it goes last.
    send(up ? StepSpeedClickAction::faster : StepSpeedClickAction::slower, steps);
}

} // namespace velkora
