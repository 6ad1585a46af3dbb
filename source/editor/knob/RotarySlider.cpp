/*
 * Drives a rotary knob from mouse, wheel, keys and screen readers, with snapping and stepping of
 * its own on top of JUCE's slider. Arrow keys, accessibility input and the wheel with a step
 * function meet in applySteppedValue, which snaps, brackets the change with the drag callbacks and
 * reports it. Mouse drags leave that bracket to JUCE's press and release and only set values in
 * between. What mouseDown records governs the drag and release that follow. Owner callbacks run
 * synchronously and may delete the knob, so the stepped paths hold a SafePointer across them.
 */
#include "editor/knob/RotarySlider.h"

#include "editor/values/ValueText.h"

#include <cmath>

namespace velkora
{
namespace
{
// The modifier and button flags click decisions compare; the separate command flag is left out.
constexpr int clickFlagsMask = 0x1F7;
// These are compared for equality, not tested bit by bit: Ctrl + Shift + left matches none of them
// and goes on as an ordinary press.
constexpr int ctrlLeft = juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier;
constexpr int altRight = juce::ModifierKeys::altModifier | juce::ModifierKeys::rightButtonModifier;
constexpr int rightOnly = juce::ModifierKeys::rightButtonModifier;
constexpr int leftOnly = juce::ModifierKeys::leftButtonModifier;

// Share of the knob's travel covered by one unit of wheel delta, before snapping.
constexpr double wheelProportionPerUnit = 0.15;
constexpr double fineDragDivisor = 10.0;
} // namespace

RotarySlider::RotarySlider() : juce::Slider(RotaryHorizontalVerticalDrag, NoTextBox)
{
    setTextBoxStyle(NoTextBox, true, 0, 0);
    setWantsKeyboardFocus(true);
    // The knob can hold the keyboard focus for its arrow and Return keys, but a click leaves the
    // focus where it was.
    setMouseClickGrabsKeyboardFocus(false);
    // JUCE needs a number back whatever was typed, so text that cannot be read returns the current
    // value and changes nothing.
    valueFromTextFunction = [this](const juce::String& text)
    {
        const auto value = parseTypedValue(text);
        return value.has_value() ? *value : getValue();
    };
}

RotarySlider::~RotarySlider() = default;

void RotarySlider::setNormalisableRange(juce::NormalisableRange<double> newRange)
{
    // The copy has to come first, because the argument is moved from on the next line.
    range = newRange;
    juce::Slider::setNormalisableRange(std::move(newRange));
}

void RotarySlider::setRange(double newMinimum, double newMaximum, double newInterval)
{
    // As the framework does: a plain range that keeps only the skew.
    range = juce::NormalisableRange<double>(newMinimum, newMaximum, newInterval, range.skew,
                                            range.symmetricSkew);
    juce::Slider::setRange(newMinimum, newMaximum, newInterval);
}

void RotarySlider::setRange(juce::Range<double> newRange, double newInterval)
{
    setRange(newRange.getStart(), newRange.getEnd(), newInterval);
}

void RotarySlider::setValueParser(ValueParser parser)
{
    valueParser = std::move(parser);
}

void RotarySlider::setStepFunction(StepFunction function)
{
    stepFunction = std::move(function);
}

void RotarySlider::setDragValueMapper(DragValueMapper mapper)
{
    dragValueMapper = std::move(mapper);
}

void RotarySlider::setDragPredicate(DragPredicate predicate)
{
    dragPredicate = std::move(predicate);
}

void RotarySlider::setClearLockCallback(std::function<void()> callback)
{
    clearLockCallback = std::move(callback);
}

void RotarySlider::setRandomizeCallback(RandomizeCallback callback)
{
    randomizeCallback = std::move(callback);
}

void RotarySlider::setModulationCallbacks(std::function<void(int)> addModulator,
                                          std::function<void()> clearModulation)
{
    addModulatorCallback = std::move(addModulator);
    clearModulationCallback = std::move(clearModulation);
}

void RotarySlider::setLockContext(bool hasLock, int identity, std::uint64_t serial)
{
    lockContext.store(hasLock, identity, serial);
}

void RotarySlider::setRandomizeContext(bool offered, int identity, StepParameterKind kind, int scale,
                                       std::uint64_t serial)
{
    randomizeContext.store(offered, identity, kind, scale, serial);
}

void RotarySlider::setModulationContext(bool offered, int identity, std::uint8_t sourceMask, std::uint64_t serial)
{
    modulationContext.store(offered, identity, sourceMask, serial);
}

void RotarySlider::setEffectiveValue(std::optional<double> value)
{
    // Clamping before the comparison means two values beyond the same end count as equal and cause
    // no second repaint. The range in force now is used, so it should be set before the effective
    // value.
    if (value.has_value())
        value = juce::jlimit(getMinimum(), getMaximum(), *value);
    if (value == effectiveValue)
        return;
    effectiveValue = value;
    repaint();
}

void RotarySlider::setCaption(const juce::String& text)
{
    if (text == caption)
        return;
    caption = text;
    repaint();
}

void RotarySlider::setValueTextOverride(const juce::String& text)
{
    if (text.isEmpty() || text == valueTextOverride)
        return;
    valueTextOverride = text;
    // While the override is off the new text is only kept for later, as nothing on screen shows
    // it.
    if (valueTextOverridden)
        repaint();
}

void RotarySlider::setValueTextOverridden(bool overridden)
{
    if (overridden == valueTextOverridden)
        return;
    valueTextOverridden = overridden;
    repaint();
}

void RotarySlider::enableEffectiveValueDisplay()
{
    if (twoValueDisplay)
        return;
    twoValueDisplay = true;
    // The entry's bounds depend on twoValueDisplay, so an existing entry has to be laid out again.
    resized();
    repaint();
}

void RotarySlider::enableBipolarArc()
{
    if (bipolarArc)
        return;
    bipolarArc = true;
    repaint();
}

void RotarySlider::disableHoverHighlight()
{
    if (!hoverHighlight)
        return;
    hoverHighlight = false;
    repaint();
}

void RotarySlider::setArcColour(juce::Colour colour)
{
    if (colour == arcColour)
        return;
    arcColour = colour;
    repaint();
}

void RotarySlider::setValueTextColour(juce::Colour colour)
{
    if (colour == valueTextColour)
        return;
    valueTextColour = colour;
    repaint();
}

void RotarySlider::setFineDragStep(double proportionPerPixel)
{
    // Zero means no finer step: mouseDrag then uses the plain Shift rate. Negative, infinite and
    // NaN input ends up there too.
    fineDragStep = std::isfinite(proportionPerPixel) && proportionPerPixel > 0.0 ? proportionPerPixel : 0.0;
}

juce::String RotarySlider::getValueDisplayText()
{
    if (valueTextOverridden)
        return valueTextOverride;
    const auto shown = getTextFromValue(effectiveValue.value_or(getValue()));
    if (twoValueDisplay && effectiveValue.has_value())
    {
        const auto base = getTextFromValue(getValue());
        // The texts are compared, not the numbers, so two values that format alike are shown once
        // instead of as "0.50 > 0.50".
        if (base != shown)
            return base + " > " + shown;
    }
    return shown;
}

std::optional<double> RotarySlider::parseTypedValue(const juce::String& text) const
{
    const auto value = valueParser ? valueParser(text) : parseNumberText(text);
    // Rejecting NaN and infinity here keeps them out of the value whichever parser is installed.
    if (value.has_value() && std::isfinite(*value))
        return value;
    return std::nullopt;
}

void RotarySlider::switchOverrideOff()
{
    if (!valueTextOverridden)
        return;
    valueTextOverridden = false;
    repaint();
}

double RotarySlider::getDefaultStep() const
{
    const auto interval = getInterval();
    if (!juce::approximatelyEqual(interval, 0.0))
        return interval;
    // A range of 0 to 10 without an interval gives steps of 0.1.
    return (getMaximum() - getMinimum()) * 0.01;
}

double RotarySlider::snapToRange(double x) const
{
    // An empty range has a single legal value, and snapping by proportion would divide by its zero
    // length.
    if (!(getMinimum() < getMaximum()))
        return getMinimum();
    // The copy stands for the framework's range only while they agree; a range set past this class (through
    // a juce::Slider reference) is snapped by its start, end and interval.
    if (range.start == getMinimum() && range.end == getMaximum() && range.interval == getInterval())
        return range.snapToLegalValue(x);
    return juce::NormalisableRange<double>(getMinimum(), getMaximum(), getInterval()).snapToLegalValue(x);
}

bool RotarySlider::applySteppedValue(double x)
{
    const auto u = snapToRange(x);
    // Returning before onDragStart spares the owner an empty gesture, for instance when an arrow
    // key is pressed at the end of the range.
    if (u == getValue() && !valueTextOverridden)
        return false;

    juce::Component::SafePointer<RotarySlider> self(this);
    if (onDragStart)
        onDragStart();
    if (self == nullptr)
        return true;
    // The override goes off before the value is reported, so that a listener asking
    // isValueTextOverridden already gets false.
    switchOverrideOff();
    // The value is read again because onDragStart may have changed it. Synchronous notification
    // keeps onValueChange between the start and end callbacks; an asynchronous one would arrive
    // after the gesture had closed.
    if (u != getValue())
        setValue(u, juce::sendNotificationSync);
    else
    {
        // Unchanged, yet applied: a typed value equal to the shown one still reaches a mixed selection.
        setValue(u, juce::dontSendNotification);
        if (onValueChange)
            onValueChange();
    }
    if (self != nullptr && onDragEnd)
        onDragEnd();
    return true;
}

double RotarySlider::snapValue(double attemptedValue, DragMode)
{
    // The press keeps the value where it is, even where JUCE would jump to the mouse.
    return snapGuard ? getValue() : attemptedValue;
}

void RotarySlider::mouseDown(const juce::MouseEvent& e)
{
    // A swallowed press never reaches JUCE's mouseDown. The flag makes mouseDrag and mouseUp
    // ignore the rest of it, and it is cleared here so that an earlier press cannot affect this
    // one.
    swallowPress = false;
    if (entryOpen)
    {
        juce::Component::SafePointer<RotarySlider> self(this);
        // An open entry is committed before the press is interpreted, so the drag below starts
        // from the typed value.
        closeValueEntry(true);
        if (self == nullptr)
            return;
    }

    const int pressFlags = e.mods.getRawFlags() & clickFlagsMask;
    if (pressFlags == ctrlLeft)
    {
        swallowPress = true;
        showValueEntry();
        // The press may be the one that brings the window back.
        if (entryOpen)
            makeEntryTheWindowsFocus();
        return;
    }
    if (pressFlags == altRight)
    {
        // The press is swallowed even without a callback, so Alt + right never starts a drag.
        swallowPress = true;
        if (clearLockCallback)
            clearLockCallback();
        return;
    }

    // When there is no menu to show, the right press falls through and is handled like any other
    // press.
    if (pressFlags == rightOnly && showParameterMenu())
    {
        swallowPress = true;
        return;
    }

    // The guard spans only the base call, during which snapValue answers with the current value.
    snapGuard = true;
    juce::Slider::mouseDown(e);
    snapGuard = false;

    // Drag tracking starts from the value as it stands after the base call. The fine step is
    // frozen for the whole press, so an owner changing it in mid-drag does not alter the feel
    // under the mouse.
    wheelAccumulator = 0.0;
    lastDragPosition = e.position;
    dragProportion = mappedProportion = valueToProportionOfLength(getValue());
    mapped = false;
    fineDragStepAtPress = fineDragStep;
}

void RotarySlider::mouseDrag(const juce::MouseEvent& e)
{
    // Only inside JUCE's own drag, so that no change escapes its gesture (a press that JUCE turned into
    // its double-click reset has ended its gesture already).
    if (swallowPress || !isEnabled() || !(getMinimum() < getMaximum()) || getThumbBeingDragged() < 0)
        return;

    // Up and right both count as positive: 3 pixels up and 2 to the right make +5, while 3 up and
    // 3 left cancel out.
    const auto delta = static_cast<double>((lastDragPosition.y - e.position.y) + (e.position.x - lastDragPosition.x));
    lastDragPosition = e.position;

    // A sensitivity of 250 pixels gives 0.004 of the travel per pixel and 0.0004 with Shift. A
    // fine step of 0.0001 is smaller and wins; one of 0.001 is ignored. The floor of 1 prevents a
    // division by zero.
    const double fullDragPixels = std::max(1, getMouseDragSensitivity());
    double rate = 1.0 / fullDragPixels;
    if (e.mods.isShiftDown())
    {
        rate /= fineDragDivisor;
        if (fineDragStepAtPress > 0.0 && fineDragStepAtPress < rate)
            rate = fineDragStepAtPress;
    }

    const bool altHeld = e.mods.isAltDown();
    // Once Alt is released the drag goes on from the mapped position that is on screen, not from
    // the raw one the mouse reached meanwhile, so the value does not jump.
    if (!altHeld && mapped)
    {
        dragProportion = mappedProportion;
        mapped = false;
    }
    // The position is kept unsnapped, so movements too small for one interval still add up.
    // Clamping it makes a reversal at either end take effect at once.
    dragProportion = juce::jlimit(0.0, 1.0, dragProportion + rate * delta);

    if (altHeld && dragValueMapper)
    {
        // A mapper that returns nothing leaves this step to the ordinary drag below, even with Alt
        // held.
        if (const auto mappedValue = dragValueMapper(dragProportion))
        {
            // The mapper answers with a proportion, which becomes a value only through
            // proportionOfLengthToValue.
            mappedProportion = juce::jlimit(0.0, 1.0, *mappedValue);
            mapped = true;
            // What the mapped position means is the mapper's business: shown, not reported.
            setValue(proportionOfLengthToValue(mappedProportion), juce::dontSendNotification);
            return;
        }
    }
    mapped = false;

    const auto value = getValue();
    auto u = snapToRange(proportionOfLengthToValue(dragProportion));
    // Snapping can land behind the current value. From 5, an upward pixel that snaps to 4 gives (4
    // - 5) x 1 = -1, so 5 is kept.
    if (stepFunction && u != value && (u - value) * delta <= 0.0)
        u = value; // never against the mouse

    if (u != value)
    {
        switchOverrideOff();
        setValue(u, juce::sendNotificationSync);
    }
    else if (dragPredicate && dragPredicate())
    {
        // JUCE reports nothing for an unchanged value, so onValueChange is called by hand.
        switchOverrideOff();
        setValue(u, juce::dontSendNotification);
        if (onValueChange)
            onValueChange();
    }
}

void RotarySlider::mouseUp(const juce::MouseEvent& e)
{
    // JUCE saw no press, so passing on the release would end a gesture that never began.
    if (swallowPress)
    {
        swallowPress = false;
        return;
    }
    mapped = false;
    juce::Slider::mouseUp(e);
}

void RotarySlider::mouseDoubleClick(const juce::MouseEvent& e)
{
    if ((e.mods.getRawFlags() & clickFlagsMask) != leftOnly || !isEnabled())
        return;
    // An installed callback replaces JUCE's double-click reset entirely; lockContext is not
    // consulted.
    if (clearLockCallback)
    {
        clearLockCallback();
        return;
    }

    juce::Component::SafePointer<RotarySlider> self(this);
    const auto before = getValue();
    juce::Slider::mouseDoubleClick(e);
    if (self == nullptr || !valueTextOverridden)
        return;
    // A changed value was already reported by the base call, so only the override is left to
    // switch off.
    if (getValue() != before)
    {
        switchOverrideOff();
        return;
    }
    // The value was already the reset value: leaving "MULTI" still applies it to the whole selection.
    if (onDragStart)
        onDragStart();
    if (self == nullptr)
        return;
    switchOverrideOff();
    if (onValueChange)
        onValueChange();
    if (self != nullptr && onDragEnd)
        onDragEnd();
}

void RotarySlider::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (stepFunction && isScrollWheelEnabled() && isEnabled() && getMinimum() < getMaximum() &&
        !e.mods.isAnyMouseButtonDown())
    {
        handleOwnWheel(e, wheel);
        return;
    }
    juce::Slider::mouseWheelMove(e, wheel);
}

