// The inspector's option buttons: their clicks through real input, the texts their setters build, when
// they repaint, the speed button's wheel, and what they draw.
#include "editor/buttons/ButtonTestSupport.h"
#include "editor/harness/Pixels.h"
#include "editor/harness/RepaintCounter.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <editor/buttons/options/SamplePlaybackModeButton.h>
#include <editor/buttons/options/TrackAudioOutputButton.h>
#include <editor/buttons/options/TrackNoteModeButton.h>
#include <editor/buttons/options/TrackStepSpeedButton.h>
#include <editor/lookandfeel/LookAndFeel.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
// These are single bits of JUCE's modifier flags, so a case can join them, as ctrl | alt does. In
// the click tables a button of 0 stands for the key press (Return), and keys of 0 means that none
// is held.
constexpr int shift = juce::ModifierKeys::shiftModifier;
constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
constexpr int alt = juce::ModifierKeys::altModifier;
constexpr int left = juce::ModifierKeys::leftButtonModifier;
constexpr int right = juce::ModifierKeys::rightButtonModifier;
constexpr int middle = juce::ModifierKeys::middleButtonModifier;

// Sets all five fields, because the JUCE struct gives them no defaults and a skipped one would
// hold an arbitrary value. A positive deltaY asks for faster. With reversed the sign turns round,
// so 0.25 counts as -0.25.
juce::MouseWheelDetails wheelOf(float deltaY, bool smooth, bool reversed = false, bool inertial = false)
{
    juce::MouseWheelDetails details;
    details.deltaX = 0.0f;
    details.deltaY = deltaY;
    details.isReversed = reversed;
    details.isSmooth = smooth;
    details.isInertial = inertial;
    return details;
}

// A parent that records any wheel handed up to it.
struct WheelWatcher : juce::Component
{
    // The base class would pass the wheel on to its own parent. This override stops it here and
    // counts it, so a child that lets one wheel through leaves the count at 1.
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
    int wheels = 0;
};

// A speed button in a window of its own, under a parent that watches the wheel, recording what it sends.
struct SpeedFixture
{
    // The steps build on each other: the button takes its bounds from the parent, so the parent is
    // sized first; the window is given the finished parent; the input is made from that window.
    // The callback captures this, so the fixture has to stay where it was built.
    SpeedFixture()
    {
        parent.setSize(80, 24);
        button.setBounds(parent.getLocalBounds());
        parent.addAndMakeVisible(button);
        window = std::make_unique<ComponentWindow>(parent, 80, 24);
        input = std::make_unique<SyntheticInput>(window->window());
        button.setOnClickAction([this](StepSpeedClickAction a) { sent.push_back(static_cast<int>(a)); });
    }

    // The point (40, 12) is the middle of the 80 x 24 button, so the event lands on the button and
    // the parent sees it only if the button hands it on.
    void wheel(const juce::MouseWheelDetails& details) { input->wheel({40, 12}, details); }

    // Members are destroyed in reverse order: the input goes before the window it was made from,
    // and the window before the button and the parent it was given. Keep this order when adding a
    // member.
    WheelWatcher parent;
    TrackStepSpeedButton button;
    std::unique_ptr<ComponentWindow> window;
    std::unique_ptr<SyntheticInput> input;
    // One entry for each callback, in order of arrival. Nothing in the fixture empties it, so a
    // test that checks twice on one fixture clears it in between.
    std::vector<int> sent;
};

// The enum values as int, so that they compare directly with the entries of SpeedFixture::sent.
constexpr int faster = static_cast<int>(StepSpeedClickAction::faster);
constexpr int slower = static_cast<int>(StepSpeedClickAction::slower);
} // namespace

