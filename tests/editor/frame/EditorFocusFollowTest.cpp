// The keyboard focus as the editor's window gets it back, tried as a user meets it in a host. A control that
// gets the focus back with its window, after the user scrolled away from it and worked in another program,
// is not followed again, so the list stays where the user left it and a click lands on the row under the
// pointer. A value entry that the click bringing the window back opens keeps the keys.
#include "editor/frame/TrackRowsEditorFixture.h"

#include <editor/knob/RotarySlider.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
constexpr int trackCount = 40;
constexpr int focusedTrack = 29; // track 30
constexpr int enteredTrack = 30; // track 31
constexpr int lastTrack = 39;

// How PAN of track 30 came to hold the keyboard focus.
enum class FocusBy
{
    valueEntry, // Ctrl + click, "L10", Return: the knob keeps the focus after its entry closes
    tab,        // Tab from the control before it, while its row is below the view
    nothing,    // left as the editor opened: no control of the list holds the focus
};

// What the keys of a test may change: every track's volume and pan, and the output level.
struct MixReading
{
    std::vector<float> volumes;
    std::vector<int> pans;
    float output = 0.0f;
};

// How the editor's window loses the focus and gets it back.
enum class WindowSwitch
{
    peerCalls,    // the peer's own focus loss and gain, as the X11 peer calls them
    otherProgram, // a window of another client takes the input focus, then gives it back
};

class FocusFollowFixture : public TrackRowsEditorFixture
{
protected:
    juce::Viewport& viewport() { return editor().getTrackListViewport(); }
    RotarySlider& pan() { return child<RotarySlider>(focusedTrack, "pan"); }
    RotarySlider& enteredVolume() { return child<RotarySlider>(enteredTrack, "volume"); }
    int lowestViewTop() { return editor().getTrackListContent().getHeight() - viewport().getViewHeight(); }
    bool showsWhole(int track) { return viewport().getViewArea().contains(row(track).getBounds()); }
    static bool nothingFocused() { return juce::Component::getCurrentlyFocusedComponent() == nullptr; }

    MixReading readMix()
    {
        MixReading reading;
        for (int track = 0; track < processor().getTrackCount(); ++track)
        {
            reading.volumes.push_back(processor().getTrackVolumeDecibels(track));
            reading.pans.push_back(processor().getTrackPan(track));
        }
        reading.output = processor().getOutputGainDecibels();
        return reading;
    }

    void expectMix(const MixReading& expected)
    {
        const auto now = readMix();
        ASSERT_EQ(now.volumes.size(), expected.volumes.size());
        for (std::size_t track = 0; track < now.volumes.size(); ++track)
        {
            EXPECT_NEAR(now.volumes[track], expected.volumes[track], 1.0e-4f)
                << "volume of track " << track + 1;
            EXPECT_EQ(now.pans[track], expected.pans[track]) << "pan of track " << track + 1;
        }
        EXPECT_NEAR(now.output, expected.output, 1.0e-4f) << "output level";
    }

    RotarySlider* anyOpenEntry()
    {
        return findOfType<RotarySlider>(editor(), [](RotarySlider& knob) { return knob.isValueEntryOpen(); });
    }

    // A Ctrl + click as the X11 peer hands a press on: it asks for the window's focus first, which the
    // window gets at once; JUCE hears of it from the server's focus report after the press.
    void ctrlClickAsTheServerDelivers(juce::Component& target)
    {
        editor().getPeer()->toFront(true);
        input->holdKeys(juce::ModifierKeys::commandModifier);
        input->click(centreInWindow(target));
        input->holdKeys({});
    }