void RotarySlider::handleOwnWheel(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (entryOpen)
        return;
    const auto time = e.eventTime.toMilliseconds();
    if (time == lastWheelTime)
        return; // the same event delivered twice
    lastWheelTime = time;

    // The larger axis wins, with the horizontal sign flipped: deltaX 0.5 and deltaY 0.1 give -0.5,
    // or 0.5 when reversed.
    double h = std::abs(wheel.deltaX) > std::abs(wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;
    if (wheel.isReversed)
        h = -h;

    const auto value = getValue();
    // Movement saved up for another value or for the opposite direction must not count towards
    // this step.
    if (value != valueAfterLastWheelStep || wheelAccumulator * h < 0.0)
        wheelAccumulator = 0.0;
    valueAfterLastWheelStep = value;

    const auto p = valueToProportionOfLength(value);
    // On a linear range of 0 to 100 with interval 1, a delta of 0.02 adds 0.003. From 50, the
    // first event reaches 50.3 and snaps back to 50; the second reaches 50.6 and steps to 51. The
    // limits keep p plus the accumulator within 0 to 1, so at an end further movement outwards
    // leaves zero.
    wheelAccumulator = juce::jlimit(-p, 1.0 - p, wheelAccumulator + wheelProportionPerUnit * h);
    if (wheelAccumulator == 0.0)
        return;

    auto r = snapToRange(proportionOfLengthToValue(p + wheelAccumulator));
    if (r == value)
        return; // not far enough yet: keep accumulating

    const int direction = wheelAccumulator > 0.0 ? 1 : -1;
    wheelAccumulator = 0.0;
    // If snapping went against the wheel, the step function supplies the next value in the right
    // direction; otherwise the snapped value stands and may cover several steps.
    if ((r - value) * direction <= 0.0)
        r = stepFunction(value, direction);

    juce::Component::SafePointer<RotarySlider> self(this);
    applySteppedValue(r);
    // The value is read back because a callback may have set something other than r.
    if (self != nullptr)
        valueAfterLastWheelStep = getValue();
}

bool RotarySlider::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (isEnabled() && !entryOpen && !mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown())
    {
        const auto code = key.getKeyCode();
        if (code == juce::KeyPress::returnKey)
        {
            showValueEntry();
            return true;
        }
        int direction = 0;
        if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
            direction = 1;
        else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
            direction = -1;
        if (direction != 0)
        {
            const auto value = getValue();
            // Overshooting is harmless, as applySteppedValue snaps into the range. The key counts
            // as handled even when nothing changed, so it does not travel on to a parent.
            applySteppedValue(stepFunction ? stepFunction(value, direction) : value + direction * getDefaultStep());
            return true;
        }
    }
    return juce::Slider::keyPressed(key);
}