TEST(OptionButtons, AreNamedPlainButtonsThatTakeTheFocusByTabbingOnly)
{
    TrackAudioOutputButton output;
    TrackStepSpeedButton speed;
    SamplePlaybackModeButton sampleMode;
    TrackNoteModeButton noteMode;
    struct Case
    {
        // Not owned: it points at one of the four local buttons above, which outlive the loop.
        juce::Button* button;
        const char* name;
    };
    for (const auto& c : {Case{&output, "Track audio output"}, Case{&speed, "Track step speed"},
                          Case{&sampleMode, "Sample playback mode"}, Case{&noteMode, "Track note mode"}})
    {
        EXPECT_EQ(c.button->getName(), c.name);
        EXPECT_FALSE(c.button->isToggleable()) << c.name;
        EXPECT_FALSE(c.button->getClickingTogglesState()) << c.name;
        // These two make the focus rule together: the button accepts the focus, so Tab can reach
        // it, but a mouse click does not bring it.
        EXPECT_TRUE(c.button->getWantsKeyboardFocus()) << c.name;
        EXPECT_FALSE(c.button->getMouseClickGrabsKeyboardFocus()) << c.name;
    }

    // The texts exist from construction on; a new output button shows the unavailable forms.
    EXPECT_EQ(output.getShownText(), "MAIN !");
    // The same state is worded differently in each place: "!" in the narrow button face, ";
    // unavailable" in the title and description, and brackets in the tooltip.
    EXPECT_EQ(output.getTitle(), "Track audio output: MAIN; unavailable");
    EXPECT_EQ(output.getDescription(),
              "Audio output bus for the selected track; press to choose an output; unavailable");
    EXPECT_EQ(output.getTooltip(), "OUTPUT: MAIN (unavailable) (click to choose)");
    // Base and effective speed both start at 1/16. If they differed, the face would show both, as
    // in "1/16 > 1/8".
    EXPECT_EQ(speed.getShownText(), "1/16");
    EXPECT_EQ(speed.getTitle(), "Track step speed: 1/16");
    EXPECT_EQ(speed.getDescription(),
              "Duration of one sequencer step; press to choose a speed; scroll to step through the speeds");
    EXPECT_EQ(speed.getTooltip(), "SPEED: 1/16 (click: menu; wheel: faster or slower)");
    // The sample button's title is the bare mode name, while the note button puts a label in front
    // of it.
    EXPECT_EQ(sampleMode.getTitle(), "ONE SHOT");
    EXPECT_EQ(noteMode.getTitle(), "Track note mode: RETRIG");
}

// Each case clicks four fresh buttons, so no code or state carries over from the case before.
// Three of them call back for each click in the table and report 0 for a combination that has no
// action. The output button's callback carries no code, so there it must not run at all.
TEST(OptionButtons, ClicksReportTheirCodesForEachButtonAndKey)
{
    struct Case
    {
        int button, keys;
        bool outputRuns;
        int speed;
        int sampleAction;
        int note;
    };
    // Sample actions: 0 none, 1 setMode, 2 openMenu, 3 resetOverride. The stored mode is LOOP FORWARD.
    const Case cases[] = {
        {left, 0, true, 1, 1, 1},      {right, 0, true, 1, 2, 2},      {0, 0, true, 1, 1, 1},
        {left, shift, false, 0, 0, 0}, {right, shift, false, 0, 0, 0}, {middle, 0, false, 0, 0, 0},
        {left, alt, false, 0, 3, 0},   {0, alt, false, 0, 3, 0},       {left, ctrl | alt, false, 0, 0, 0},
        {right, alt, false, 0, 0, 0},  {left, ctrl, false, 0, 0, 0},
    };
    // Alt resets only when held alone, with the left button or the key: {left, alt} gives the
    // sample button 3, but {left, ctrl | alt} and {right, alt} give 0. The speed button makes no
    // difference between left and right, both give 1, while the note button gives 1 and 2.
    for (const auto& c : cases)
    {
        // Built once and streamed into each check below, so a failure names the row of the table.
        const auto label = ::testing::Message() << "button " << c.button << ", keys " << c.keys;

        TrackAudioOutputButton output;
        int outputClicks = 0;
        output.setOnOutputClick([&] { ++outputClicks; });
        clickOnce(output, c.button, c.keys);
        EXPECT_EQ(outputClicks, c.outputRuns ? 1 : 0) << label;

        TrackStepSpeedButton speed;
        std::vector<int> speedCodes;
        speed.setOnClickAction([&](StepSpeedClickAction a) { speedCodes.push_back(static_cast<int>(a)); });
        clickOnce(speed, c.button, c.keys);
        // The braces make a vector with one element of that value, not one of that length. A row
        // with code 0 therefore still expects exactly one callback, which passed 0.
        EXPECT_EQ(speedCodes, std::vector<int>{c.speed}) << label;

        SamplePlaybackModeButton sampleMode;
        // loopForward is 2 and the mode after it is 3, so the mode in the callback shows whether
        // the button sent the stored mode or the next one.
        sampleMode.setModeState(SamplePlaybackMode::loopForward, true, false);
        std::vector<std::pair<int, int>> sampleCodes;
        sampleMode.setOnClickAction(
            [&](SamplePlaybackModeClickAction a, SamplePlaybackMode m) {
                sampleCodes.push_back({static_cast<int>(a), static_cast<int>(m)});
            });
        clickOnce(sampleMode, c.button, c.keys);
        // A plain click passes the next mode, any other code the stored one.
        const int passedMode = c.sampleAction == 1 ? 3 : 2;
        // Traced for three rows: a plain left click gives {1, 3}, a plain right click {2, 2}, and
        // a left click with Shift {0, 2}.
        EXPECT_EQ(sampleCodes, (std::vector<std::pair<int, int>>{{c.sampleAction, passedMode}})) << label;

        TrackNoteModeButton noteMode;
        std::vector<int> noteCodes;
        noteMode.setOnClickAction([&](NoteModeClickAction a) { noteCodes.push_back(static_cast<int>(a)); });
        clickOnce(noteMode, c.button, c.keys);
        EXPECT_EQ(noteCodes, std::vector<int>{c.note}) << label;
    }

    // Mixed: a plain click sets ONE SHOT whatever the stored mode; Return with Alt still resets.
    SamplePlaybackModeButton mixed;
    // The stored mode is gate (1), not overridden but mixed. That separates the two rules: the
    // mode after gate would be 2, while a mixed selection goes to ONE SHOT, which is 0.
    mixed.setModeState(SamplePlaybackMode::gate, false, true);
    std::vector<std::pair<int, int>> codes;
    mixed.setOnClickAction(
        [&](SamplePlaybackModeClickAction a, SamplePlaybackMode m) {
            codes.push_back({static_cast<int>(a), static_cast<int>(m)});
        });
    clickOnce(mixed, left, 0);
    clickOnce(mixed, 0, alt);
    // The first pair is setMode with ONE SHOT. The second is resetOverride, which passes the
    // stored gate and is reported although the override flag is false.
    EXPECT_EQ(codes, (std::vector<std::pair<int, int>>{{1, 0}, {3, 1}}));

    // Without callbacks clicks do nothing.
    TrackAudioOutputButton silentOutput;
    TrackStepSpeedButton silentSpeed;
    SamplePlaybackModeButton silentMode;
    TrackNoteModeButton silentNote;
    // There is nothing to compare here: the check is that the clicks return although no callback
    // was ever set.
    for (juce::Button* button :
         std::initializer_list<juce::Button*>{&silentOutput, &silentSpeed, &silentMode, &silentNote})
        clickOnce(*button, left, 0);
}

