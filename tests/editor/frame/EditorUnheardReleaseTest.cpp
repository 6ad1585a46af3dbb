// A press whose release the editor never hears: the window goes away during the press (the host hides it, a
// window manager minimises it or moves it to another desktop, the host closes the editor), the release is
// made meanwhile, and the window comes back. The editor is shown as a host shows it, its controls read the
// mouse buttons as the product does, and the input comes through the display server.
#include "editor/frame/TrackRowsEditorFixture.h"
#include "editor/harness/HostFrame.h"
#include "editor/harness/PressHoldingWindowManager.h"
#include "editor/harness/ScopedRealtimeButtons.h"
#include "editor/harness/ServerInput.h"
#include "editor/harness/ThreadedStroke.h"

#include <editor/menus/MenuPanel.h>
#include <hosting/seams/UnheardRelease.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
enum class UnheardPress
{
    stepHeld,  // a step pressed and held still
    paintDrag, // a press on a step dragged on over two more, painting them
    knobDrag,  // track 1's VOLUME dragged up
};

enum class UnheardCut
{
    windowHidden, // the host's window unmapped during the press and mapped again after the release
    editorClosed, // the editor closed during the press and opened again after the release
};

enum class UnheardAfter
{
    sameEditor,
    secondInstance, // the moves and the click in another instance's editor
};

enum class UnheardManager
{
    none,
    holdsPresses, // each press held 20 ms on the host's window
};

constexpr int unheardRowCount = 2;

// What the display server reports to the window watch together with a click's press.
enum class ReportAtPress
{
    pointerEnters, // the pointer comes into the window with the press (touch, pen, a remote desktop)
    coverUnmapped, // a window over part of the editor goes away at the press, as a help card closes
    hostRaised,    // the host's window, partly covered, raised by the click (a window manager's raise)
    none,
};

// What JUCE's loop has to do besides, from the press on.
enum class QueuedAtPress
{
    nothing,
    slowMessage, // a message of 20 ms posted by each press, as a slow paint or a busy host loop makes
};

// Posts a message of 20 ms at every press anywhere in the process, for one scope.
class SlowMessageAtEachPress : private juce::MouseListener
{
public:
    SlowMessageAtEachPress() { juce::Desktop::getInstance().addGlobalMouseListener(this); }
    ~SlowMessageAtEachPress() override { juce::Desktop::getInstance().removeGlobalMouseListener(this); }

private:
    void mouseDown(const juce::MouseEvent&) override
    {
        // The loop's own work, not a wait of the test.
        juce::MessageManager::callAsync([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    }
};

// Work of JUCE's loop in the turn in which it next serves its descriptors, after the callbacks JUCE and the
// product registered: JUCE's loop serves the readable ones in the order of their numbers, and this one is
// numbered above all of theirs. A busy host or a large repaint holds a turn so.
class WorkInTheNextTurn
{
public:
    explicit WorkInTheNextTurn(std::function<void()> turnWork) : work(std::move(turnWork))
    {
        int ends[2] = {-1, -1};
        if (pipe(ends) != 0)
            throw std::runtime_error("No pipe for the loop's work");
        readEnd = fcntl(ends[0], F_DUPFD_CLOEXEC, 900);
        close(ends[0]);
        writeEnd = ends[1];
        if (readEnd < 0)
            throw std::runtime_error("No descriptor above JUCE's for the loop's work");
        juce::LinuxEventLoop::registerFdCallback(readEnd,
                                                 [this](int fd)
                                                 {
                                                     char byte = 0;
                                                     if (read(fd, &byte, 1) == 1 && !done)
                                                     {
                                                         work();
                                                         done = true;
                                                     }
                                                 });
    }
    ~WorkInTheNextTurn()
    {
        juce::LinuxEventLoop::unregisterFdCallback(readEnd);
        close(readEnd);
        close(writeEnd);
    }

    WorkInTheNextTurn(const WorkInTheNextTurn&) = delete;
    WorkInTheNextTurn& operator=(const WorkInTheNextTurn&) = delete;

    // Readable from now on, without turning the loop.
    void arm()
    {
        const char byte = 1;
        if (write(writeEnd, &byte, 1) != 1)
            throw std::runtime_error("The loop's work was not armed");
    }
    bool hasRun() const { return done; }

private:
    std::function<void()> work;
    int readEnd = -1;
    int writeEnd = -1;
    bool done = false;
};

juce::String stepSuffix(int step)
{
    return "step-" + juce::String(step + 1).paddedLeft('0', 2);
}

bool juceHoldsAButton()
{
    return juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() ||
           juce::Desktop::getInstance().getMainMouseSource().isDragging();
}

// What the moves and the click could change: every step of both rows and the rows' volumes.
struct UnheardState
{
    std::vector<std::vector<bool>> steps;
    std::vector<float> volumes;
    bool operator==(const UnheardState& other) const
    {
        return steps == other.steps && volumes == other.volumes;
    }
};
} // namespace

class UnheardReleaseFixture : public TrackRowsEditorFixture
{
protected:
    static constexpr int shownSteps = 16;

