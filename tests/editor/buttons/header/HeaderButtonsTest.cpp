// The editor header's buttons: play and record states and what they draw, the record button's clicks and
// its half-second hold through real input, the history arrows and the scale selector.
#include "editor/buttons/ButtonTestSupport.h"
#include "editor/harness/Pixels.h"
#include "editor/harness/RepaintCounter.h"
#include "editor/harness/ScopedRealtimeButtons.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <editor/buttons/header/HistoryButton.h>
#include <editor/buttons/header/PlayButton.h>
#include <editor/buttons/header/RecordButton.h>
#include <editor/buttons/header/ScaleSelectorButton.h>
#include <editor/lookandfeel/LookAndFeel.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
// Plain ints, so that the case tables below can list them beside 0, which stands for no keys held
// or, in the button column, for the Return key.
constexpr int shift = juce::ModifierKeys::shiftModifier;
constexpr int alt = juce::ModifierKeys::altModifier;
constexpr int left = juce::ModifierKeys::leftButtonModifier;
constexpr int right = juce::ModifierKeys::rightButtonModifier;
constexpr int middle = juce::ModifierKeys::middleButtonModifier;

// A record button in a window of its own with the real pointer over it, recording what it sends.
struct RecordFixture
{
    // The order matters: the holder has its size and child before the window takes it, the
    // synthetic input needs the window, and the pointer is placed last because pointAt works on
    // that window.
    RecordFixture()
    {
        holder.setSize(80, 40);
        // The window's keyboard focus lands here, not on the button: a focus change updates a button's
        // state from the real pointer.
        holder.setWantsKeyboardFocus(true);
        // The button spans x 20 to 59 and y 10 to 29 of the holder. The centre {40, 20} is
        // therefore inside it, and {5, 5}, used for moving off, is outside.
        button.setBounds(20, 10, 40, 20);
        holder.addAndMakeVisible(button);
        window = std::make_unique<ComponentWindow>(holder, 80, 40);
        input = std::make_unique<SyntheticInput>(window->window());
        // The callback captures this and appends to sent, so a fixture has to stay where it was
        // built. Each test makes it as a local and uses it in place.
        button.moveAssignRecordClickCallback([this](RecordClickAction a)
                                             { sent.push_back(static_cast<int>(a)); });
        pointAt(centre);
    }

    // Lets go of the keys that a case still holds, such as shift in the modified press, so that
    // they do not carry over into the next fixture.
    ~RecordFixture() { input->holdKeys({}); }

    // The call is qualified because this member hides the free function of the same name; an
    // unqualified call would not compile.
    void pointAt(juce::Point<int> position) { editortest::pointAt(window->window(), position); }

    const juce::Point<int> centre{40, 20};
    // Members are destroyed in reverse order: first the input, then the window it refers to, then
    // the button and the holder shown in that window. Keep this order when adding members.
    juce::Component holder;
    RecordButton button;
    std::unique_ptr<ComponentWindow> window;
    std::unique_ptr<SyntheticInput> input;
    std::vector<int> sent;
};

constexpr int plainClick = static_cast<int>(RecordClickAction::plainClick);
constexpr int holdOrAlt = static_cast<int>(RecordClickAction::holdOrAltClick);

// The surface at the left edge half-way down, and the ink: the darkest pixel on a lit surface, the
// brightest on a plain one.
juce::uint32 surfaceOf(juce::Button& button)
{
    // Two pixels in from the left is outside the text area, which starts at x 4 in the colour
    // test, and half-way down stays clear of the rounded corners.
    return Pixels(button).argbAt(2, button.getHeight() / 2);
}

// Starts from white and takes strictly darker pixels, so an empty area gives white. Unlike
// brightestIn it does not skip transparent pixels, and transparent black would win, so the area
// must be covered by an opaque surface.
juce::Colour darkestIn(const Pixels& pixels, juce::Rectangle<int> area)
{
    juce::Colour best(0xffffffffu);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (pixels.at(x, y).getPerceivedBrightness() < best.getPerceivedBrightness())
                best = pixels.at(x, y);
    return best;
}
} // namespace

