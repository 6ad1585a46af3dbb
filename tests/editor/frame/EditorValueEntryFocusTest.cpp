// The value entry that a Ctrl + click opens keeps the keys once its window has the focus, whatever held the
// focus before, tried as a user meets it in a host: the editor inside the VST 3 client's component in the
// host's window, the user away in another window, and the click that comes back made by the display server.
#include "editor/frame/FocusFollowFixture.h"
#include "editor/harness/ChildEditorWindows.h"

#include <processor/childeditor/HostedEditorController.h>
#include <support/FixtureSynthLoad.h>
#include <support/ScopedHostingClock.h>
#include <support/ScopedQuarantineDirectory.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
// Where the user was while the editor's window was away.
enum class Away
{
    hostWindow,     // the host's own window (its arrangement or mixer)
    hostFrame,      // the host's window around the editor, as a click on its title bar focuses it
    childWindow,    // the editor window of track 1's child instrument, clicked into
    secondInstance, // the editor of a second instance of the plug-in, clicked into
};

// How the user comes back to the knob.
enum class Back
{
    clickBeforeFocusReport, // the Ctrl + click brings the window back: JUCE hears of the focus after the
                            // press
    clickAfterFocusReport,  // the window had the focus back, and JUCE had heard so, before the Ctrl + click
    doubleClickInOneBatch,  // a Ctrl + double-click, whose presses JUCE reads together, before the focus
                            // report
    lostReportThenClick, // the focus is taken back right after the first Ctrl + click asked for it, so JUCE
                         // never hears that the window had it; then a Ctrl + click on another knob
};

// The knob the user types into.
enum class Target
{
    volume31, // track 31's VOLUME
    pan31,    // track 31's PAN
    output,   // the header's OUTPUT
};

// Calls a function once, from the first press the process hears after it is made (after the pressed
// component heard it).
class FirstPressHook : public juce::MouseListener
{
public:
    explicit FirstPressHook(std::function<void()> onPress) : action(std::move(onPress))
    {
        juce::Desktop::getInstance().addGlobalMouseListener(this);
    }
    ~FirstPressHook() override { juce::Desktop::getInstance().removeGlobalMouseListener(this); }

    void mouseDown(const juce::MouseEvent&) override
    {
        if (auto once = std::exchange(action, nullptr))
            once();
    }

private:
    std::function<void()> action;
};

class ValueEntryFocusFixture : public FocusFollowFixture
{
protected:
    ~ValueEntryFocusFixture() override { closeAll(); }

    void closeAll()
    {
        secondInstance.reset();
        FocusFollowFixture::closeAll();
        clock.reset(); // after the editor: it closes its child windows on the test's clock
    }

    RotarySlider& knob(Target target)
    {
        if (target == Target::output)
        {
            auto* output = findById<RotarySlider>(editor(), "output");
            if (output == nullptr)
                throw std::runtime_error("No OUTPUT knob");
            return *output;
        }
        return child<RotarySlider>(enteredTrack, target == Target::volume31 ? "volume" : "pan");
    }

    // The mix the test expects once the text is typed into the target.
    MixReading withTyped(MixReading mix, Target target, const juce::String& text)
    {
        auto& typedInto = knob(target);
        const auto value = typedInto.snapToRange(typedInto.getValueFromText(text));
        if (target == Target::volume31)
            mix.volumes[static_cast<std::size_t>(enteredTrack)] = static_cast<float>(value);
        else if (target == Target::pan31)
            mix.pans[static_cast<std::size_t>(enteredTrack)] = juce::roundToInt(value);
        else
            mix.output = static_cast<float>(value);
        return mix;
    }

    juce::Point<int> onScreen(juce::Component& component) { return window->centreOnScreen(component); }