// The setters rebuild the texts at once, so they can be read straight after each call, with no
// window and no message loop.
TEST(OptionButtons, OutputAndSpeedTextsFollowTheirSetters)
{
    TrackAudioOutputButton output;
    // A bus below 0 is stored as 0, and 0 is named MAIN; higher buses are named by their number,
    // as OUT 3 below.
    output.setOutput(-3, true);
    EXPECT_EQ(output.getBus(), 0);
    EXPECT_EQ(output.getShownText(), "MAIN");
    EXPECT_EQ(output.getTitle(), "Track audio output: MAIN");
    EXPECT_EQ(output.getDescription(), "Audio output bus for the selected track; press to choose an output");
    EXPECT_EQ(output.getTooltip(), "OUTPUT: MAIN (click to choose)");
    output.setOutput(3, false);
    EXPECT_EQ(output.getShownText(), "OUT 3 !");
    EXPECT_EQ(output.getTitle(), "Track audio output: OUT 3; unavailable");
    EXPECT_EQ(output.getTooltip(), "OUTPUT: OUT 3 (unavailable) (click to choose)");

    TrackStepSpeedButton speed;
    struct Case
    {
        // Speeds are indexes into the speed table: 0 is 4/1, 9 is 1/2, 12 is 1/4, 15 is 1/8, 18 is
        // 1/16 and 24 is 1/64. They are kept as int so that a row can also hold an index beyond
        // the table.
        int base, effective, modulation;
        const char* shown;
        const char* title;
        bool accent;
    };
    // The second speed appears when the effective one differs from the base. A non-zero modulation
    // with equal speeds leaves the face alone and changes just the title. When both hold, as in
    // {12, 9, 3}, the title names the modulated speed. Either one turns the accent on.
    for (const auto& c : {Case{18, 18, 0, "1/16", "Track step speed: 1/16", false},
                          Case{18, 15, 0, "1/16 > 1/8", "Track step speed: 1/16, modulated to 1/8", true},
                          Case{18, 18, 1, "1/16", "Track step speed: 1/16, modulation assigned", true},
                          Case{12, 9, 3, "1/4 > 1/2", "Track step speed: 1/4, modulated to 1/2", true},
                          Case{30, 255, 0, "1/16", "Track step speed: 1/16", false}, // above the table: 1/16
                          Case{0, 24, 0, "4/1 > 1/64", "Track step speed: 4/1, modulated to 1/64", true}})
    {
        // One button serves all the rows, so all three values are set each time; a value left out
        // would stay from the row before.
        speed.setBaseSpeed(static_cast<StepSpeed>(c.base));
        speed.setEffectiveSpeed(static_cast<StepSpeed>(c.effective));
        speed.setModulationState(static_cast<std::uint8_t>(c.modulation));
        EXPECT_EQ(speed.getShownText(), c.shown) << c.base << " " << c.effective;
        EXPECT_EQ(speed.getTitle(), c.title) << c.base << " " << c.effective;
        EXPECT_EQ(speed.showsModulation(), c.accent) << c.base << " " << c.effective;
    }
    // The tooltip names the base speed alone: after the last row the effective speed is 1/64, yet
    // it reads 4/1.
    EXPECT_EQ(speed.getTooltip(), "SPEED: 4/1 (click: menu; wheel: faster or slower)");
}