    UnheardState stateOf(EditorWindow& instance)
    {
        UnheardState state;
        for (int track = 0; track < unheardRowCount; ++track)
        {
            std::vector<bool> steps;
            for (int step = 0; step < shownSteps; ++step)
                steps.push_back(instance.processor().getEnabledSteps(track).contains(step));
            state.steps.push_back(steps);
            state.volumes.push_back(instance.processor().getTrackVolumeDecibels(track));
        }
        return state;
    }

    static juce::Component& control(EditorWindow& instance, int track, const juce::String& suffix)
    {
        auto* found = findById<juce::Component>(instance.editor(), editortest::trackId(track, suffix));
        if (found == nullptr)
            throw std::runtime_error(("No child " + editortest::trackId(track, suffix)).toStdString());
        return *found;
    }

    // Moves the pointer through the display server and lets JUCE dispatch what the server sent it.
    static void moveTo(ServerInput& server, EditorWindow& instance, juce::Point<int> onScreen)
    {
        server.moveTo(onScreen);
        deliverQueuedReports(instance.topLevel());
    }

    // Lets JUCE dispatch a stroke made on a thread of its own, and what it posted, up to the end of JUCE's
    // press.
    static bool finish(ThreadedStroke& stroke, ServerInput& server, EditorWindow& instance)
    {
        if (!stroke.waitUntilReleased() || !server.waitUntilNoButtonHeld())
            return false;
        deliverQueuedReports(instance.topLevel());
        runMessageLoopUntilPostedMarkerRuns();
        return runMessageLoopUntil([] { return !juceHoldsAButton(); }, messageLoopEventTimeoutMs);
    }

    // A point of the screen well away from the editor's window.
    juce::Point<int> awayFromTheWindow()
    {
        return windowOnScreen(window->topLevel()) + window->topLevel().getLocalBounds().getBottomRight() +
               juce::Point<int>(200, 200);
    }