    // Fixture Synth on track 1, its editor window revealed on the test's clock, out of the editor's way.
    void openChildWindow()
    {
        ASSERT_TRUE(loadFixtureSynthOnTrack(processor(), 0));
        runMessageLoopUntilPostedMarkerRuns(); // what the load posted
        clock = std::make_unique<ScopedHostingClock>(juce::Time::getMillisecondCounterHiRes());
        childWindow = openRevealedChildWindow(*window, *clock, 0);
        ASSERT_NE(childWindow, nullptr);
        childWindow->setTopLeftPosition(1700, 300);
        settle();
    }

    // The user works in the other window: a window manager gives a window the focus as the user clicks into
    // it, before the window hears the click.
    void goAway(Away away)
    {
        switch (away)
        {
        case Away::hostWindow:
            hostWindow().takeFocusFrom(editor());
            break;
        case Away::hostFrame:
            window->hostFrame()->hostWindow().takeFocusFrom(editor());
            break;
        case Away::childWindow:
            hostWindow().giveFocusBack(*childWindow);
            server.click(childWindow->getScreenBounds().getCentre());
            deliverQueuedReports(*childWindow);
            break;
        case Away::secondInstance:
        {
            auto& other = *secondInstance;
            hostWindow().giveFocusBack(other.topLevel());
            server.click(other.centreOnScreen(*findById(other.editor(), "track-01-step-01")));
            deliverQueuedReports(other.topLevel());
            ASSERT_TRUE(runMessageLoopUntil([&other]
                                            { return other.processor().getEnabledSteps(0).contains(0); },
                                            messageLoopEventTimeoutMs))
                << "the click reached the second instance";
            break;
        }
        }
        ASSERT_TRUE(runMessageLoopUntil([this] { return !window->topLevel().hasKeyboardFocus(true); },
                                        messageLoopEventTimeoutMs))
            << "the editor's window is away";
        settle();
    }

    std::unique_ptr<EditorWindow> secondInstance;
    juce::Component::SafePointer<juce::Component> childWindow;
    ScopedQuarantineDirectory quarantine;
    std::unique_ptr<ScopedHostingClock> clock;
};
} // namespace

