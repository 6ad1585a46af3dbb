#pragma once

#include "editor/buttons/options/OptionButtonActions.h"
#include "engine/timing/TimingTables.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

namespace velkora
{

// The inspector's SPEED button: the track's step speed ("1/16"), with the modulated speed beside it
// ("1/16 > 1/8") in the accent colour while a route moves it. Clicks ask for the speed menu; the wheel
// steps faster or slower and never scrolls what lies behind the button.
class TrackStepSpeedButton : public juce::Button
{
public:
    TrackStepSpeedButton();

    // Values above the speed table read as "1/16". Rebuilds the texts on every call; a change also clears
    // the wheel's collected movement, repaints and tells accessibility of the new title.
    void setBaseSpeed(StepSpeed speed);
    // The speed after modulation (values above the table read as "1/16"); only a change does anything.
    void setEffectiveSpeed(StepSpeed speed);
    // 0: no route targets the speed; any other value: one does. Only a change does anything.
    void setModulationState(std::uint8_t state);

    StepSpeed getBaseSpeed() const noexcept { return static_cast<StepSpeed>(baseSpeed); }
    StepSpeed getEffectiveSpeed() const noexcept { return static_cast<StepSpeed>(effectiveSpeed); }
    std::uint8_t getModulationState() const noexcept { return modulationState; }
    float getWheelAccumulator() const noexcept { return wheelAccumulator; }

    // The base speed's label, followed by " > " and the effective speed's when the two differ.
    juce::String getShownText() const;
    // Whether the text is drawn in the accent colour: modulated, or a route is assigned.
    bool showsModulation() const noexcept;

    void setOnClickAction(std::function<void(StepSpeedClickAction)> callback) noexcept
    {
        onClickAction = std::move(callback);
    }

    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

protected:
    using juce::Button::clicked;
    void paintButton(juce::Graphics&, bool highlighted, bool down) override;
    void clicked(const juce::ModifierKeys&) override;

private:
    void updateTexts();
    void send(StepSpeedClickAction action, int times);

    std::uint8_t baseSpeed = static_cast<std::uint8_t>(defaultStepSpeed);
    std::uint8_t effectiveSpeed = static_cast<std::uint8_t>(defaultStepSpeed);
    std::uint8_t modulationState = 0;
    std::function<void(StepSpeedClickAction)> onClickAction;
    float wheelAccumulator = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TrackStepSpeedButton)
};

} // namespace velkora