    void focusPan(FocusBy by)
    {
        if (by == FocusBy::nothing)
            return;
        if (by == FocusBy::valueEntry)
        {
            ASSERT_TRUE(wheelListUntil(-1.0f, [this] { return showsWhole(focusedTrack); }));
            settle();
            input->holdKeys(juce::ModifierKeys::commandModifier);
            input->click(centreInWindow(pan()));
            input->holdKeys({});
            ASSERT_TRUE(pan().isValueEntryOpen());
            type("L10");
            // The entry hears its Return from a message it posts itself.
            input->key(juce::KeyPress(juce::KeyPress::returnKey));
            ASSERT_TRUE(
                runMessageLoopUntil([this] { return !pan().isValueEntryOpen(); }, messageLoopEventTimeoutMs));
            ASSERT_EQ(processor().getTrackPan(focusedTrack), -10);
            ASSERT_TRUE(pan().hasKeyboardFocus(false)) << "the knob keeps the focus its entry had";
            settle();
            return;
        }

        // The control before PAN takes the focus with no tick between, so that only PAN is followed.
        ASSERT_FALSE(viewport().getViewArea().intersects(row(focusedTrack).getBounds()));
        auto* before = pan().createKeyboardFocusTraverser()->getPreviousComponent(&pan());
        ASSERT_NE(before, nullptr);
        before->grabKeyboardFocus();
        ASSERT_TRUE(before->hasKeyboardFocus(false));
        ASSERT_TRUE(input->key(juce::KeyPress(juce::KeyPress::tabKey)));
        ASSERT_TRUE(pan().hasKeyboardFocus(false));
        settle();
        const auto shown = editor().getTrackListContent().getLocalArea(&pan(), pan().getLocalBounds());
        EXPECT_EQ(viewport().getViewPositionY(), shown.getBottom() - viewport().getViewHeight())
            << "a control below the view scrolls in, just far enough";
    }

    // The window loses the keyboard focus, the refresh runs while it is away, and it gets the focus back.
    void loseFocus(WindowSwitch how, std::unique_ptr<OtherProgramWindow>& other)
    {
        if (how == WindowSwitch::peerCalls)
            editor().getPeer()->handleFocusLoss();
        else
        {
            if (other == nullptr)
                other = std::make_unique<OtherProgramWindow>();
            other->takeFocusFrom(editor());
        }
        ASSERT_TRUE(runMessageLoopUntil(nothingFocused, messageLoopEventTimeoutMs));
        settle();
    }

    void regainFocus(WindowSwitch how, OtherProgramWindow* other)
    {
        if (how == WindowSwitch::peerCalls)
            editor().getPeer()->handleFocusGain();
        else
            other->giveFocusBack(editor());
        ASSERT_TRUE(
            runMessageLoopUntil([this] { return pan().hasKeyboardFocus(false); }, messageLoopEventTimeoutMs))
            << "the window gives the focus back to the knob";
    }
};
} // namespace