TEST(OptionButtons, SampleAndNoteModeTextsNameTheModeAndTheNextOne)
{
    SamplePlaybackModeButton sampleMode;
    // The arguments are the mode, whether it is overridden, and whether the selection is mixed.
    // With both flags off the texts carry no Alt-click hint.
    sampleMode.setModeState(SamplePlaybackMode::loopForward, false, false);
    EXPECT_EQ(sampleMode.getTitle(), "LOOP FORWARD");
    EXPECT_EQ(sampleMode.getDescription(),
              "Current playback mode: LOOP FORWARD. Click to select LOOP FORWARD & "
              "BACKWARD; right-click for the playback mode menu.");
    EXPECT_EQ(sampleMode.getTooltip(),
              "Current: LOOP FORWARD; click: LOOP FORWARD & BACKWARD; right-click: playback mode menu");
    // 9 is no mode, so the button stores ONE SHOT and names GATE as the next. The override flag
    // adds the Alt-click hint to the description and the tooltip.
    sampleMode.setModeState(static_cast<SamplePlaybackMode>(9), true, false);
    EXPECT_EQ(sampleMode.getMode(), SamplePlaybackMode::oneShot);
    EXPECT_EQ(sampleMode.getDescription(),
              "Current playback mode: ONE SHOT. Click to select GATE; right-click for "
              "the playback mode menu. Alt-click resets the step override to the "
              "track default.");
    EXPECT_EQ(sampleMode.getTooltip(),
              "Current: ONE SHOT; click: GATE; right-click: playback mode menu; Alt-click: "
              "reset step override");
    // Mixed hides the stored gate from all three texts: MLTPL takes its place, the click is
    // announced as ONE SHOT, and the hint speaks of several overrides.
    sampleMode.setModeState(SamplePlaybackMode::gate, true, true);
    EXPECT_EQ(sampleMode.getTitle(), "MLTPL");
    EXPECT_EQ(sampleMode.getDescription(),
              "Multiple playback modes. Click to set ONE SHOT; right-click for the "
              "playback mode menu. Alt-click resets selected step overrides.");
    EXPECT_EQ(sampleMode.getTooltip(),
              "MLTPL: click sets ONE SHOT; right-click: playback mode menu; Alt-click: reset step overrides");

    TrackNoteModeButton noteMode;
    // The second argument says that the track plays a sample. Such a track has no slide, so slide
    // is stored as retrig, and the title and description speak of sample playback instead of
    // notes.
    noteMode.setNoteMode(NotePlaybackMode::slide, true);
    EXPECT_EQ(noteMode.getNoteMode(), NotePlaybackMode::retrig);
    EXPECT_EQ(noteMode.getTitle(), "Sample playback mode: RETRIG");
    EXPECT_EQ(
        noteMode.getDescription(),
        "Controls sample playback for the selected track; press to select TIE; right-click to choose a mode");
    EXPECT_EQ(noteMode.getTooltip(), "NOTE MODE: RETRIG (next: TIE; right-click: menu)");
    // On a sample track the click goes back and forth between RETRIG and TIE; slide is left out of
    // the cycle.
    noteMode.setNoteMode(NotePlaybackMode::tie, true);
    EXPECT_EQ(noteMode.getTooltip(), "NOTE MODE: TIE (next: RETRIG; right-click: menu)");
    // With the flag off slide is kept as given, and RETRIG follows it.
    noteMode.setNoteMode(NotePlaybackMode::slide, false);
    EXPECT_EQ(noteMode.getTitle(), "Track note mode: SLIDE");
    EXPECT_EQ(noteMode.getDescription(),
              "Controls note articulation for the selected track; press to select RETRIG; "
              "right-click to choose a mode");
    EXPECT_EQ(noteMode.getTooltip(), "NOTE MODE: SLIDE (next: RETRIG; right-click: menu)");
}

