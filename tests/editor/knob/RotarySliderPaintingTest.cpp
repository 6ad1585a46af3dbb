// How the knob draws: arcs, disc, the two-value surface and its texts, read back at solid spots.
#include "editor/harness/Pixels.h"
#include "editor/knob/KnobTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
::testing::AssertionResult near(juce::Colour actual, juce::uint32 expectedArgb, int tolerance = 8)
{
    const juce::Colour expected(expectedArgb);
    // The worst channel decides, and alpha is not compared. With the default tolerance a
    // difference of 8 still passes and 9 fails.
    const int worst = std::max({std::abs(actual.getRed() - expected.getRed()),
                                std::abs(actual.getGreen() - expected.getGreen()),
                                std::abs(actual.getBlue() - expected.getBlue())});
    if (worst <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.toDisplayString(true) << ", expected "
                                         << expected.toDisplayString(true);
}

// Track and arc lie 206 apart in each channel (0x24 and 0xf2), far beyond the tolerance, so one
// sample cannot match both.
constexpr juce::uint32 trackColour = 0xff242424;
constexpr juce::uint32 arcColour = 0xfff2f2f2;

// A point on the arcs' circle of the 64 x 80 knob (centre 32, 32, radius 28), at an angle clockwise
// from 12 o'clock in turns.
juce::Point<int> onArc(double turns)
{
    const auto angle = turns * juce::MathConstants<double>::twoPi;
    // Screen y grows downwards, hence the minus before the cosine. Three quarters of a turn gives
    // pixel (4, 32), 0.1 turns gives (48, 9) and 0.9 turns gives (15, 9).
    return {static_cast<int>(std::floor(32.0 + 28.0 * std::sin(angle))),
            static_cast<int>(std::floor(32.0 - 28.0 * std::cos(angle)))};
}

juce::Colour arcPixel(RotarySlider& knob, double turns)
{
    const auto p = onArc(turns);
    return Pixels(knob).at(p.x, p.y);
}

constexpr double nineOClock = 0.75;
// The two noon samples sit 36 degrees either side of 12 o'clock, so a bipolar arc that grows the
// wrong way shows up.
constexpr double justRightOfNoon = 0.1;
constexpr double justLeftOfNoon = 0.9;
} // namespace

TEST(RotarySliderPainting, TheValueArcRunsFromTheStartOrFromTheRangesZeroPoint)
{
    struct Case
    {
        double start, end, value;
        bool bipolar;
        double turns;
        juce::uint32 expected;
    };
    // At 50 on -100 to 100 the arc ends 0.375 pi, or 0.1875 turns, past noon, which covers the
    // sample at 0.1 but not those at 0.9 or 0.75. At -50 it mirrors that and covers 0.9. Where the
    // range does not contain zero, the arc grows from the end of the range nearest to zero.
    const Case cases[]{
        {0.0, 100.0, 0.0, false, nineOClock, trackColour},    // nothing to draw at the start
        {0.0, 100.0, 100.0, false, nineOClock, arcColour},
        {0.0, 100.0, 100.0, false, justRightOfNoon, arcColour},
        {-100.0, 100.0, 0.0, true, justRightOfNoon, trackColour}, // 0 draws no arc
        {-100.0, 100.0, 0.0, true, justLeftOfNoon, trackColour},
        {-100.0, 100.0, 50.0, true, justRightOfNoon, arcColour},  // 2 pi to 2.375 pi
        {-100.0, 100.0, 50.0, true, justLeftOfNoon, trackColour},
        {-100.0, 100.0, 50.0, true, nineOClock, trackColour},
        {-100.0, 100.0, -50.0, true, justLeftOfNoon, arcColour},
        {20.0, 20000.0, 20000.0, true, nineOClock, arcColour}, // the origin is the range start
        {-60.0, -10.0, -60.0, true, nineOClock, arcColour},     // ... or its end below zero
    };
    for (const auto& c : cases)
    {
        // A fresh fixture per case keeps the range and the bipolar setting of one row out of the
        // next.
        KnobFixture f;
        f.knob().setRange(c.start, c.end, 0.0);
        // The range has to be set first, because the slider limits a value to its current range:
        // 20000 would end up as 100 on the fixture's own 0 to 100.
        f.knob().setValue(c.value, juce::dontSendNotification);
        if (c.bipolar)
            f.knob().enableBipolarArc();
        EXPECT_TRUE(near(arcPixel(f.knob(), c.turns), c.expected))
            << c.start << ".." << c.end << " at " << c.value << ", turns " << c.turns;
    }
}