TEST_F(FocusFollowFixture, TheFocusComingBackWithItsWindowLeavesTheListWhereTheUserScrolledIt)
{
    struct Case
    {
        const char* name;
        FocusBy focusBy;
        WindowSwitch windowSwitch;
    };
    const Case cases[] = {
        {"value entry, peer's focus calls", FocusBy::valueEntry, WindowSwitch::peerCalls},
        {"value entry, another program's window", FocusBy::valueEntry, WindowSwitch::otherProgram},
        {"Tab, peer's focus calls", FocusBy::tab, WindowSwitch::peerCalls},
        {"Tab, another program's window", FocusBy::tab, WindowSwitch::otherProgram},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        open(trackCount);
        std::unique_ptr<OtherProgramWindow> other;
        ASSERT_NO_FATAL_FAILURE(focusPan(c.focusBy));

        // The user scrolls to the bottom of the list by hand: the knob keeps the focus, the list stays.
        const int bottom = lowestViewTop();
        ASSERT_TRUE(
            wheelListUntil(-1.0f, [this, bottom] { return viewport().getViewPositionY() == bottom; }));
        settle();
        ASSERT_EQ(viewport().getViewPositionY(), bottom);
        ASSERT_TRUE(pan().hasKeyboardFocus(false));
        const auto firstStep = centreOf(lastTrack, "step-01");
        const auto secondStep = centreOf(lastTrack, "step-02");

        // A trip to another window and back, as a window manager makes one on every switch.
        ASSERT_NO_FATAL_FAILURE(loseFocus(c.windowSwitch, other));
        ASSERT_NO_FATAL_FAILURE(regainFocus(c.windowSwitch, other.get()));
        settle();
        EXPECT_EQ(viewport().getViewPositionY(), bottom) << "the list stays where the user left it";

        // A second trip, back at once to a click on a step of the last row; the list's refresh after it, and
        // a second click beside the first.
        ASSERT_NO_FATAL_FAILURE(loseFocus(c.windowSwitch, other));
        ASSERT_NO_FATAL_FAILURE(regainFocus(c.windowSwitch, other.get()));
        input->click(firstStep);
        EXPECT_TRUE(runMessageLoopUntil([this] { return processor().getEnabledSteps(lastTrack).contains(0); },
                                        messageLoopEventTimeoutMs));
        settle();
        EXPECT_EQ(viewport().getViewPositionY(), bottom) << "the list stays where the user left it";
        input->click(secondStep);
        EXPECT_TRUE(runMessageLoopUntil([this] { return processor().getEnabledSteps(lastTrack).contains(1); },
                                        messageLoopEventTimeoutMs))
            << "the second click lands on the same row";
        settle();
        EXPECT_EQ(editor().getNumTrackSessions(), trackCount) << "no track was duplicated";
        for (int track = 0; track < lastTrack; ++track)
            EXPECT_TRUE(processor().getEnabledSteps(track).isEmpty()) << "track " << track + 1;

        // Focus that moves on to another control is followed as before: Tab goes back up the list to it.
        ASSERT_TRUE(pan().hasKeyboardFocus(false));
        ASSERT_TRUE(input->key(juce::KeyPress(juce::KeyPress::tabKey)));
        auto* next = juce::Component::getCurrentlyFocusedComponent();
        ASSERT_NE(next, &pan());
        ASSERT_TRUE(next != nullptr && editor().getTrackListContent().isParentOf(next));
        settle();
        EXPECT_EQ(viewport().getViewPositionY(),
                  editor().getTrackListContent().getLocalArea(next, next->getLocalBounds()).getY());

        input.reset();
        other.reset();
        window.reset();
        settle();
    }
}

TEST_F(FocusFollowFixture, TheEditorClosesCleanlyWhileItsWindowIsAwayFromTheFocusedKnob)
{
    struct Case
    {
        const char* name;
        WindowSwitch windowSwitch;
        EditorWindow::CloseOrder closeOrder;
    };
    const Case cases[] = {
        {"peer's focus loss, taken off the screen first", WindowSwitch::peerCalls,
         EditorWindow::CloseOrder::offScreenFirst},
        {"peer's focus loss, closed while showing", WindowSwitch::peerCalls,
         EditorWindow::CloseOrder::whileShowing},
        {"another program's window, closed while showing", WindowSwitch::otherProgram,
         EditorWindow::CloseOrder::whileShowing},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        open(trackCount);
        std::unique_ptr<OtherProgramWindow> other;
        ASSERT_NO_FATAL_FAILURE(focusPan(FocusBy::valueEntry));
        ASSERT_TRUE(
            wheelListUntil(-1.0f, [this] { return viewport().getViewPositionY() == lowestViewTop(); }));
        settle();
        ASSERT_NO_FATAL_FAILURE(loseFocus(c.windowSwitch, other));

        input.reset();
        window->closeEditor(c.closeOrder);
        settle();
        EXPECT_TRUE(nothingFocused());
        EXPECT_EQ(processor().getTrackPan(focusedTrack), -10);
        if (other != nullptr)
        {
            other.reset(); // the focus goes back to the display's root, with no window of ours to take it
            settle();
            EXPECT_TRUE(nothingFocused());
        }
        window.reset();
        settle();
    }
}