TEST(OptionButtons, SettersRepaintOnlyWhenWhatTheyShowChanged)
{
    struct Case
    {
        const char* name;
        std::unique_ptr<juce::Button> button;
        // Both take the base class so that one table can hold all the button types. Each function
        // casts back with static_cast, which does not check, so a row must pair a button with
        // setters for that same type.
        std::function<void(juce::Button&)> same, changed;
    };
    // Takes over the raw pointer from new and hands it on as the owner of a plain juce::Button.
    auto as = [](auto* typed) { return std::unique_ptr<juce::Button>(typed); };
    // The returned function runs after this call has ended, so it captures bus and available by
    // value; references would point at parameters that are gone.
    auto output = [](int bus, bool available)
    { return [=](juce::Button& b) { static_cast<TrackAudioOutputButton&>(b).setOutput(bus, available); }; };
    auto base = [](int speed)
    {
        return [=](juce::Button& b)
        { static_cast<TrackStepSpeedButton&>(b).setBaseSpeed(static_cast<StepSpeed>(speed)); };
    };
    auto effective = [](int speed)
    {
        return [=](juce::Button& b)
        { static_cast<TrackStepSpeedButton&>(b).setEffectiveSpeed(static_cast<StepSpeed>(speed)); };
    };
    // The state is cast to the 8-bit type the setter takes, so a row has to stay within 0 to 255.
    auto modulation = [](int state)
    {
        return [=](juce::Button& b)
        { static_cast<TrackStepSpeedButton&>(b).setModulationState(static_cast<std::uint8_t>(state)); };
    };
    auto sample = [](int mode, bool overridden, bool mixed)
    {
        return [=](juce::Button& b)
        {
            static_cast<SamplePlaybackModeButton&>(b).setModeState(static_cast<SamplePlaybackMode>(mode),
                                                                   overridden, mixed);
        };
    };
    auto note = [](int mode, bool sampleTrack)
    {
        return [=](juce::Button& b) {
            static_cast<TrackNoteModeButton&>(b).setNoteMode(static_cast<NotePlaybackMode>(mode),
                                                             sampleTrack);
        };
    };
    // The rows are pushed one by one because Case owns a unique_ptr and can only be moved; an
    // initialiser list would have to copy it.
    std::vector<Case> cases;
    // Several "same" calls pass a value that is out of range but reads as what a new button holds:
    // bus -1 is bus 0, and speed 99 is 1/16. The button must compare after correcting the value,
    // or it would repaint for nothing. The "changed" call here differs in the availability alone.
    cases.push_back({"output", as(new TrackAudioOutputButton), output(-1, false), output(0, true)});
    cases.push_back({"base speed", as(new TrackStepSpeedButton), base(99), base(17)});
    cases.push_back({"effective speed", as(new TrackStepSpeedButton), effective(40), effective(3)});
    cases.push_back({"modulation", as(new TrackStepSpeedButton), modulation(0), modulation(2)});
    // The changed call keeps mode 0 and sets just the override flag; the next row does the same
    // with the mixed flag. Each flag has to cause a repaint by itself.
    cases.push_back(
        {"sample mode", as(new SamplePlaybackModeButton), sample(4, false, false), sample(0, true, false)});
    cases.push_back(
        {"sample mixed", as(new SamplePlaybackModeButton), sample(0, false, false), sample(0, false, true)});
    cases.push_back({"note mode", as(new TrackNoteModeButton), note(5, false), note(2, true)});
    for (auto& c : cases)
    {
        // Attached after construction, so what the constructor does is not counted, and local to
        // the loop body, so it goes before its button does.
        RepaintCounter repaints(*c.button);
        c.same(*c.button);
        EXPECT_EQ(repaints.count(), 0) << c.name;
        c.changed(*c.button);
        // At least one, not exactly one: a setter may ask for more than one repaint for a single
        // change.
        EXPECT_GE(repaints.count(), 1) << c.name;
        repaints.reset();
        c.changed(*c.button);
        // After the reset the same value is set again. It now equals the stored one, so the count
        // has to stay at 0.
        EXPECT_EQ(repaints.count(), 0) << c.name << ", set twice";
    }
}