TEST(HeaderButtons, PlayIsLitUntilTheFirstStateAndBlinksWhilePending)
{
    PlayButton play;
    EXPECT_EQ(play.getName(), "Play");
    EXPECT_EQ(play.getTitle(), "PLAY");
    EXPECT_TRUE(play.isToggleable());
    EXPECT_TRUE(play.getToggleState());
    EXPECT_TRUE(play.isLit());
    EXPECT_TRUE(play.getWantsKeyboardFocus());
    EXPECT_FALSE(play.getMouseClickGrabsKeyboardFocus());

    // When nothing is pending, lit equals playing and the phase is ignored. When a change is
    // pending, lit is playing == blinkOn: a pending start {true, true, true} is lit in the on
    // phase, a pending stop {false, true, false} in the off phase. The toggle state follows
    // playing alone.
    struct Case
    {
        bool playing, pending, blinkOn, lit;
    };
    for (const auto& c :
         {Case{false, false, true, false}, Case{true, false, false, true}, Case{true, true, true, true},
          Case{true, true, false, false}, Case{false, true, false, true}, Case{false, true, true, false}})
    {
        play.setPlayState(c.playing, c.pending, c.blinkOn);
        EXPECT_EQ(play.isLit(), c.lit) << c.playing << c.pending << c.blinkOn;
        EXPECT_EQ(play.getToggleState(), c.playing) << c.playing << c.pending << c.blinkOn;
    }

    // Only a change repaints.
    RepaintCounter repaints(play);
    // Repeats the state that the loop's last case left, so nothing may be repainted. The next call
    // changes just the phase, which turns a pending stop from dark to lit and has to repaint.
    play.setPlayState(false, true, true);
    EXPECT_EQ(repaints.count(), 0);
    play.setPlayState(false, true, false);
    EXPECT_GE(repaints.count(), 1);
    // The blink phase of a button that does not blink changes nothing drawn.
    play.setPlayState(true, false, false);
    // Drops the repaints of the call that set the state up. The loop then starts with true because
    // the phase was last false, so every pass really changes it.
    repaints.reset();
    for (const bool phase : {true, false, true})
        play.setPlayState(true, false, phase);
    EXPECT_EQ(repaints.count(), 0);
    play.setPlayState(false, true, false);

    // A click reaches onClick and never toggles the button.
    int clicks = 0;
    play.onClick = [&clicks] { ++clicks; };
    clickOnce(play, left, 0);
    clickOnce(play, right, shift);
    EXPECT_EQ(clicks, 2);
    EXPECT_FALSE(play.getToggleState());
}

TEST(HeaderButtons, RecordShowsItsModeLitOrBlinkingWithTheStepRecordersCaption)
{
    RecordButton record;
    EXPECT_EQ(record.getName(), "Record");
    EXPECT_EQ(record.getTitle(), "REC");
    EXPECT_TRUE(record.isToggleable());
    EXPECT_FALSE(record.getToggleState());
    EXPECT_FALSE(record.isLit());

    // Mode 0 is dark and mode 1 lit whatever the phase, while modes 2 and 3 follow blinkOn. Mode 3
    // alone changes the caption to STP, and every mode but 0 sets the toggle state.
    struct Case
    {
        int mode;
        bool blinkOn, lit;
        const char* caption;
    };
    for (const auto& c :
         {Case{1, false, true, "REC"}, Case{2, true, true, "REC"}, Case{2, false, false, "REC"},
          Case{3, true, true, "STP"}, Case{3, false, false, "STP"}, Case{0, true, false, "REC"}})
    {
        record.setRecordState(c.mode, c.blinkOn);
        EXPECT_EQ(record.isLit(), c.lit) << c.mode << c.blinkOn;
        EXPECT_EQ(record.captionText(), c.caption) << c.mode;
        EXPECT_EQ(record.getToggleState(), c.mode != 0) << c.mode;
    }

    RepaintCounter repaints(record);
    // Same mode and phase as the last case of the table, so there is nothing to draw again.
    record.setRecordState(0, true);
    EXPECT_EQ(repaints.count(), 0);
    // The blink phase moves on every refresh: only the modes that blink are drawn again for it.
    for (const int mode : {0, 1, 2, 3})
    {
        // Enters the mode with the phase on and discards that repaint, so that the count
        // afterwards comes from the phase change alone.
        record.setRecordState(mode, true);
        repaints.reset();
        record.setRecordState(mode, false);
        EXPECT_EQ(repaints.count() > 0, mode >= 2) << mode;
    }
    // The loop ended in mode 3 with the phase off, so the button is unlit both before and after
    // this call. Deciding on the lit state alone would leave the old caption on screen.
    repaints.reset();
    record.setRecordState(0, false);
    EXPECT_GE(repaints.count(), 1) << "STP unlit to REC off: another caption";
}

