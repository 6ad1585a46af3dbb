// The inspector's knob settings applied to a real knob.
#include <editor/inspector/InspectorKnobSettings.h>
#include <editor/knob/RotarySlider.h>

#include <gtest/gtest.h>

using namespace velkora;

TEST(InspectorKnobSettings, AppliedToAKnob)
{
    RotarySlider knob;
    applyInspectorKnobSettings(knob, inspectorKnobSettings(InspectorKnob::probability));
    EXPECT_DOUBLE_EQ(knob.getMaximum(), 100.0);
    EXPECT_TRUE(knob.isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ(knob.getDoubleClickReturnValue(), 100.0);
    EXPECT_EQ(knob.getMouseDragSensitivity(), 250);

    // TR LENGTH: 32 on double-click, with no modifier that returns it on a single click.
    applyInspectorKnobSettings(knob, inspectorKnobSettings(InspectorKnob::trackLength));
    EXPECT_DOUBLE_EQ(knob.getMinimum(), 1.0);
    EXPECT_DOUBLE_EQ(knob.getDoubleClickReturnValue(), 32.0);

    applyInspectorKnobSettings(knob, inspectorKnobSettings(InspectorKnob::note));
    EXPECT_FALSE(knob.isDoubleClickReturnEnabled());
    EXPECT_EQ(knob.getMouseDragSensitivity(), 500);

    // LENGTH switches between the ladder and the plain sample share; typed values snap by the range.
    applyInspectorKnobSettings(knob, inspectorKnobSettings(InspectorKnob::length));
    knob.setValue(10400.0, juce::dontSendNotification);
    EXPECT_DOUBLE_EQ(knob.getValue(), 10625.0);
    knob.setValue(1285000.0, juce::dontSendNotification);
    EXPECT_DOUBLE_EQ(knob.getValue(), 1290000.0);
    applyInspectorKnobSettings(knob, sampleLengthKnobSettings());
    EXPECT_DOUBLE_EQ(knob.getMaximum(), 1000000.0);
    knob.setValue(10400.0, juce::dontSendNotification);
    EXPECT_DOUBLE_EQ(knob.getValue(), 10400.0);
}

// A typed value (or one a screen reader sets) is snapped as a dragged one is, by the knob's own range:
// on LENGTH's ladder a value that snaps back onto the shown one is no change and opens no gesture, and
// with a mixed selection ("MULTI") it is applied as the shown value.
TEST(InspectorKnobSettings, TypedValuesOnEverySteppedKnobSnapAsDraggedOnes)
{
    struct Case
    {
        const char* name;
        InspectorKnobSettings settings;
        double shown;
        double typed;
        bool multi;
        bool applied;
        std::vector<double> reported;
    };
    const auto knob = [](InspectorKnob k) { return inspectorKnobSettings(k); };
    const Case cases[] = {
        {"LENGTH off its ladder, back onto the shown value",
         knob(InspectorKnob::length),
         10625.0,
         10700.0,
         false,
         false,
         {}},
        {"LENGTH back onto the shown value, mixed",
         knob(InspectorKnob::length),
         10625.0,
         10700.0,
         true,
         true,
         {10625.0}},
        {"LENGTH onto the next sixteenth",
         knob(InspectorKnob::length),
         10625.0,
         10950.0,
         false,
         true,
         {11250.0}},
        {"LENGTH below a step, whole units", knob(InspectorKnob::length), 5000.0, 4999.6, false, false, {}},
        {"LENGTH past the longest, infinite",
         knob(InspectorKnob::length),
         1280000.0,
         1286000.0,
         false,
         true,
         {1290000.0}},
        {"LENGTH on a sample track, a plain share",
         sampleLengthKnobSettings(),
         10400.0,
         10400.4,
         false,
         false,
         {}},
        {"TR LENGTH", knob(InspectorKnob::trackLength), 32.0, 32.4, false, false, {}},
        {"NOTE", knob(InspectorKnob::note), 60.0, 60.6, false, true, {61.0}},
        {"VELOCITY", knob(InspectorKnob::velocity), 100.0, 99.7, false, false, {}},
        {"PROB", knob(InspectorKnob::probability), 50.0, 50.2, false, false, {}},
        {"START", knob(InspectorKnob::start), 125000.0, 125000.3, false, false, {}},
        {"FADE IN", knob(InspectorKnob::fadeIn), 1250.0, 1250.4, false, false, {}},
        {"FADE OUT", knob(InspectorKnob::fadeOut), 1250.0, 1250.6, false, true, {1251.0}},
        {"LOW CUT", knob(InspectorKnob::lowCut), 1000.0, 1000.4, false, false, {}},
        {"HIGH CUT", knob(InspectorKnob::highCut), 1000.0, 1000.4, true, true, {1000.0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RotarySlider slider;
        applyInspectorKnobSettings(slider, c.settings);
        slider.setValue(c.shown, juce::dontSendNotification);
        ASSERT_DOUBLE_EQ(slider.getValue(), c.shown);
        slider.setValueTextOverridden(c.multi);
        int gestures = 0;
        std::vector<double> reported;
        slider.onDragStart = [&gestures] { ++gestures; };
        slider.onValueChange = [&] { reported.push_back(slider.getValue()); };

        EXPECT_EQ(slider.applySteppedValue(c.typed), c.applied);
        EXPECT_EQ(gestures, c.applied ? 1 : 0);
        EXPECT_EQ(reported, c.reported);
        EXPECT_DOUBLE_EQ(slider.getValue(), c.reported.empty() ? c.shown : c.reported.back());
        EXPECT_FALSE(slider.isValueTextOverridden());
        slider.onDragStart = nullptr;
        slider.onValueChange = nullptr;
    }

    // A range set through the framework's own reference is snapped by its start, end and interval.
    RotarySlider slider;
    applyInspectorKnobSettings(slider, inspectorKnobSettings(InspectorKnob::length));
    static_cast<juce::Slider&>(slider).setRange(0.0, 100.0, 10.0);
    EXPECT_DOUBLE_EQ(slider.snapToRange(43.0), 40.0);
}