void RotarySlider::resized()
{
    juce::Slider::resized();
    if (valueEntry != nullptr)
        valueEntry->setBounds(valueEntryBounds());
}

juce::Rectangle<int> RotarySlider::valueStripBounds() const
{
    // At a height of 60 the strip starts at 44; a knob lower than 16 is all strip.
    const int strip = std::min(getHeight(), 16);
    return {0, getHeight() - strip, getWidth(), strip};
}

juce::Rectangle<int> RotarySlider::valueEntryBounds() const
{
    return twoValueDisplay ? getLocalBounds() : valueStripBounds();
}

//==============================================================================
class RotarySlider::AccessibilityValue : public juce::AccessibilityValueInterface
{
public:
    explicit AccessibilityValue(RotarySlider& knobToWrap) : knob(knobToWrap) {}

    bool isReadOnly() const override { return false; }
    double getCurrentValue() const override { return knob.getValue(); }

    void setValue(double x) override
    {
        const auto value = knob.getValue();
        const auto step = knob.getDefaultStep();
        // A screen reader's increment or decrement is one default step: follow the step function there.
        if (knob.stepFunction && x != value && std::abs(std::abs(x - value) - step) <= 1.0e-6 * std::abs(step))
            x = knob.stepFunction(value, x > value ? 1 : -1);
        knob.applySteppedValue(x);
    }

    juce::String getCurrentValueAsString() const override { return knob.getTextFromValue(knob.getValue()); }

    void setValueAsString(const juce::String& text) override
    {
        // Text that cannot be read is dropped without starting a gesture.
        if (const auto value = knob.parseTypedValue(text))
            knob.applySteppedValue(*value);
    }

    AccessibleValueRange getRange() const override
    {
        // This step is the one setValue recognises as an increment, so both must keep using
        // getDefaultStep.
        return {{knob.getMinimum(), knob.getMaximum()}, knob.getDefaultStep()};
    }

private:
    RotarySlider& knob;
};

std::unique_ptr<juce::AccessibilityHandler> RotarySlider::createAccessibilityHandler()
{
    class Handler : public juce::AccessibilityHandler
    {
    public:
        explicit Handler(RotarySlider& knob)
            : juce::AccessibilityHandler(knob, juce::AccessibilityRole::slider, juce::AccessibilityActions{},
                                         Interfaces{std::make_unique<AccessibilityValue>(knob)}),
              slider(knob)
        {
        }

        juce::String getHelp() const override { return slider.getTooltip(); }

    private:
        RotarySlider& slider;
    };
    return std::make_unique<Handler>(*this);
}

} // namespace velkora