TEST(HeaderButtons, RecordClicksReportTheirCodesAndNeverToggle)
{
    struct Case
    {
        int button, keys, code;
    };
    // Code 1 is a left click or Return without keys, 2 a left click with alt, 3 a right click
    // without keys, and 0 every other combination listed. Alt counts for the mouse only: with
    // Return it gives 0.
    const Case cases[] = {{left, 0, 1},     {0, 0, 1},   {left, alt, 2}, {right, 0, 3},
                          {left, shift, 0}, {0, alt, 0}, {middle, 0, 0}, {right, shift, 0}};
    for (const auto& c : cases)
    {
        RecordButton record;
        std::vector<int> sent;
        record.setOnClickAction([&](RecordClickAction a) { sent.push_back(static_cast<int>(a)); });
        clickOnce(record, c.button, c.keys);
        // A combination without an action of its own is still reported, as 0. Comparing the whole
        // vector also catches a click that is reported twice.
        EXPECT_EQ(sent, std::vector<int>{c.code}) << "button " << c.button << ", keys " << c.keys;
        EXPECT_FALSE(record.getToggleState());
        // A plain left press starts the hold timer, so the release has to have stopped it;
        // otherwise a hold could fire after the click.
        EXPECT_FALSE(record.isTimerRunning());
    }
    // No callback is set here: the click has to get through without calling an empty function.
    RecordButton silent;
    clickOnce(silent, left, 0);
}

