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