TEST_F(FocusFollowFixture, AValueEntryOpenedAsTheWindowComesBackTakesTheKeys)
{
    // When the Ctrl + click on track 31's VOLUME comes: while JUCE has not yet heard that its window has the
    // focus again (the click itself brings the window back), or once it has.
    enum class Click
    {
        beforeFocusReport,
        afterFocusReport,
    };
    struct Case
    {
        const char* name;
        FocusBy focusBy;
        Click click;
    };
    const Case cases[] = {
        {"PAN by value entry, click before the focus report", FocusBy::valueEntry, Click::beforeFocusReport},
        {"PAN by Tab, click before the focus report", FocusBy::tab, Click::beforeFocusReport},
        {"nothing of the list, click before the focus report", FocusBy::nothing, Click::beforeFocusReport},
        {"PAN by value entry, click after the focus report", FocusBy::valueEntry, Click::afterFocusReport},
        {"PAN by Tab, click after the focus report", FocusBy::tab, Click::afterFocusReport},
        {"nothing of the list, click after the focus report", FocusBy::nothing, Click::afterFocusReport},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        open(trackCount);
        std::unique_ptr<OtherProgramWindow> other;
        ASSERT_NO_FATAL_FAILURE(focusPan(c.focusBy));
        ASSERT_TRUE(wheelListUntil(-1.0f, [this] { return showsWhole(enteredTrack); }));
        settle();
        auto* focusedBefore = juce::Component::getCurrentlyFocusedComponent();
        ASSERT_NE(focusedBefore, nullptr);
        if (c.focusBy == FocusBy::nothing)
            ASSERT_FALSE(editor().getTrackListContent().isParentOf(focusedBefore));
        else
            ASSERT_EQ(focusedBefore, &pan());
        const auto mixBefore = readMix();

        ASSERT_NO_FATAL_FAILURE(loseFocus(WindowSwitch::otherProgram, other));
        if (c.click == Click::afterFocusReport)
        {
            other->giveFocusBack(editor());
            ASSERT_TRUE(runMessageLoopUntil(
                [focusedBefore] { return juce::Component::getCurrentlyFocusedComponent() == focusedBefore; },
                messageLoopEventTimeoutMs));
        }
        ctrlClickAsTheServerDelivers(enteredVolume());
        ASSERT_TRUE(enteredVolume().isValueEntryOpen());
        deliverQueuedReports(editor());
        EXPECT_TRUE(editor().getPeer()->isFocused());
        EXPECT_TRUE(enteredVolume().getValueEntry()->hasKeyboardFocus(false))
            << "the entry the user opened holds the focus";

        type("-7");
        input->key(juce::KeyPress(juce::KeyPress::returnKey));
        EXPECT_TRUE(runMessageLoopUntil([this] { return !enteredVolume().isValueEntryOpen(); },
                                        messageLoopEventTimeoutMs))
            << "Return closes the entry";
        settle();
        EXPECT_EQ(anyOpenEntry(), nullptr) << "no other entry is open";
        EXPECT_TRUE(enteredVolume().hasKeyboardFocus(false)) << "the knob keeps the focus its entry had";
        auto expected = mixBefore;
        expected.volumes[static_cast<std::size_t>(enteredTrack)] = -7.0f;
        expectMix(expected);

        input.reset();
        other.reset();
        window.reset();
        settle();
    }
}