TEST(HeaderButtons, ALeftPressHeldForHalfASecondStartsTheStepRecorderOnce)
{
    // The hold fires while the button is down and the left button still held: 2 at once, nothing on release.
    {
        RecordFixture f;
        f.input->press(f.centre);
        EXPECT_TRUE(f.button.isTimerRunning());
        EXPECT_EQ(f.button.getTimerInterval(), 500);
        f.input->wait(500);
        // Called by hand, so that this case does not depend on when the message loop delivers the
        // timer. A later case covers the real delivery.
        f.button.timerCallback();
        EXPECT_EQ(f.sent, std::vector<int>{holdOrAlt});
        EXPECT_TRUE(f.button.isHeld());
        // The callback has to stop the timer itself. Left running, it would come round every 500
        // ms while the button stays down and could start the recorder again.
        EXPECT_FALSE(f.button.isTimerRunning());
        // The release after a hold that fired adds no click, so sent keeps its one entry, and it
        // clears the held mark so that the next press starts afresh.
        f.input->release(f.centre);
        EXPECT_EQ(f.sent, std::vector<int>{holdOrAlt});
        EXPECT_FALSE(f.button.isHeld());
    }
    // Released after 400 ms: a plain click, and the timer is gone.
    {
        RecordFixture f;
        f.input->press(f.centre);
        f.input->wait(400);
        f.input->release(f.centre);
        EXPECT_EQ(f.sent, std::vector<int>{plainClick});
        EXPECT_FALSE(f.button.isTimerRunning());
    }
    // The real timer, on the message loop.
    {
        RecordFixture f;
        f.input->press(f.centre);
        // The wait gives false on a timeout, so a timer that never fires fails here and does not
        // hang the test.
        EXPECT_TRUE(runMessageLoopUntil([&f] { return !f.sent.empty(); }, messageLoopEventTimeoutMs));
        EXPECT_EQ(f.sent, std::vector<int>{holdOrAlt});
        f.input->release(f.centre);
        EXPECT_EQ(f.sent.size(), 1u);
    }
    // A modified press arms nothing; its click is sent as it maps.
    {
        RecordFixture f;
        f.input->holdKeys(juce::ModifierKeys(shift));
        f.input->press(f.centre);
        EXPECT_FALSE(f.button.isTimerRunning());
        f.input->release(f.centre);
        EXPECT_EQ(f.sent, std::vector<int>{0});
    }
    // The windowing system says the left button is already up (its release is still on the way): nothing
    // until the release, which clicks.
    {
        RecordFixture f;
        f.input->press(f.centre);
        {
            // Reports no mouse button down for this scope only, although the press has reached the
            // button. The override ends before the release, which must still count as a plain
            // click because no hold fired.
            ScopedRealtimeButtons up(0);
            f.button.timerCallback();
        }
        EXPECT_TRUE(f.sent.empty());
        EXPECT_FALSE(f.button.isHeld());
        f.input->release(f.centre);
        EXPECT_EQ(f.sent, std::vector<int>{plainClick});
    }
    // Pressed, then moved off the button: no longer down, so the hold sends nothing, nor the release.
    {
        RecordFixture f;
        f.input->press(f.centre);
        // The real pointer moves before the event is sent, so that both sources agree that the
        // pointer has left the button when its state is updated.
        f.pointAt({5, 5});
        f.input->moveTo({5, 5});
        EXPECT_NE(f.button.getState(), juce::Button::buttonDown);
        f.input->wait(500);
        f.button.timerCallback();
        f.input->release({5, 5});
        EXPECT_TRUE(f.sent.empty());
    }
    // Disabled while held down: the hold sends nothing.
    {
        RecordFixture f;
        f.input->press(f.centre);
        f.button.setEnabled(false);
        // Called directly, so the check covers the callback's own guard whether or not disabling
        // the button has stopped the timer.
        f.button.timerCallback();
        EXPECT_TRUE(f.sent.empty());
        f.button.setEnabled(true);
        f.input->release(f.centre);
    }
}