    std::unique_ptr<EditorWindow> second;
};

TEST_F(UnheardReleaseFixture, APressWhoseReleaseWentUnheardEndsWithoutActingAndLaterInputActsOnce)
{
    struct Case
    {
        const char* name;
        UnheardPress press;
        UnheardCut cut;
        UnheardAfter after = UnheardAfter::sameEditor;
        UnheardManager manager = UnheardManager::none;
    };
    const Case cases[] = {
        {"a step held, the window hidden", UnheardPress::stepHeld, UnheardCut::windowHidden},
        {"a step held, the window hidden, presses held by a window manager", UnheardPress::stepHeld,
         UnheardCut::windowHidden, UnheardAfter::sameEditor, UnheardManager::holdsPresses},
        {"a paint drag, the window hidden", UnheardPress::paintDrag, UnheardCut::windowHidden},
        {"a paint drag, the window hidden, presses held by a window manager", UnheardPress::paintDrag,
         UnheardCut::windowHidden, UnheardAfter::sameEditor, UnheardManager::holdsPresses},
        {"a step held, the editor closed", UnheardPress::stepHeld, UnheardCut::editorClosed},
        {"a paint drag, the editor closed", UnheardPress::paintDrag, UnheardCut::editorClosed},
        {"a step held, the window hidden, then a second instance", UnheardPress::stepHeld,
         UnheardCut::windowHidden, UnheardAfter::secondInstance},
        {"a paint drag, the window hidden, then a second instance", UnheardPress::paintDrag,
         UnheardCut::windowHidden, UnheardAfter::secondInstance},
        {"VOLUME dragged, the window hidden", UnheardPress::knobDrag, UnheardCut::windowHidden},
        {"VOLUME dragged, the window hidden, presses held by a window manager", UnheardPress::knobDrag,
         UnheardCut::windowHidden, UnheardAfter::sameEditor, UnheardManager::holdsPresses},
        {"VOLUME dragged, the editor closed", UnheardPress::knobDrag, UnheardCut::editorClosed},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        open(unheardRowCount, WindowForm::inHostFrame);
        if (c.after == UnheardAfter::secondInstance)
        {
            second = std::make_unique<EditorWindow>(ProjectSpec::withInstrumentTracks(unheardRowCount),
                                                    WindowForm::inHostFrame, juce::Point<int>(0, 800));
            settle();
        }
        {
            const ScopedServerRealtimeReads productReads;
            std::unique_ptr<PressHoldingWindowManager> manager;
            if (c.manager == UnheardManager::holdsPresses)
                manager = std::make_unique<PressHoldingWindowManager>(
                    window->hostFrame()->hostWindow().nativeHandle());
            ServerInput server;
            auto& pressed = *window;
            const auto atStart = stateOf(pressed);
            const auto entriesAtStart = entryCount();

            // The press, and what it does while it is heard.
            const auto pressAt = window->centreOnScreen(control(
                pressed, 0, c.press == UnheardPress::knobDrag ? juce::String("volume") : stepSuffix(0)));
            moveTo(server, pressed, pressAt);
            server.pressButton();
            ASSERT_TRUE(runMessageLoopUntil([] { return juceHoldsAButton(); }, messageLoopEventTimeoutMs));
            deliverQueuedReports(pressed.topLevel());
            if (c.press == UnheardPress::paintDrag)
            {
                for (int step = 1; step <= 2; ++step)
                    moveTo(server, pressed, window->centreOnScreen(control(pressed, 0, stepSuffix(step))));
                ASSERT_TRUE(processor().getEnabledSteps(0).contains(2)) << "the drag painted";
            }
            if (c.press == UnheardPress::knobDrag)
            {
                for (int pixels = 10; pixels <= 40; pixels += 10)
                    moveTo(server, pressed, pressAt.translated(0, -pixels));
                ASSERT_NE(processor().getTrackVolumeDecibels(0), atStart.volumes[0])
                    << "the drag moved VOLUME";
            }
            const auto beforeTheCut = stateOf(pressed);

            // The window goes during the press, the release reaches no window of the editor's, and the
            // window comes back.
            if (c.cut == UnheardCut::windowHidden)
                window->hostFrame()->hostWindow().hide();
            else
                window->closeEditor();
            server.releaseButton();
            ASSERT_TRUE(server.waitUntilNoButtonHeld());
            if (c.cut == UnheardCut::windowHidden)
                window->hostFrame()->hostWindow().show();
            else
                window->openEditor();
            deliverQueuedReports(window->topLevel());
            runMessageLoopUntil([] { return !juceHoldsAButton(); }, messageLoopEventTimeoutMs);

            const auto afterTheReturn = stateOf(pressed);
            EXPECT_EQ(afterTheReturn.steps[0][0], beforeTheCut.steps[0][0])
                << "the pressed step did not toggle";
            EXPECT_EQ(afterTheReturn.volumes, beforeTheCut.volumes) << "a knob drag ended where it was";
            if (c.press == UnheardPress::paintDrag)
            {
                EXPECT_TRUE(afterTheReturn.steps[0][0] && afterTheReturn.steps[0][1] &&
                            afterTheReturn.steps[0][2])
                    << "what the drag painted stays";
            }
            EXPECT_EQ(entryCount(), entriesAtStart + (c.press == UnheardPress::stepHeld ? 0u : 1u))
                << "a drag is one history step, as a finished drag, and a held step none";

            // Moves with no button down across the first row's steps, then one click on a step of the other
            // row.
            auto& later = c.after == UnheardAfter::secondInstance ? *second : pressed;
            const auto laterAtStart = stateOf(later);
            for (int step = 3; step < 12; ++step)
                moveTo(server, later, later.centreOnScreen(control(later, 0, stepSuffix(step))));
            EXPECT_TRUE(stateOf(pressed) == afterTheReturn)
                << "moves changed the pressed editor's steps or volumes";
            EXPECT_TRUE(stateOf(later) == laterAtStart) << "moves changed steps or volumes";

            const bool clickedBefore = later.processor().getEnabledSteps(1).contains(4);
            server.click(later.centreOnScreen(control(later, 1, stepSuffix(4))));
            ASSERT_TRUE(server.waitUntilNoButtonHeld());
            deliverQueuedReports(later.topLevel());
            EXPECT_NE(later.processor().getEnabledSteps(1).contains(4), clickedBefore)
                << "the click toggled its step once";
            auto expected = laterAtStart;
            expected.steps[1][4] = !clickedBefore;
            EXPECT_TRUE(stateOf(later) == expected) << "the click changed nothing else";
            if (&later != &pressed)
                EXPECT_TRUE(stateOf(pressed) == afterTheReturn) << "the click changed the first instance";
            EXPECT_FALSE(juceHoldsAButton()) << "JUCE holds no button at the end";
        }
        second.reset();
        window.reset();
        settle();
    }
}

// A quick click whose press comes together with a report that the window came back (the pointer entering, a
// window over it going away, the host's window raised) is an ordinary click: its release, already made at
// the server but not yet read from JUCE's own connection when the window's report is acted on, still ends it.
TEST_F(UnheardReleaseFixture, AQuickClickWithAReportOfTheWindowAtItsPressTogglesItsStepOnce)
{
    constexpr int clicksPerCell = 10;
    const ReportAtPress reports[] = {ReportAtPress::pointerEnters, ReportAtPress::coverUnmapped,
                                     ReportAtPress::hostRaised, ReportAtPress::none};
    const char* reportNames[] = {"the pointer entering", "a cover unmapped", "the host's window raised",
                                 "no report"};
    const int holdsMs[] = {2, 5, 12};

    open(unheardRowCount, WindowForm::inHostFrame);
    const ScopedServerRealtimeReads productReads;
    ServerInput server;
    auto& topLevel = window->topLevel();
    // Over the editor's top left corner, clear of every step.
    const auto editorOrigin = windowOnScreen(topLevel);
    OtherProgramWindow cover({editorOrigin.x, editorOrigin.y, 40, 30});
    for (int track = 0; track < unheardRowCount; ++track)
        for (int step = 0; step < shownSteps; ++step)
        {
            const auto& button = control(*window, track, stepSuffix(step));
            ASSERT_FALSE(cover.getBounds().intersects(button.getScreenBounds())) << "the cover hides no step";
        }

    std::vector<std::string> failed;
    int cell = 0;
    for (int r = 0; r < 4; ++r)
        for (const int holdMs : holdsMs)
            for (const auto queued : {QueuedAtPress::nothing, QueuedAtPress::slowMessage})
            {
                const auto report = reports[r];
                const auto name = std::string(reportNames[r]) + ", released after " + std::to_string(holdMs) +
                                  " ms, " +
                                  (queued == QueuedAtPress::nothing ? "nothing queued" : "a slow message");
                std::unique_ptr<SlowMessageAtEachPress> slow;
                if (queued == QueuedAtPress::slowMessage)
                    slow = std::make_unique<SlowMessageAtEachPress>();
                const int track = cell++ % unheardRowCount;
                int lost = 0;
                for (int click = 0; click < clicksPerCell; ++click)
                {
                    const int step = click % shownSteps;
                    const auto at = window->centreOnScreen(control(*window, track, stepSuffix(step)));
                    const bool before = processor().getEnabledSteps(track).contains(step);

                    ThreadedStroke::Plan plan;
                    plan.points = {at};
                    plan.holdMs = holdMs;
                    switch (report)
                    {
                    case ReportAtPress::pointerEnters:
                        moveTo(server, *window, awayFromTheWindow());
                        break;
                    case ReportAtPress::coverUnmapped:
                        cover.show();
                        cover.raise();
                        plan.unmappedAtThePress = cover.nativeHandle();
                        break;
                    case ReportAtPress::hostRaised:
                        cover.show();
                        cover.raise();
                        plan.raisedAtThePress = window->hostFrame()->hostWindow().nativeHandle();
                        break;
                    case ReportAtPress::none:
                        break;
                    }
                    if (report != ReportAtPress::pointerEnters)
                        moveTo(server, *window, at);
                    {
                        ThreadedStroke stroke(plan);
                        ASSERT_TRUE(finish(stroke, server, *window)) << name;
                    }
                    if (processor().getEnabledSteps(track).contains(step) == before)
                        ++lost;
                }
                if (lost > 0)
                    failed.push_back(name + ": " + std::to_string(lost) + " of " +
                                     std::to_string(clicksPerCell) + " clicks left the step as it was");
            }
    std::string all;
    for (const auto& f : failed)
        all += "\n  " + f;
    EXPECT_TRUE(failed.empty()) << failed.size() << " cells lost clicks:" << all;
}

// A paint stroke that comes into the window with its press and crosses five steps 2 ms apart paints every
// one of them.
TEST_F(UnheardReleaseFixture, AFastPaintStrokeEnteringWithThePressPaintsEveryStepItCrosses)
{
    constexpr int strokesPerCell = 10;
    constexpr int stepsPerStroke = 5;
    open(unheardRowCount, WindowForm::inHostFrame);
    const ScopedServerRealtimeReads productReads;
    ServerInput server;

    std::vector<std::string> failed;
    for (const auto queued : {QueuedAtPress::nothing, QueuedAtPress::slowMessage})
    {
        const std::string name = queued == QueuedAtPress::nothing ? "nothing queued" : "a slow message";
        std::unique_ptr<SlowMessageAtEachPress> slow;
        if (queued == QueuedAtPress::slowMessage)
            slow = std::make_unique<SlowMessageAtEachPress>();
        int partial = 0;
        for (int stroke = 0; stroke < strokesPerCell; ++stroke)
        {
            // Across fresh steps each time, as far as the rows go; a stroke over painted steps clears them.
            const int track = stroke % unheardRowCount;
            const int first = (stroke / unheardRowCount) % 3 * stepsPerStroke;
            ThreadedStroke::Plan plan;
            std::vector<bool> before;
            for (int step = first; step < first + stepsPerStroke; ++step)
            {
                plan.points.push_back(window->centreOnScreen(control(*window, track, stepSuffix(step))));
                before.push_back(processor().getEnabledSteps(track).contains(step));
            }
            plan.moveIntervalMs = 2;
            plan.holdMs = 2;
            moveTo(server, *window, awayFromTheWindow());
            {
                ThreadedStroke made(plan);
                ASSERT_TRUE(finish(made, server, *window)) << name;
            }
            bool everyStep = true;
            for (int i = 0; i < stepsPerStroke; ++i)
                everyStep = everyStep && processor().getEnabledSteps(track).contains(first + i) !=
                                             before[static_cast<std::size_t>(i)];
            if (!everyStep)
                ++partial;
        }
        if (partial > 0)
            failed.push_back(name + ": " + std::to_string(partial) + " of " + std::to_string(strokesPerCell) +
                             " strokes left steps unpainted");
    }
    std::string all;
    for (const auto& f : failed)
        all += "\n  " + f;
    EXPECT_TRUE(failed.empty()) << all;
}

// A press whose release went unheard, and a new click on a step of the other row whose press reaches the
// server after the window's return but before the posted check of the lost press has run: the check meets
// the click's press waiting on JUCE's connection, with the click's release behind it (a whole click, press
// and release 5 ms apart) or still to come while the server holds the button (a click held over the check).
// The lost press ends without acting, and the click acts once, as a click of its own, with whichever button.
TEST_F(UnheardReleaseFixture, AClickQueuedAtTheCheckOfALostPressActsOnceAsItsOwnClick)
{
    enum class CheckOrder
    {
        checkFirst, // a host's loop that serves the posted check before JUCE's connection
        busyTurn,   // JUCE's own loop, 30 ms of other work in the turn of the return, the click 8 ms after it
    };
    enum class ClickRelease
    {
        beforeTheCheck, // a whole click
        afterTheCheck,  // held until the check has run, however long that takes
    };
    struct Timing
    {
        CheckOrder order;
        ClickRelease release;
    };
    const Timing timings[] = {{CheckOrder::checkFirst, ClickRelease::beforeTheCheck},
                              {CheckOrder::busyTurn, ClickRelease::beforeTheCheck},
                              {CheckOrder::checkFirst, ClickRelease::afterTheCheck},
                              {CheckOrder::busyTurn, ClickRelease::afterTheCheck}};
    struct Button
    {
        const char* name;
        unsigned int server; // the server's button
    };
    const Button buttons[] = {{"left", 1}, {"right", 3}, {"middle", 2}};
    constexpr int roundsPerCell = 4;
    constexpr int clickedRow = 1;

    std::vector<std::string> failed;
    int cells = 0;
    for (const auto press : {UnheardPress::knobDrag, UnheardPress::stepHeld})
        for (const auto& timing : timings)
            for (const auto& button : buttons)
            {
                ++cells;
                const auto order = timing.order;
                const auto cell =
                    std::string(press == UnheardPress::knobDrag ? "VOLUME dragged" : "a step held") + ", " +
                    button.name +
                    (timing.release == ClickRelease::beforeTheCheck ? " click, " : " click held, ") +
                    (order == CheckOrder::checkFirst ? "the check first" : "a busy turn");
                SCOPED_TRACE(cell);
                open(unheardRowCount, WindowForm::inHostFrame);
                const ScopedServerRealtimeReads productReads;
                ServerInput server;
                auto& host = window->hostFrame()->hostWindow();
                int wrong = 0;
                std::string firstWrong;
                for (int round = 0; round < roundsPerCell; ++round)
                {
                    // The lost press: VOLUME dragged, or a step held.
                    const auto pressAt = window->centreOnScreen(
                        control(*window, 0,
                                press == UnheardPress::knobDrag ? juce::String("volume") : stepSuffix(0)));
                    moveTo(server, *window, pressAt);
                    const auto atPress = stateOf(*window);
                    server.pressButton();
                    ASSERT_TRUE(
                        runMessageLoopUntil([] { return juceHoldsAButton(); }, messageLoopEventTimeoutMs));
                    deliverQueuedReports(window->topLevel());
                    if (press == UnheardPress::knobDrag)
                    {
                        // Towards the middle of its range, wherever an earlier round left it.
                        const int direction = atPress.volumes[0] > 0.0f ? 1 : -1;
                        for (int pixels = 10; pixels <= 40; pixels += 10)
                            moveTo(server, *window, pressAt.translated(0, direction * pixels));
                        ASSERT_NE(processor().getTrackVolumeDecibels(0), atPress.volumes[0])
                            << "the drag moved VOLUME";
                    }
                    const auto beforeTheCut = stateOf(*window);
                    host.hide();
                    server.releaseButton();
                    ASSERT_TRUE(server.waitUntilNoButtonHeld());

                    // The window's return, and the click made before the check has run.
                    const int step = 4 + round;
                    ThreadedStroke::Plan plan;
                    plan.points = {window->centreOnScreen(control(*window, clickedRow, stepSuffix(step)))};
                    plan.button = button.server;
                    plan.holdMs = 5;
                    plan.heldUntilLetGo = timing.release == ClickRelease::afterTheCheck;
                    // Made whole, or up to its press.
                    std::unique_ptr<ThreadedStroke> click;
                    bool pressMade = true;
                    const auto makeClick = [&plan, &click, &pressMade]
                    {
                        click = std::make_unique<ThreadedStroke>(plan);
                        if (plan.heldUntilLetGo)
                            pressMade = click->waitUntilPressed();
                        else
                            click.reset();
                    };
                    if (order == CheckOrder::checkFirst)
                    {
                        host.show();
                        makeClick();
                        ASSERT_TRUE(pressMade);
                        // The host serves the message the window's report posted; JUCE's connection waits.
                        UnheardRelease::endIfOnlyJuceHoldsIt();
                    }
                    else
                    {
                        plan.pauseBeforeMs = 8;
                        // At least 30 ms, and until the hand has made the click (or its press), however slow
                        // it is under load.
                        WorkInTheNextTurn busyTurn(
                            [&makeClick]
                            {
                                const auto end =
                                    std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
                                makeClick();
                                std::this_thread::sleep_until(end);
                            });
                        busyTurn.arm();
                        // Returns without turning the loop (no window manager maps it), once the server has
                        // written the return's reports to JUCE's connection and the watch's: the next turn
                        // serves them, the watch posting its check, and then the work.
                        host.show();
                        ASSERT_TRUE(runMessageLoopUntil([&busyTurn] { return busyTurn.hasRun(); },
                                                        messageLoopEventTimeoutMs));
                        ASSERT_TRUE(pressMade);
                        // The check the return posted runs ahead of a message posted now.
                        if (click != nullptr)
                            ASSERT_TRUE(runMessageLoopUntilPostedMarkerRuns());
                    }
                    if (click != nullptr)
                    {
                        click->letGo();
                        ASSERT_TRUE(click->waitUntilReleased());
                        click.reset();
                    }
                    ASSERT_TRUE(server.waitUntilNoButtonHeld());
                    deliverQueuedReports(window->topLevel());
                    runMessageLoopUntilPostedMarkerRuns();

                    std::string what;
                    auto expected = beforeTheCut;
                    if (button.server == 1)
                        expected.steps[clickedRow][step] = !expected.steps[clickedRow][step];
                    const auto afterTheClick = stateOf(*window);
                    if (afterTheClick.volumes != beforeTheCut.volumes)
                        what += " VOLUME moved;";
                    if (afterTheClick.steps[0][0] != beforeTheCut.steps[0][0])
                        what += " the pressed step toggled;";
                    if (!(afterTheClick == expected))
                        what += " the steps are not the click's alone;";
                    auto* box = findShownCallout();
                    auto* panel = box != nullptr ? findById<MenuPanel>(*box, "velkora-menu-panel") : nullptr;
                    const auto menuFor = "TRACK " + juce::String(clickedRow + 1).paddedLeft('0', 2) +
                                         "  /  STEP " + juce::String(step + 1);
                    if (button.server == 3 && (panel == nullptr || panel->getHeaderText() != menuFor))
                        what += " no menu of the clicked step;";
                    if (button.server == 2 && !(row(clickedRow).getSelectedSteps().contains(step) &&
                                                row(clickedRow).getSelectedSteps().count() == 1))
                        what += " the clicked step is not the selection;";
                    if (juceHoldsAButton())
                        what += " JUCE holds a button;";
                    if (box != nullptr)
                    {
                        box->dismiss();
                        ASSERT_TRUE(waitUntilNoCallout());
                    }

                    // Moves with no button down across the first row's steps.
                    const auto beforeTheMoves = stateOf(*window);
                    for (int moved = 3; moved < 12; ++moved)
                        moveTo(server, *window,
                               window->centreOnScreen(control(*window, 0, stepSuffix(moved))));
                    if (!(stateOf(*window) == beforeTheMoves))
                        what += " later moves changed steps or VOLUME;";
                    // A press JUCE still holds is not left to the next round.
                    UnheardRelease::endIfOnlyJuceHoldsIt();
                    if (!what.empty())
                    {
                        if (wrong++ == 0)
                            firstWrong = what;
                    }
                }
                if (wrong > 0)
                    failed.push_back(cell + ": " + std::to_string(wrong) + " of " +
                                     std::to_string(roundsPerCell) +
                                     " rounds wrong, the first:" + firstWrong);
                window.reset();
                settle();
            }
    std::string all;
    for (const auto& f : failed)
        all += "\n  " + f;
    EXPECT_TRUE(failed.empty()) << failed.size() << " of " << cells << " cells wrong:" << all;
}