TEST_F(FocusFollowFixture, TheEditorClosesCleanlyWithAValueEntryOpenedAsItsWindowCameBack)
{
    struct Case
    {
        const char* name;
        bool focusReportArrived;
        EditorWindow::CloseOrder closeOrder;
    };
    const Case cases[] = {
        {"before the focus report, taken off the screen first", false,
         EditorWindow::CloseOrder::offScreenFirst},
        {"before the focus report, closed while showing", false, EditorWindow::CloseOrder::whileShowing},
        {"after the focus report, taken off the screen first", true,
         EditorWindow::CloseOrder::offScreenFirst},
        {"after the focus report, closed while showing", true, EditorWindow::CloseOrder::whileShowing},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        open(trackCount);
        std::unique_ptr<OtherProgramWindow> other;
        ASSERT_NO_FATAL_FAILURE(focusPan(FocusBy::valueEntry));
        ASSERT_TRUE(wheelListUntil(-1.0f, [this] { return showsWhole(enteredTrack); }));
        settle();
        const auto mixBefore = readMix();
        ASSERT_NO_FATAL_FAILURE(loseFocus(WindowSwitch::otherProgram, other));
        ctrlClickAsTheServerDelivers(enteredVolume());
        ASSERT_TRUE(enteredVolume().isValueEntryOpen());
        type("-7");
        if (c.focusReportArrived)
            deliverQueuedReports(editor());

        input.reset();
        window->closeEditor(c.closeOrder);
        settle();
        EXPECT_TRUE(nothingFocused());
        expectMix(mixBefore); // what was typed into the open entry goes with the editor
        other.reset();
        settle();
        EXPECT_TRUE(nothingFocused());
        window.reset();
        settle();
    }
}

TEST_F(FocusFollowFixture, TheValueEntryOfEveryKindOfKnobOpenedAsTheWindowComesBackTakesTheKeys)
{
    // MOD 1 in the header held the focus when the window left; each knob is Ctrl + clicked before JUCE hears
    // that the window has the focus again.
    struct Case
    {
        const char* name;
        const char* knobId;
        const char* typed;
        bool matrixShown;
    };
    const Case cases[] = {
        {"header OUTPUT", "output", "-7", false},
        {"inspector", "inspector-pattern-length", "12", false},
        {"route amount", "mod-route-amount", "50", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        open(trackCount);
        std::unique_ptr<OtherProgramWindow> other;
        editor().selectTrack(0); // the inspector shows the track's knobs
        if (c.matrixShown)
        {
            ASSERT_TRUE(processor().addRoute(1, 0, ModulationDestination::VOLUME, 0.25f).has_value());
            editor().setMatrixShown(true);
        }
        settle();
        auto* knob = findById<RotarySlider>(editor(), c.knobId);
        auto* held = findById<RotarySlider>(editor(), "modulation-source-1");
        ASSERT_TRUE(knob != nullptr && knob->isShowing() && knob->isEnabled());
        ASSERT_NE(held, nullptr);
        held->grabKeyboardFocus();
        settle();
        const auto heldValue = held->getValue();
        const auto typedValue = knob->snapToRange(knob->getValueFromText(c.typed));
        ASSERT_NE(typedValue, knob->getValue());

        ASSERT_NO_FATAL_FAILURE(loseFocus(WindowSwitch::otherProgram, other));
        ctrlClickAsTheServerDelivers(*knob);
        ASSERT_TRUE(knob->isValueEntryOpen());
        deliverQueuedReports(editor());
        EXPECT_TRUE(knob->getValueEntry()->hasKeyboardFocus(false))
            << "the entry the user opened holds the focus";

        type(c.typed);
        input->key(juce::KeyPress(juce::KeyPress::returnKey));
        EXPECT_TRUE(
            runMessageLoopUntil([knob] { return !knob->isValueEntryOpen(); }, messageLoopEventTimeoutMs))
            << "Return closes the entry";
        settle();
        EXPECT_EQ(anyOpenEntry(), nullptr) << "no other entry is open";
        EXPECT_DOUBLE_EQ(knob->getValue(), typedValue);
        EXPECT_DOUBLE_EQ(held->getValue(), heldValue) << "MOD 1 heard no key";

        input.reset();
        other.reset();
        window.reset();
        settle();
    }
}