TEST(OptionButtons, TheSpeedWheelSendsWholeStepsAndNeverScrollsTheParent)
{
    struct Case
    {
        const char* name;
        std::vector<juce::MouseWheelDetails> events;
        std::vector<int> sent;
        // What the accumulator holds after the last event, with its sign: negative means that part
        // of a step towards slower is waiting.
        float remainder;
    };
    // A smooth wheel adds up and sends one step for each full 0.2: an event of 0.7 gives three
    // steps and leaves 0.1, and a further 0.1 completes the fourth. Turning round drops the rest
    // instead of cancelling it, so -0.15 then 0.15 leaves 0.15. An inertial event sends nothing
    // and clears the rest. A notch gives one step by its sign, whatever its size, and a notch of 0
    // just clears.
    const std::vector<Case> cases{
        {"smooth 0.1 per event",
         {wheelOf(0.1f, true), wheelOf(0.1f, true), wheelOf(0.1f, true), wheelOf(0.1f, true)},
         {faster, faster},
         0.0f},
        {"one smooth event of 0.7", {wheelOf(0.7f, true)}, {faster, faster, faster}, 0.1f},
        {"0.7 then 0.1 makes four",
         {wheelOf(0.7f, true), wheelOf(0.1f, true)},
         {faster, faster, faster, faster},
         0.0f},
        {"a change of direction discards", {wheelOf(-0.15f, true), wheelOf(0.15f, true)}, {}, 0.15f},
        {"smooth down", {wheelOf(-0.45f, true)}, {slower, slower}, -0.05f},
        {"reversed", {wheelOf(0.25f, true, true)}, {slower}, -0.05f},
        {"inertial clears",
         {wheelOf(0.15f, true), wheelOf(0.3f, true, false, true), wheelOf(0.1f, true)},
         {},
         0.1f},
        {"a notch of any size is one step",
         {wheelOf(3.0f, false), wheelOf(-0.01f, false)},
         {faster, slower},
         0.0f},
        {"a real X11 notch", {wheelOf(0.195f, false)}, {faster}, 0.0f},
        {"a notch clears what a smooth wheel collected",
         {wheelOf(0.15f, true), wheelOf(0.0f, false), wheelOf(0.1f, true)},
         {},
         0.1f},
    };
    for (const auto& c : cases)
    {
        // A new fixture for each row, so the accumulator starts at 0 and sent starts empty.
        SpeedFixture f;
        for (const auto& event : c.events)
            f.wheel(event);
        EXPECT_EQ(f.sent, c.sent) << c.name;
        // Binary floats cannot hold 0.1 or 0.2 exactly, so the remainder is compared with a small
        // tolerance.
        EXPECT_NEAR(f.button.getWheelAccumulator(), c.remainder, 1.0e-5f) << c.name;
        // This holds for rows that send nothing too: a wheel that is merely collected or dropped
        // must not reach the parent, which might scroll.
        EXPECT_EQ(f.parent.wheels, 0) << c.name;
    }

    // A new base speed clears what was collected; a disabled button ignores the wheel.
    SpeedFixture f;
    f.wheel(wheelOf(0.15f, true));
    // The speed differs from the initial 1/16, so the 0.15 is dropped. The next 0.1 then stands
    // alone; kept, it would have made 0.25 and sent a step.
    f.button.setBaseSpeed(StepSpeed::n1_8);
    f.wheel(wheelOf(0.1f, true));
    EXPECT_TRUE(f.sent.empty());
    f.button.setBaseSpeed(StepSpeed::n1_8); // the same speed keeps it
    // The 0.1 from before survived the repeated speed, so this one makes 0.2 and sends one step.
    f.wheel(wheelOf(0.1f, true));
    EXPECT_EQ(f.sent, std::vector<int>{faster});
    f.sent.clear();
    f.button.setEnabled(false);
    f.wheel(wheelOf(3.0f, false));
    EXPECT_TRUE(f.sent.empty());
    // The disabled button sends nothing, but it still keeps the wheel from the parent.
    EXPECT_EQ(f.parent.wheels, 0);
}

TEST(OptionButtons, TextButtonsDrawThePlainSurfaceAndTheirInk)
{
    // Declared before the buttons, so it outlives them; each button also drops its pointer to it
    // at the end of the last loop.
    LookAndFeel lookAndFeel;
    TrackAudioOutputButton output;
    TrackStepSpeedButton speed;
    TrackNoteModeButton noteMode;
    // A new output button counts as unavailable and would draw grey, so it is made available
    // before its ink is read.
    output.setOutput(0, true);
    for (juce::Button* button : std::initializer_list<juce::Button*>{&output, &speed, &noteMode})
    {
        button->setLookAndFeel(&lookAndFeel);
        button->setSize(80, 22);
    }
    // The button without its margins: x 6 to 73 and y 2 to 19. The search for the brightest pixel
    // then stays clear of the edge of the surface.
    const juce::Rectangle<int> text(6, 2, 68, 18);
    // Draws the button anew on each call. Text edges are blended with the dark surface, so the
    // brightest pixel is the one that carries the full ink colour.
    auto ink = [&](juce::Button& button) { return brightestIn(Pixels(button), text).getARGB(); };

    EXPECT_EQ(ink(output), 0xfff2f2f2u);
    output.setOutput(3, false);
    EXPECT_EQ(ink(output), 0xffa0a0a0u);
    EXPECT_EQ(ink(speed), 0xfff2f2f2u);
    speed.setModulationState(1);
    EXPECT_EQ(ink(speed), 0xffc39cffu);
    // Back to 0 first, so that the accent below can come from the differing speeds alone.
    speed.setModulationState(0);
    speed.setEffectiveSpeed(StepSpeed::n1_8);
    EXPECT_EQ(ink(speed), 0xffc39cffu);
    EXPECT_EQ(ink(noteMode), 0xfff2f2f2u);

    // The surface, on the left edge half-way down, for each state; a disabled button keeps the normal
    // surface and draws grey at alpha 115, whatever its ink.
    struct State
    {
        juce::Button::ButtonState state;
        juce::uint32 surface;
    };
    for (juce::Button* button : std::initializer_list<juce::Button*>{&output, &speed, &noteMode})
    {
        for (const auto& s :
             {State{juce::Button::buttonNormal, 0xff1c1c1c}, State{juce::Button::buttonOver, 0xff2a2a2a},
              State{juce::Button::buttonDown, 0xff383838}})
        {
            // Sets the state directly, without a mouse, so no window is needed.
            button->setState(s.state);
            EXPECT_EQ(Pixels(*button).argbAt(2, 11), s.surface) << button->getName();
        }
        // Pressed before it is disabled: if the pressed surface survived, the next check would
        // read 0xff383838.
        button->setState(juce::Button::buttonDown);
        button->setEnabled(false);
        const Pixels disabled(*button);
        EXPECT_EQ(disabled.argbAt(2, 11), 0xff1c1c1cu) << button->getName();
        const auto faded = brightestIn(disabled, text);
        // 0x1c is 28 and 0xa0 is 160, so the expected value is 28 + 132 * 115 / 255 = 87; 2 either
        // way allows for rounding in the blend.
        EXPECT_NEAR(faded.getRed(), 0x1c + (0xa0 - 0x1c) * 115 / 255, 2) << button->getName();
        EXPECT_NEAR(faded.getBlue(), faded.getRed(), 1) << button->getName(); // grey, even for the accent
        button->setEnabled(true);
        button->setState(juce::Button::buttonNormal);
        button->setLookAndFeel(nullptr);
    }
}