TEST(RotarySliderPainting, TheEffectiveValueDrivesTheArcAndTheColoursFollowTheSetters)
{
    KnobFixture f;
    // With the knob's own value at 0 there is no value arc, so whatever is drawn at nine o'clock
    // below must come from the effective value.
    f.knob().setValue(0.0, juce::dontSendNotification);
    f.knob().setEffectiveValue(150.0);
    EXPECT_EQ(f.knob().getEffectiveValue(), std::optional<double>(100.0)) << "clamped into the range";
    f.knob().setArcColour(juce::Colour(0xffc39cffu));
    EXPECT_TRUE(near(arcPixel(f.knob(), nineOClock), 0xffc39cff));
    EXPECT_EQ(f.knob().getValueDisplayText(), "100.0");

    // Without an effective value the arc and the text fall back to the knob's own value, 0.
    f.knob().setEffectiveValue(std::nullopt);
    EXPECT_TRUE(near(arcPixel(f.knob(), nineOClock), trackColour));
    EXPECT_EQ(f.knob().getValueDisplayText(), "0.0");
}

TEST(RotarySliderPainting, TheDiscLightsWhileHoveredUnlessTheHighlightIsOff)
{
    KnobFixture f;
    EXPECT_TRUE(near(Pixels(f.knob()).at(32, 32), 0xff1c1c1c));
    f.input.moveTo(f.centre() + juce::Point<int>(0, 20)); // over the knob, off the caption
    EXPECT_TRUE(near(Pixels(f.knob()).at(32, 46), 0xff2a2a2a));
    // The pointer has not moved since, so the disc has to go dark while it is still hovered.
    f.knob().disableHoverHighlight();
    EXPECT_TRUE(near(Pixels(f.knob()).at(32, 46), 0xff1c1c1c));
}

TEST(RotarySliderPainting, TwoValueDisplayTextsAndSurface)
{
    KnobFixture f;
    f.knob().setBounds(250, 300, 120, 24);
    // Rounding to whole numbers lets two different values share one text: 16.2 becomes "16", the
    // same as 16.
    f.knob().textFromValueFunction = [](double v) { return juce::String(juce::roundToInt(v)); };
    f.knob().enableEffectiveValueDisplay();
    f.knob().setValue(16.0, juce::dontSendNotification);
    EXPECT_EQ(f.knob().getValueDisplayText(), "16");
    f.knob().setEffectiveValue(20.0);
    EXPECT_EQ(f.knob().getValueDisplayText(), "16 > 20");
    f.knob().setEffectiveValue(16.2);
    EXPECT_EQ(f.knob().getValueDisplayText(), "16") << "equal texts show once";
    // The override text and the switch that shows it are separate; the text set here appears once
    // the next call turns the override on.
    f.knob().setValueTextOverride("MIXED");
    f.knob().setValueTextOverridden(true);
    EXPECT_EQ(f.knob().getValueDisplayText(), "MIXED");
    f.knob().setValueTextOverride("");
    EXPECT_EQ(f.knob().getValueDisplayText(), "MIXED") << "an empty override text is ignored";

    EXPECT_TRUE(near(Pixels(f.knob()).at(3, 3), 0xff1c1c1c));
    // The left edge at half the height of 24, where the focus outline runs. Dark before the knob
    // has the focus, bright after.
    EXPECT_LT(Pixels(f.knob()).brightnessAt(0, 12), 0x40);
    f.knob().grabKeyboardFocus();
    EXPECT_GT(Pixels(f.knob()).brightnessAt(0, 12), 0xc0) << "the focus outline";

    // Idle, hovered and pressed surfaces differ by 14 per channel (0x1c, 0x2a, 0x38), so the
    // tolerance of 8 still tells them apart.
    f.input.moveTo(f.centre());
    EXPECT_TRUE(near(Pixels(f.knob()).at(3, 3), 0xff2a2a2a));
    f.input.press(f.centre());
    EXPECT_TRUE(near(Pixels(f.knob()).at(3, 3), 0xff383838));
    // Ends the press, so the fixture is not torn down in the middle of a gesture.
    f.input.release(f.centre());
}