TEST_F(ValueEntryFocusFixture, TheEntryAPressOpensTakesTheKeysWhateverHeldTheFocusBefore)
{
    struct Case
    {
        const char* name;
        WindowForm form;
        FocusBy focusBy;
        Away away;
        Back back;
        Target target;
    };
    constexpr auto host = WindowForm::inHostFrame;
    constexpr auto own = WindowForm::ownWindow;
    const Case cases[] = {
        {"host window, PAN by value entry, click before the report", host, FocusBy::valueEntry,
         Away::hostWindow, Back::clickBeforeFocusReport, Target::volume31},
        {"host window, PAN by Tab, click before the report", host, FocusBy::tab, Away::hostWindow,
         Back::clickBeforeFocusReport, Target::volume31},
        {"host window, nothing of the list, click before the report", host, FocusBy::nothing,
         Away::hostWindow, Back::clickBeforeFocusReport, Target::volume31},
        {"host window, PAN by value entry, header OUTPUT clicked before the report", host,
         FocusBy::valueEntry, Away::hostWindow, Back::clickBeforeFocusReport, Target::output},
        {"host window, PAN by value entry, click after the report", host, FocusBy::valueEntry,
         Away::hostWindow, Back::clickAfterFocusReport, Target::volume31},
        {"host window, PAN by Tab, click after the report", host, FocusBy::tab, Away::hostWindow,
         Back::clickAfterFocusReport, Target::volume31},
        {"host's frame focused, PAN by value entry, click before the report", host, FocusBy::valueEntry,
         Away::hostFrame, Back::clickBeforeFocusReport, Target::volume31},
        {"child's editor window, PAN by value entry, click before the report", host, FocusBy::valueEntry,
         Away::childWindow, Back::clickBeforeFocusReport, Target::volume31},
        {"child's editor window, PAN by Tab, click before the report", host, FocusBy::tab, Away::childWindow,
         Back::clickBeforeFocusReport, Target::volume31},
        {"second instance, PAN by value entry, click before the report", host, FocusBy::valueEntry,
         Away::secondInstance, Back::clickBeforeFocusReport, Target::volume31},
        {"host window, PAN by value entry, Ctrl + double-click in one batch", host, FocusBy::valueEntry,
         Away::hostWindow, Back::doubleClickInOneBatch, Target::volume31},
        {"host window, PAN by value entry, lost report, then a Ctrl + click on PAN of track 31", host,
         FocusBy::valueEntry, Away::hostWindow, Back::lostReportThenClick, Target::pan31},
        {"own window, PAN by value entry, click before the report", own, FocusBy::valueEntry,
         Away::hostWindow, Back::clickBeforeFocusReport, Target::volume31},
        {"own window, nothing of the list, click before the report", own, FocusBy::nothing, Away::hostWindow,
         Back::clickBeforeFocusReport, Target::volume31},
        {"own window, child's editor window, click before the report", own, FocusBy::valueEntry,
         Away::childWindow, Back::clickBeforeFocusReport, Target::volume31},
        {"own window, PAN by value entry, Ctrl + double-click in one batch", own, FocusBy::valueEntry,
         Away::hostWindow, Back::doubleClickInOneBatch, Target::volume31},
        {"own window, PAN by value entry, lost report, then a Ctrl + click on PAN of track 31", own,
         FocusBy::valueEntry, Away::hostWindow, Back::lostReportThenClick, Target::pan31},
    };
    // Each case on its own: a failed assertion ends only its case.
    const auto tryCase = [this](const Case& c)
    {
        openAsAHostShowsIt(c.form);
        if (c.away == Away::secondInstance)
        {
            secondInstance = std::make_unique<EditorWindow>(
                ProjectSpec::withInstrumentTracks(1), WindowForm::inHostFrame, juce::Point<int>(0, 950));
            hostWindow().giveFocusBack(editor()); // the user goes on in the first
        }
        if (c.away == Away::childWindow)
        {
            ASSERT_NO_FATAL_FAILURE(openChildWindow());
            hostWindow().giveFocusBack(editor());
        }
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
        auto& target = knob(c.target);

        ASSERT_NO_FATAL_FAILURE(goAway(c.away));
        switch (c.back)
        {
        case Back::clickBeforeFocusReport:
            server.ctrlClick(onScreen(target));
            break;
        case Back::clickAfterFocusReport:
            hostWindow().giveFocusBack(editor());
            ASSERT_TRUE(runMessageLoopUntil(
                [focusedBefore] { return juce::Component::getCurrentlyFocusedComponent() == focusedBefore; },
                messageLoopEventTimeoutMs));
            server.ctrlClick(onScreen(target));
            break;
        case Back::doubleClickInOneBatch:
            server.ctrlClick(onScreen(target), 2);
            break;
        case Back::lostReportThenClick:
        {
            auto& first = knob(Target::volume31);
            {
                FirstPressHook takeTheFocusBack([this] { hostWindow().takeFocusNow(); });
                server.ctrlClick(onScreen(first));
                deliverQueuedReports(editor());
                server.releaseCtrl(); // told to the host's window, which has the focus
            }
            ASSERT_TRUE(first.isValueEntryOpen());
            ASSERT_FALSE(editor().getPeer()->isFocused()) << "the focus was taken back";
            server.ctrlClick(onScreen(target));
            break;
        }
        }
        deliverQueuedReports(editor());
        server.releaseCtrl();
        deliverQueuedReports(editor());
        ASSERT_TRUE(editor().getPeer()->isFocused());
        EXPECT_TRUE(target.isValueEntryOpen());
        EXPECT_EQ(openEntries(), 1) << "no other entry is open";
        EXPECT_TRUE(target.getValueEntry() != nullptr && target.getValueEntry()->hasKeyboardFocus(false))
            << "the entry the user opened holds the focus";

        server.type("-7");
        server.pressReturn();
        deliverQueuedReports(editor());
        EXPECT_TRUE(
            runMessageLoopUntil([&target] { return !target.isValueEntryOpen(); }, messageLoopEventTimeoutMs))
            << "Return closes the entry";
        settle();
        EXPECT_EQ(openEntries(), 0) << "no entry stays open";
        EXPECT_TRUE(target.hasKeyboardFocus(false)) << "the knob keeps the focus its entry had";
        expectMix(withTyped(mixBefore, c.target, "-7"));
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        tryCase(c);
        closeAll();
    }
}