TEST(OptionButtons, TheFocusedTextButtonCarriesTheLightRingAndTheSampleModeButtonNone)
{
    TrackNoteModeButton noteMode;
    ComponentWindow window(noteMode, 80, 22);
    // The window system hands over the focus some time after the window is shown. Waiting for it
    // and then running what is already posted keeps a late focus event from undoing the next step.
    runMessageLoopUntil([&window] { return window.window().getPeer()->isFocused(); },
                        messageLoopEventTimeoutMs);
    runMessageLoopUntilPostedMarkerRuns();
    juce::Component::unfocusAllComponents();
    // Pixel 0 before the focus, as the counterpart to the check below: the light colour there has
    // to come from the ring.
    EXPECT_NE(Pixels(noteMode).argbAt(0, 11), 0xfff2f2f2u);
    noteMode.grabKeyboardFocus();
    // ASSERT, because without the focus the comparison that follows would say nothing about the
    // ring.
    ASSERT_TRUE(noteMode.hasKeyboardFocus(false));
    // The 2-pixel stroke is centred on the surface's edge at x 0.5: it covers pixel 0 whole.
    EXPECT_EQ(Pixels(noteMode).argbAt(0, 11), 0xfff2f2f2u);

    SamplePlaybackModeButton sampleMode;
    ComponentWindow sampleWindow(sampleMode, 24, 24);
    runMessageLoopUntil([&sampleWindow] { return sampleWindow.window().getPeer()->isFocused(); },
                        messageLoopEventTimeoutMs);
    runMessageLoopUntilPostedMarkerRuns();
    // A copy with pixels of its own, since a juce::Image otherwise shares them and the Pixels
    // object is gone after this statement.
    const auto unfocused = Pixels(sampleMode).getImage().createCopy();
    sampleMode.grabKeyboardFocus();
    ASSERT_TRUE(sampleMode.hasKeyboardFocus(false));
    const Pixels focused(sampleMode);
    // Compares all 576 pixels, and ASSERT ends the test at the first that differs instead of
    // reporting hundreds.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            ASSERT_EQ(focused.argbAt(x, y), unfocused.getPixelAt(x, y).getARGB()) << x << ", " << y;
}