TEST(HeaderButtons, PlayAndRecordFillTheirWholeBoundsInTheStateColours)
{
    LookAndFeel lookAndFeel;
    PlayButton play;
    RecordButton record;
    for (juce::Button* button : std::initializer_list<juce::Button*>{&play, &record})
    {
        button->setLookAndFeel(&lookAndFeel);
        button->setSize(40, 20);
    }
    // The 40 by 20 button inset by 4 pixels at the sides and 2 above and below, which keeps the
    // rounded corners out of the search for ink.
    const juce::Rectangle<int> text(4, 2, 32, 16);

    struct Case
    {
        const char* name;
        juce::Button* button;
        std::function<void()> state;
        juce::uint32 normal, highlighted, pressed, ink;
    };
    // Lit rows have black ink on the button's own colour. Dark rows share one plain surface, with
    // ink in the button's colour while a change or recording is shown and grey when it is off.
    const std::vector<Case> cases{
        {"play lit", &play, [&] { play.setPlayState(true, false, false); }, 0xffffd60a, 0xffffd920,
         0xffdfbb08, 0xff000000},
        {"play pending start, off phase", &play, [&] { play.setPlayState(true, true, false); }, 0xff1c1c1c,
         0xff2a2a2a, 0xff383838, 0xffffd60a},
        {"play pending stop, off phase", &play, [&] { play.setPlayState(false, true, false); }, 0xffffd60a,
         0xffffd920, 0xffdfbb08, 0xff000000},
        {"play off", &play, [&] { play.setPlayState(false, false, true); }, 0xff1c1c1c, 0xff2a2a2a,
         0xff383838, 0xffa0a0a0},
        {"record armed", &record, [&] { record.setRecordState(1, false); }, 0xffff2d55, 0xffff4064,
         0xffdf274a, 0xff000000},
        {"record dark phase", &record, [&] { record.setRecordState(2, false); }, 0xff1c1c1c, 0xff2a2a2a,
         0xff383838, 0xffff2d55},
        {"step recorder lit", &record, [&] { record.setRecordState(3, true); }, 0xffff2d55, 0xffff4064,
         0xffdf274a, 0xff000000},
        {"record off", &record, [&] { record.setRecordState(0, true); }, 0xff1c1c1c, 0xff2a2a2a, 0xff383838,
         0xffa0a0a0},
    };
    for (const auto& c : cases)
    {
        c.state();
        auto& button = *c.button;
        button.setState(juce::Button::buttonNormal);
        EXPECT_EQ(surfaceOf(button), c.normal) << c.name;
        const Pixels normal(button);
        // Edge pixels of the text blend ink and surface, so the extreme value is the solid ink.
        // Black ink needs the darkest pixel, since the brightest would be the lit surface itself.
        const auto ink = juce::Colour(c.ink).getPerceivedBrightness() < 0.05f ? darkestIn(normal, text)
                                                                              : brightestIn(normal, text);
        EXPECT_EQ(ink.getARGB(), c.ink) << c.name;
        button.setState(juce::Button::buttonOver);
        EXPECT_EQ(surfaceOf(button), c.highlighted) << c.name;
        button.setState(juce::Button::buttonDown);
        EXPECT_EQ(surfaceOf(button), c.pressed) << c.name;

        // Disabled: the normal surface, the ink at alpha 82.
        button.setEnabled(false);
        EXPECT_EQ(surfaceOf(button), c.normal) << c.name;
        button.setEnabled(true);
        button.setState(juce::Button::buttonNormal);
    }

    // The corners are rounded: the outermost pixel is not the full surface.
    play.setPlayState(true, false, true);
    EXPECT_NE(Pixels(play).argbAt(0, 0), 0xffffd60au);
    // The grey ink of a stopped play switch, disabled: alpha 82 of 0xa0 over the plain surface.
    play.setPlayState(false, false, true);
    play.setEnabled(false);
    // By the numbers: 28 + (160 - 28) * 82 / 255 = 28 + 42 = 70, with 2 either way for rounding in
    // the blend.
    EXPECT_NEAR(brightestIn(Pixels(play), text).getRed(), 0x1c + (0xa0 - 0x1c) * 82 / 255, 2);
    // No focus ring.
    ComponentWindow window(play, 40, 20);
    play.setEnabled(true);
    const auto unfocused = Pixels(play).getImage().createCopy();
    play.grabKeyboardFocus();
    // Without the focus the comparison below would hold trivially, so the test stops here if the
    // button did not get it.
    ASSERT_TRUE(play.hasKeyboardFocus(false));
    EXPECT_EQ(Pixels(play).argbAt(1, 10), unfocused.getPixelAt(1, 10).getARGB());

    // A component must not keep a look and feel that is being destroyed, so both buttons drop it
    // before the locals go out of scope.
    for (juce::Button* button : std::initializer_list<juce::Button*>{&play, &record})
        button->setLookAndFeel(nullptr);
}

