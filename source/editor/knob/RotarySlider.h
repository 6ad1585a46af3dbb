#pragma once

#include "editor/knob/KnobContexts.h"
#include "editor/knob/KnobParameterMenu.h"
#include "processor/editing/StepRandomizer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace velkora
{

// The knob of every continuous value: a rotary slider with its own drawing, drag, wheel and keys, a
// caption, a "BASE > EFFECTIVE" display, a text override for mixed selections ("MULTI"), an inline value
// entry and a right-click parameter menu. It holds no model state: the owner sets range and value,
// formats through textFromValueFunction and listens through onValueChange, onDragStart and onDragEnd.
//
// Gestures: onDragStart and onDragEnd bracket every mouse press (a press without movement is one empty
// pair) and every stepped change (wheel step, arrow key, typed value, accessibility, the override reset
// of a double-click). Owners make each pair one undo step and treat an empty pair as none. A plain
// double-click arrives as two press pairs and then the clear-lock callback (or the double-click reset).
//
// Owners detach onValueChange, onDragStart and onDragEnd in their own destructors: JUCE ends a drag that
// is still running from the slider's own destructor, when this knob and often its owner are half gone.
//
// Message thread only.
class RotarySlider : public juce::Slider
{
public:
    using ValueParser = std::function<std::optional<double>(const juce::String&)>;
    using DragValueMapper = std::function<std::optional<double>(double proportion)>;
    using DragPredicate = std::function<bool()>;
    using StepFunction = std::function<double(double value, int direction)>;
    using RandomizeCallback =
        std::function<void(StepRandomizationScope, StepRandomizationConstraint, StepNoteRandomizationRange)>;

    RotarySlider();
    ~RotarySlider() override;

    // These hide the framework's setters to keep a copy of the range: the framework keeps its own private,
    // and a range's custom snapping is part of what a stepped or typed value must be compared after.
    void setNormalisableRange(juce::NormalisableRange<double> newRange);
    void setRange(double newMinimum, double newMaximum, double newInterval = 0.0);
    void setRange(juce::Range<double> newRange, double newInterval);

    // Typed text is read by this parser; an empty one restores parseNumberText.
    void setValueParser(ValueParser parser);
    // The next allowed value above (+1) or below (-1) a value; wheel, arrows and drags follow it.
    void setStepFunction(StepFunction function);
    // Maps the drag position (0 to 1) while Alt is held; a value is shown without telling anyone.
    void setDragValueMapper(DragValueMapper mapper);
    // Asked when a drag step leaves the value where it is: true reports it as a change anyway.
    void setDragPredicate(DragPredicate predicate);
    void setClearLockCallback(std::function<void()> callback);
    void setRandomizeCallback(RandomizeCallback callback);
    void setModulationCallbacks(std::function<void(int source)> addModulator,
                                std::function<void()> clearModulation);

    void setLockContext(bool hasLock, int identity, std::uint64_t serial);
    void setRandomizeContext(bool offered, int identity, StepParameterKind kind, int scale, std::uint64_t serial);
    void setModulationContext(bool offered, int identity, std::uint8_t sourceMask, std::uint64_t serial);
    const KnobLockContext& getLockContext() const noexcept { return lockContext; }
    const KnobRandomizeContext& getRandomizeContext() const noexcept { return randomizeContext; }
    const KnobModulationContext& getModulationContext() const noexcept { return modulationContext; }

    // The modulated or locked value to show in place of the knob's own; clamped into the range.
    void setEffectiveValue(std::optional<double> value);
    std::optional<double> getEffectiveValue() const noexcept { return effectiveValue; }
    void setCaption(const juce::String& text);
    // The text shown instead of the value while the override is on ("MULTI" until set); empty is ignored.
    void setValueTextOverride(const juce::String& text);
    void setValueTextOverridden(bool overridden);
    bool isValueTextOverridden() const noexcept { return valueTextOverridden; }

    // One-way switches for the owner's layout.
    void enableEffectiveValueDisplay();
    void enableBipolarArc();
    void disableHoverHighlight();

    void setArcColour(juce::Colour colour);
    void setValueTextColour(juce::Colour colour);
    juce::Colour getArcColour() const noexcept { return arcColour; }
    juce::Colour getValueTextColour() const noexcept { return valueTextColour; }
    const juce::String& getCaption() const noexcept { return caption; }
    // Proportion of the range per pixel of a Shift drag, when smaller than a tenth of the normal rate.
    void setFineDragStep(double proportionPerPixel);
    double getFineDragStep() const noexcept { return fineDragStep; }

    // The override, else the (effective) value's text, as "BASE > EFFECTIVE" in the two-value display.
    juce::String getValueDisplayText();

    // Snaps x into the range and applies it as one gesture; nothing when it equals the value and no
    // override is shown. True when anything happened.
    bool applySteppedValue(double x);
    // The range's interval, else 1% of its length.
    double getDefaultStep() const;
    // x as the range makes it legal: onto its grid (or through its own snapping) and into it.
    double snapToRange(double x) const;

    // The inline value entry (Ctrl + left press, Return).
    void showValueEntry();
    void closeValueEntry(bool commit);
    void ensureValueEntry();
    bool isValueEntryOpen() const noexcept { return entryOpen; }
    juce::TextEditor* getValueEntry() const noexcept { return valueEntry.get(); }

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    double snapValue(double attemptedValue, DragMode dragMode) override;

    class AccessibilityValue;

private:
    juce::Font makeKnobFont(float height) const;
    juce::Rectangle<int> valueStripBounds() const;
    juce::Rectangle<int> valueEntryBounds() const;
    void paintKnob(juce::Graphics& g);
    void paintTwoValueDisplay(juce::Graphics& g);
    std::optional<double> parseTypedValue(const juce::String& text) const;
    void makeEntryTheWindowsFocus();
    void switchOverrideOff();
    // Builds the parameter menu and shows it; false when it would hold nothing but separators.
    bool showParameterMenu();
    void handleParameterMenuResult(int commandId, const KnobMenuRevisions& captured);
    KnobMenuCallbacks installedMenuCallbacks() const;
    void handleOwnWheel(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel);

    // The range as last set through this class (the framework's default until then).
    juce::NormalisableRange<double> range{0.0, 10.0};
    std::function<void()> clearLockCallback;
    ValueParser valueParser;
    DragValueMapper dragValueMapper;
    DragPredicate dragPredicate;
    StepFunction stepFunction;
    std::unique_ptr<juce::TextEditor> valueEntry;
    juce::String entryOpeningText;
    bool entryOpen = false;
    bool swallowPress = false;
    bool snapGuard = false;
    double wheelAccumulator = 0.0;
    double valueAfterLastWheelStep = 0.0;
    juce::int64 lastWheelTime = 0;
    juce::Point<float> lastDragPosition;
    double dragProportion = 0.0;
    double mappedProportion = 0.0;
    bool mapped = false;
    double fineDragStep = 0.0;
    double fineDragStepAtPress = 0.0;
    RandomizeCallback randomizeCallback;
    std::function<void(int)> addModulatorCallback;
    std::function<void()> clearModulationCallback;
    KnobLockContext lockContext;
    KnobRandomizeContext randomizeContext;
    KnobModulationContext modulationContext;
    juce::Colour arcColour{0xfff2f2f2u};
    juce::Colour valueTextColour{0xfff2f2f2u};
    juce::String caption;
    std::optional<double> effectiveValue;
    bool bipolarArc = false;
    bool hoverHighlight = true;
    bool twoValueDisplay = false;
    bool valueTextOverridden = false;
    juce::String valueTextOverride{"MULTI"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RotarySlider)
};

} // namespace velkora