namespace
{
class CountingKnob : public RotarySlider
{
public:
    void paint(juce::Graphics& g) override
    {
        // Counts before passing on to the real painting; the test sets the counter back to 0 after
        // each look.
        ++paints;
        RotarySlider::paint(g);
    }
    int paints = 0;
};
} // namespace

TEST(RotarySliderPainting, SettersRepaintOnlyOnAChange)
{
    KnobPage page;
    CountingKnob knob;
    page.addAndMakeVisible(knob);
    knob.setBounds(20, 20, 64, 80);
    knob.setRange(0.0, 100.0, 0.0);
    ComponentWindow window(page, 200, 200);
    // Whether the window painted the knob again, once a repaint had its chance.
    auto flush = [&]
    {
        letRepaintsHappen();
        const bool painted = knob.paints > 0;
        knob.paints = 0;
        return painted;
    };
    // A repaint that must come: waited for.
    auto paintedAgain = [&]
    {
        const bool painted = runMessageLoopUntil([&] { return knob.paints > 0; }, messageLoopEventTimeoutMs);
        knob.paints = 0;
        return painted;
    };
    // The window's first paint, and whatever the display sends after showing it: until a round paints
    // nothing.
    runMessageLoopUntil([&] { return knob.paints > 0; }, messageLoopEventTimeoutMs);
    // Paints left over from showing the window would otherwise be counted against the first
    // setter.
    runMessageLoopUntil([&] { return !flush(); }, messageLoopEventTimeoutMs);

    // Each row sets what a new knob already has, so the table also pins the defaults: no caption,
    // no effective value, and 0xfff2f2f2 for arc and text. The last row does change the stored
    // text, but nothing shows it while the override is off.
    const std::vector<std::pair<const char*, std::function<void()>>> same{
        {"caption", [&] { knob.setCaption(""); }},
        {"effective", [&] { knob.setEffectiveValue(std::nullopt); }},
        {"arc", [&] { knob.setArcColour(juce::Colour(0xfff2f2f2u)); }},
        {"text", [&] { knob.setValueTextColour(juce::Colour(0xfff2f2f2u)); }},
        {"override off", [&] { knob.setValueTextOverridden(false); }},
        {"override text while off", [&] { knob.setValueTextOverride("MIXED"); }},
    };
    for (const auto& [name, set] : same)
    {
        set();
        EXPECT_FALSE(flush()) << name;
    }

    // The order matters: the override is switched on before the row that needs it on, and "MULTI"
    // differs from the "MIXED" stored by the table above.
    const std::vector<std::pair<const char*, std::function<void()>>> changed{
        {"caption", [&] { knob.setCaption("NOTE"); }},
        {"effective", [&] { knob.setEffectiveValue(40.0); }},
        {"arc", [&] { knob.setArcColour(juce::Colour(0xffc39cffu)); }},
        {"text", [&] { knob.setValueTextColour(juce::Colour(0xff39ff88u)); }},
        {"override on", [&] { knob.setValueTextOverridden(true); }},
        {"override text while on", [&] { knob.setValueTextOverride("MULTI"); }},
    };
    for (const auto& [name, set] : changed)
    {
        set();
        // Waits for the paint to arrive, where the loop above could only give an unwanted one its
        // chance.
        EXPECT_TRUE(paintedAgain()) << name;
    }
    knob.setEffectiveValue(40.0);
    EXPECT_FALSE(flush()) << "the same effective value again";
}
