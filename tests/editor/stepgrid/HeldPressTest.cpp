// A press that a window manager holds for click-to-focus, as one that holds every click does, made with the
// pointer moved onto the control in the same instant, as a pen, a touch screen, a remote desktop or a script
// makes it. The editor is shown as a host shows it, and its controls read the mouse buttons as the product
// does, from the display server.
#include "editor/frame/TrackRowsEditorFixture.h"
#include "editor/harness/ChildEditorWindows.h"
#include "editor/harness/HostFrame.h"
#include "editor/harness/PressHoldingWindowManager.h"
#include "editor/harness/ScopedRealtimeButtons.h"
#include "editor/harness/ServerInput.h"

#include <hosting/seams/RealtimeModifiers.h>
#include <support/FixtureSynthLoad.h>
#include <support/ScopedHostingClock.h>
#include <support/ScopedQuarantineDirectory.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
enum class Control
{
    step, // a different step at each press, alternating between the two rows
    mute, // the two rows' mute buttons in turn
};

enum class Manager
{
    holdsPresses, // the manager holds each press 20 ms
    none,
};

enum class Move
{
    withThePress,        // the pointer arrives and presses at once
    heardBeforeThePress, // JUCE has had the move before the press comes
};

enum class ChildWindow
{
    closed,
    open, // track 1's child's editor window, whose pointer poll reads the buttons 120 times a second
};

constexpr int rowCount = 2;
constexpr int pressCount = 50;
} // namespace

class HeldPressFixture : public TrackRowsEditorFixture
{
protected:
    struct Target
    {
        std::string name;
        juce::Component* control = nullptr;
        std::function<bool()> state;
    };

    Target target(Control control, int press)
    {
        const int track = press % rowCount;
        if (control == Control::mute)
            return {"mute " + std::to_string(track + 1), &child(track, "mute"),
                    [this, track] { return processor().isTrackMuted(track); }};
        const int step = press / rowCount;
        const auto suffix = "step-" + juce::String(step + 1).paddedLeft('0', 2);
        return {"track " + std::to_string(track + 1) + " " + suffix.toStdString(), &child(track, suffix),
                [this, track, step] { return processor().getEnabledSteps(track).contains(step); }};
    }

    // Fixture Synth on track 1, its editor window revealed on the test's clock, out of the editor's way.
    void openChildWindow()
    {
        ASSERT_TRUE(loadFixtureSynthOnTrack(processor(), 0));
        runMessageLoopUntilPostedMarkerRuns(); // what the load posted
        ScopedHostingClock clock(juce::Time::getMillisecondCounterHiRes());
        auto* childWindow = openRevealedChildWindow(*window, clock, 0);
        ASSERT_NE(childWindow, nullptr);
        childWindow->setTopLeftPosition(1700, 300);
        settle();
    }

    ScopedQuarantineDirectory quarantine;
};

TEST_F(HeldPressFixture, EachPressGivesOneActionWhateverHoldsThePress)
{
    struct Case
    {
        const char* name;
        Control control;
        Manager manager;
        Move move;
        ChildWindow childWindow = ChildWindow::closed;
    };
    const Case cases[] = {
        {"steps, presses held, moved with the press", Control::step, Manager::holdsPresses,
         Move::withThePress},
        {"steps, presses held, moved with the press, a child's editor window open", Control::step,
         Manager::holdsPresses, Move::withThePress, ChildWindow::open},
        {"steps, presses held, the move heard first", Control::step, Manager::holdsPresses,
         Move::heardBeforeThePress},
        {"steps, no window manager", Control::step, Manager::none, Move::withThePress},
        {"mute buttons, presses held, moved with the press", Control::mute, Manager::holdsPresses,
         Move::withThePress},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        open(rowCount, WindowForm::inHostFrame);
        if (c.childWindow == ChildWindow::open)
            ASSERT_NO_FATAL_FAILURE(openChildWindow());
        {
            const ScopedServerRealtimeReads productReads;
            std::unique_ptr<PressHoldingWindowManager> manager;
            if (c.manager == Manager::holdsPresses)
                manager = std::make_unique<PressHoldingWindowManager>(
                    window->hostFrame()->hostWindow().nativeHandle());
            ServerInput server;
            auto& topLevel = window->topLevel();

            std::vector<std::string> notOnce;
            for (int press = 0; press < pressCount; ++press)
            {
                const auto t = target(c.control, press);
                const bool before = t.state();
                const auto at = window->centreOnScreen(*t.control);
                if (c.move == Move::heardBeforeThePress)
                {
                    server.moveTo(at);
                    deliverQueuedReports(topLevel);
                }
                server.click(at);
                ASSERT_TRUE(server.waitUntilNoButtonHeld());
                deliverQueuedReports(topLevel);
                if (t.state() == before)
                    notOnce.push_back(t.name);
            }
            EXPECT_TRUE(notOnce.empty()) << notOnce.size() << " of " << pressCount
                                         << " presses changed nothing (two actions), the first on "
                                         << (notOnce.empty() ? std::string() : notOnce.front());
        }
        window.reset();
        settle();
    }
}

// The product's read of the buttons tells what the server holds at this moment, with the keys as JUCE's
// events left them, and leaves JUCE's own mouse state to its events.
TEST_F(HeldPressFixture, TheRealtimeReadIsTheServersButtonsNowAndChangesNothingOfJuces)
{
    open(1, WindowForm::inHostFrame);
    const ScopedServerRealtimeReads productReads;
    ServerInput server;
    auto& topLevel = window->topLevel();
    server.moveTo(window->centreOnScreen(child(0, "step-01")));
    deliverQueuedReports(topLevel);
    ASSERT_FALSE(RealtimeModifiers::get().isAnyMouseButtonDown());

    const auto keys = juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
    juce::ModifierKeys::currentModifiers = keys;
    server.pressButton();
    EXPECT_EQ(RealtimeModifiers::get().getRawFlags(),
              keys.getRawFlags() | juce::ModifierKeys::leftButtonModifier)
        << "held at the server before JUCE has the press";
    EXPECT_EQ(juce::ModifierKeys::currentModifiers, keys) << "JUCE's state is what its events made it";
    juce::ModifierKeys::currentModifiers = {};

    deliverQueuedReports(topLevel);
    ASSERT_TRUE(juce::ModifierKeys::currentModifiers.isLeftButtonDown()) << "JUCE has had the press";
    server.releaseButton();
    EXPECT_FALSE(RealtimeModifiers::get().isAnyMouseButtonDown()) << "released at the server";
    EXPECT_TRUE(juce::ModifierKeys::currentModifiers.isLeftButtonDown()) << "before JUCE has the release";

    deliverQueuedReports(topLevel);
    EXPECT_FALSE(juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown());
    EXPECT_TRUE(processor().getEnabledSteps(0).contains(0)) << "the press and its release were one click";
}