TEST(OptionButtons, SampleModeGlyphsSitInAnOutlinedBoxAndTurnGreenWhenOverridden)
{
    // Pixels relative to the box corner that each glyph covers whole, and pixels it leaves as surface.
    struct Case
    {
        const char* name;
        int mode;
        bool mixed;
        std::vector<juce::Point<int>> covered, clear;
    };
    const std::vector<Case> cases{
        {"one shot", 0, false, {{5, 8}, {10, 9}, {12, 8}}, {{5, 6}, {8, 12}, {15, 9}}},
        {"gate", 1, false, {{4, 5}, {13, 12}, {4, 9}, {13, 9}, {8, 8}, {11, 9}}, {{6, 7}, {8, 10}, {9, 14}}},
        {"loop forward", 2, false, {{5, 5}, {10, 6}, {13, 9}, {8, 11}}, {{8, 8}, {4, 12}, {8, 14}}},
        {"loop forward and backward", 3, false, {{6, 8}, {9, 9}, {12, 8}}, {{9, 6}, {9, 12}, {2, 9}}},
        {"mixed",
         2,
         true,
         {{4, 5}, {5, 12}, {12, 5}, {13, 12}, {6, 6}, {10, 7}, {8, 8}, {9, 9}},
         {{8, 6}, {6, 9}, {10, 9}, {8, 11}}},
    };
    for (const bool overridden : {false, true})
        for (const auto& c : cases)
        {
            SamplePlaybackModeButton button;
            button.setSize(27, 31);
            // The box is 18 x 18 and centred with whole-number division: (27 - 18) / 2 = 4 and (31
            // - 18) / 2 = 6. An odd size shows that the drawing rounds the corner the same way.
            const juce::Point<int> box((27 - 18) / 2, (31 - 18) / 2);
            button.setModeState(static_cast<SamplePlaybackMode>(c.mode), overridden, c.mixed);
            const Pixels pixels(button);
            // The override changes the ink alone; the surface and the outline below are the same
            // in both rounds.
            const auto ink = overridden ? 0xff39ff88u : 0xfff2f2f2u;
            for (const auto& p : c.covered)
                EXPECT_EQ(pixels.argbAt(box.x + p.x, box.y + p.y), ink)
                    << c.name << " at " << p.x << ", " << p.y;
            for (const auto& p : c.clear)
                EXPECT_EQ(pixels.argbAt(box.x + p.x, box.y + p.y), 0xff1c1c1cu)
                    << c.name << " at " << p.x << ", " << p.y;
            // A square box with its one-pixel outline, the corner included (no rounding), nothing outside.
            EXPECT_EQ(pixels.argbAt(box.x, box.y), 0xff4c4c4cu) << c.name;
            // 17 is the last column of the 18-pixel box, so this is its right-hand outline.
            EXPECT_EQ(pixels.argbAt(box.x + 17, box.y + 9), 0xff4c4c4cu) << c.name;
            EXPECT_EQ(pixels.argbAt(box.x + 1, box.y + 1), 0xff1c1c1cu) << c.name;
            // The shift leaves just the alpha, and 0 means that nothing was drawn there.
            EXPECT_EQ(pixels.argbAt(box.x - 1, box.y + 9) >> 24, 0u) << c.name;
        }

    // The mixed and gate glyphs lie on whole pixels: exactly their rectangles.
    SamplePlaybackModeButton mixed;
    mixed.setSize(24, 24);
    mixed.setModeState(SamplePlaybackMode::oneShot, false, true);
    // The five rectangles do not overlap: two posts of 16 pixels and three squares of 4 make 44.
    // The 3 added to each point is the box corner, (24 - 18) / 2.
    std::set<std::pair<int, int>> expected;
    for (const auto& r : {juce::Rectangle<int>(4, 5, 2, 8), juce::Rectangle<int>(12, 5, 2, 8),
                          juce::Rectangle<int>(6, 6, 2, 2), juce::Rectangle<int>(10, 6, 2, 2),
                          juce::Rectangle<int>(8, 8, 2, 2)})
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                expected.insert({3 + x, 3 + y});
    // Compares whole sets, so a missing pixel fails as well as one too many.
    EXPECT_EQ(inkPixels(Pixels(mixed), 24, 24), expected);

    // Hovered and pressed surfaces; disabled keeps the normal one and greys the ink, even when overridden.
    SamplePlaybackModeButton button;
    button.setSize(24, 24);
    // Overridden, so the ink starts out green and the check for grey below means something.
    button.setModeState(SamplePlaybackMode::gate, true, false);
    button.setState(juce::Button::buttonOver);
    EXPECT_EQ(Pixels(button).argbAt(3 + 8, 3 + 7), 0xff2a2a2au);
    button.setState(juce::Button::buttonDown);
    EXPECT_EQ(Pixels(button).argbAt(3 + 8, 3 + 7), 0xff383838u);
    button.setEnabled(false);
    const Pixels disabled(button);
    EXPECT_EQ(disabled.argbAt(3 + 8, 3 + 7), 0xff1c1c1cu);
    // The point (4, 9) lies on the gate's frame. One coat at alpha 115 gives about 87; a second
    // coat on top would give about 119, which is why the frame and the bar must not be painted
    // over each other.
    const auto faded = disabled.at(3 + 4, 3 + 9);
    EXPECT_NEAR(faded.getRed(), 0x1c + (0xa0 - 0x1c) * 115 / 255, 2);
    EXPECT_NEAR(faded.getGreen(), faded.getRed(), 1);
    // The gate's frame and its bar meet without a doubled (brighter) seam.
    EXPECT_EQ(disabled.argbAt(3 + 6, 3 + 9), disabled.argbAt(3 + 5, 3 + 9));
}