TEST(HeaderButtons, HistoryArrowsFillTheirRectanglesAndCarryAGreenFocusRing)
{
    struct Case
    {
        int kind;
        std::vector<juce::Rectangle<int>> bars;
        std::vector<juce::Point<int>> dots;
    };
    // Coordinates lie in a 16 by 16 grid. Redo is undo mirrored, x becoming 16 - x - width: the
    // bar at x 2, 10 wide, moves to x 4, and the dot at x 2, 2 wide, to x 12.
    const std::vector<Case> cases{
        {0, {{2, 7, 10, 2}, {12, 7, 2, 5}}, {{2, 5}, {4, 3}, {4, 9}, {6, 11}, {10, 5}, {10, 12}}},
        {1, {{4, 7, 10, 2}, {2, 7, 2, 5}}, {{12, 5}, {10, 3}, {10, 9}, {8, 11}, {4, 5}, {4, 12}}},
        {5,
         {{4, 7, 10, 2}, {2, 7, 2, 5}},
         {{12, 5}, {10, 3}, {10, 9}, {8, 11}, {4, 5}, {4, 12}}}, // any other: redo
    };
    for (const auto& c : cases)
    {
        HistoryButton button(c.kind, "History");
        button.setSize(27, 31);
        // The grid is centred with the odd pixel rounded down: 27 by 31 gives the origin (5, 7).
        // The first undo bar then covers x 7 to 16 and y 14 to 15.
        const juce::Point<int> g((27 - 16) / 2, (31 - 16) / 2);
        std::set<std::pair<int, int>> expected;
        auto add = [&](juce::Rectangle<int> r)
        {
            for (int y = r.getY(); y < r.getBottom(); ++y)
                for (int x = r.getX(); x < r.getRight(); ++x)
                    expected.insert({g.x + x, g.y + y});
        };
        for (const auto& bar : c.bars)
            add(bar);
        for (const auto& dot : c.dots)
            add({dot.x, dot.y, 2, 2});
        // The default threshold of 200 keeps the ink (0xf2 is 242) and drops the plain box (0x1c
        // is 28). Comparing whole sets makes a stray pixel fail as well as a missing one.
        EXPECT_EQ(inkPixels(Pixels(button), 27, 31), expected) << "kind " << c.kind;
    }

    HistoryButton undo(0, "Undo Velkora edit");
    EXPECT_EQ(undo.getTitle(), "Undo Velkora edit");
    EXPECT_TRUE(undo.getWantsKeyboardFocus());
    EXPECT_FALSE(undo.getMouseClickGrabsKeyboardFocus());
    int clicks = 0;
    undo.onClick = [&clicks] { ++clicks; };
    clickOnce(undo, left, 0);
    clickOnce(undo, right, 0);
    EXPECT_EQ(clicks, 2);

    // Disabled: the ink at alpha 82 over the plain box.
    undo.setSize(24, 24);
    undo.setEnabled(false);
    // At 24 by 24 the grid starts at (4, 4), so this pixel lies inside the long bar. Expected is
    // 28 + 214 * 82 / 255 = 96, give or take 2.
    EXPECT_NEAR(Pixels(undo).at(4 + 3, 4 + 7).getRed(), 0x1c + (0xf2 - 0x1c) * 82 / 255, 2);
    undo.setEnabled(true);

    ComponentWindow window(undo, 24, 24);
    // The window's own focus arrives as an event. It and the messages already posted have to be
    // handled before the focus is cleared, or a late one could give it back and spoil the
    // unfocused check.
    runMessageLoopUntil([&window] { return window.window().getPeer()->isFocused(); },
                        messageLoopEventTimeoutMs);
    runMessageLoopUntilPostedMarkerRuns();
    juce::Component::unfocusAllComponents();
    EXPECT_EQ(Pixels(undo).argbAt(4, 12), 0xff1c1c1cu);
    EXPECT_NE(Pixels(undo).argbAt(3, 12), 0xff39ff88u);
    undo.grabKeyboardFocus();
    ASSERT_TRUE(undo.hasKeyboardFocus(false));
    // The 2-pixel stroke is centred on the box's edge at x 3.5: it covers pixel 3 whole.
    EXPECT_EQ(Pixels(undo).argbAt(3, 12), 0xff39ff88u);
}