TEST_F(ValueEntryFocusFixture, TheEditorClosesCleanlyWithAValueEntryOpenedAsItsWindowCameBack)
{
    struct Case
    {
        const char* name;
        const char* typed;
        EditorWindow::CloseOrder closeOrder;
    };
    const Case cases[] = {
        {"nothing typed, taken off the screen first", "", EditorWindow::CloseOrder::offScreenFirst},
        {"nothing typed, closed while showing", "", EditorWindow::CloseOrder::whileShowing},
        {"a value typed, taken off the screen first", "-7", EditorWindow::CloseOrder::offScreenFirst},
        {"a value typed, closed while showing", "-7", EditorWindow::CloseOrder::whileShowing},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        openAsAHostShowsIt();
        ASSERT_NO_FATAL_FAILURE(focusPan(FocusBy::valueEntry));
        ASSERT_TRUE(wheelListUntil(-1.0f, [this] { return showsWhole(enteredTrack); }));
        settle();
        const auto mixBefore = readMix();
        ASSERT_NO_FATAL_FAILURE(goAway(Away::hostWindow));
        server.ctrlClick(onScreen(enteredVolume()));
        deliverQueuedReports(editor());
        server.releaseCtrl();
        server.type(c.typed);
        deliverQueuedReports(editor());
        ASSERT_TRUE(enteredVolume().isValueEntryOpen());
        EXPECT_EQ(enteredVolume().getValueEntry()->getText(),
                  juce::String(c.typed).isEmpty() ? "0.0 dB" : c.typed);

        input.reset();
        window->closeEditor(c.closeOrder);
        settle();
        EXPECT_TRUE(nothingFocused());
        expectMix(mixBefore); // what was typed into the open entry goes with the editor
        other.reset();
        settle();
        EXPECT_TRUE(nothingFocused());
        closeAll();
    }
}

TEST_F(ValueEntryFocusFixture, TheValueEntryOfEveryKindOfKnobOpenedAsTheWindowComesBackTakesTheKeys)
{
    // MOD 1 in the header held the focus when the window left; each knob is Ctrl + clicked as the window
    // comes back.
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
        openAsAHostShowsIt();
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

        ASSERT_NO_FATAL_FAILURE(goAway(Away::hostWindow));
        server.ctrlClick(onScreen(*knob));
        deliverQueuedReports(editor());
        server.releaseCtrl();
        deliverQueuedReports(editor());
        ASSERT_TRUE(knob->isValueEntryOpen());
        EXPECT_TRUE(knob->getValueEntry()->hasKeyboardFocus(false))
            << "the entry the user opened holds the focus";

        server.type(c.typed);
        server.pressReturn();
        deliverQueuedReports(editor());
        EXPECT_TRUE(
            runMessageLoopUntil([knob] { return !knob->isValueEntryOpen(); }, messageLoopEventTimeoutMs))
            << "Return closes the entry";
        settle();
        EXPECT_EQ(openEntries(), 0) << "no entry stays open";
        EXPECT_DOUBLE_EQ(knob->getValue(), typedValue);
        EXPECT_DOUBLE_EQ(held->getValue(), heldValue) << "MOD 1 heard no key";

        closeAll();
    }
}