TEST(HeaderButtons, TheScaleSelectorNamesTheScaleInItsTextsAndInk)
{
    LookAndFeel lookAndFeel;
    ScaleSelectorButton scale(lookAndFeel);
    EXPECT_EQ(scale.getComponentID(), "global-scale");
    EXPECT_EQ(scale.getName(), "Global scale");
    EXPECT_FALSE(scale.hasScaleSelected());
    EXPECT_EQ(scale.getButtonText(), "SCALE");
    EXPECT_EQ(scale.getTitle(), "Global scale: SCALE");
    EXPECT_EQ(scale.getDescription(), "Choose the global musical scale used by Velkora sequencing tools");
    EXPECT_EQ(scale.getTooltip(), "Choose global scale; current: SCALE");
    // Measures the current text on every call and rounds up to whole pixels, so the second
    // comparison fails if the button keeps the width of its old text.
    auto width = [&]
    {
        return static_cast<int>(
            std::ceil(lookAndFeel.makeFont(12.0f, 0.0f).getStringWidthFloat(scale.getButtonText())));
    };
    EXPECT_EQ(scale.preferredWidth(), width());

    scale.setSize(120, 20);
    // There is no surface behind the text, so this relies on brightestIn skipping pixels that are
    // not fully opaque.
    auto ink = [&] { return brightestIn(Pixels(scale), scale.getLocalBounds()); };
    EXPECT_EQ(ink().getARGB(), 0xffa0a0a0u);
    EXPECT_EQ(Pixels(scale).argbAt(118, 1) >> 24, 0u); // no surface

    RepaintCounter repaints(scale);
    // Root 6 counts semitones from C at 0, which makes it F#.
    scale.setScale(ScaleSelection{6, ScaleFamily::minorPentatonic});
    EXPECT_TRUE(scale.hasScaleSelected());
    EXPECT_EQ(scale.getButtonText(), "F#-MIN-PENT");
    EXPECT_EQ(scale.getTitle(), "Global scale: F#-MIN-PENT");
    EXPECT_EQ(scale.getTooltip(), "Choose global scale; current: F#-MIN-PENT");
    EXPECT_EQ(scale.preferredWidth(), width());
    EXPECT_GE(repaints.count(), 1);
    repaints.reset();
    scale.setScale(ScaleSelection{6, ScaleFamily::minorPentatonic});
    EXPECT_GE(repaints.count(), 1); // every call repaints

    EXPECT_EQ(ink().getARGB(), 0xfff2f2f2u);
    scale.setState(juce::Button::buttonOver);
    EXPECT_EQ(ink().getARGB(), 0xffffd60au);
    scale.setState(juce::Button::buttonDown);
    EXPECT_EQ(ink().getARGB(), 0xffd4b208u);
    scale.setEnabled(false);
    const Pixels disabled(scale);
    // Disabled text has no fully opaque pixel for brightestIn to find, so the strongest alpha is
    // measured instead: 115 of 255, about 45 percent.
    juce::uint8 alpha = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 120; ++x)
            alpha = std::max(alpha, disabled.at(x, y).getAlpha());
    EXPECT_NEAR(alpha, 115, 1); // on nothing: the text's own alpha

    // Text left-aligned: its first ink sits at the left edge.
    scale.setEnabled(true);
    scale.setState(juce::Button::buttonNormal);
    const auto pixels = inkPixels(Pixels(scale), 120, 20);
    // Dereferencing begin() of an empty set is undefined, hence the ASSERT. The set orders its
    // pairs by x first, so begin() is a leftmost ink pixel; up to 2 leaves room for the glyph's
    // own side margin.
    ASSERT_FALSE(pixels.empty());
    EXPECT_LE(pixels.begin()->first, 2);
}
