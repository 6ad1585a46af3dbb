// The header's controls under real input: the global scale menu, undo and redo, the MOD and OUTPUT knobs,
// PLAY, the play mode and HELP, each against the processor's model, its history and its host parameters.
#include "editor/harness/ComponentSearch.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <editor/buttons/header/PlayButton.h>
#include <editor/buttons/header/ScaleSelectorButton.h>
#include <editor/help/HelpText.h>
#include <editor/help/HelpTooltipWindow.h>
#include <editor/knob/RotarySlider.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>
#include <support/ScopedHostingClock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
// Counted without taking a pending capture: these tests see when the capture is taken.
std::size_t recordedHistoryEntries(PluginProcessor& processor)
{
    // Tests take this count twice and compare the two, so entries made while the editor opened
    // never matter.
    return processor.getHistory().census().entryIds.size();
}

// What the host hears of one parameter: its gesture brackets and the values it was sent.
struct ParameterLog : juce::AudioProcessorParameter::Listener
{
    // Listens from construction to destruction. The parameter must outlive the log, so tests
    // declare it after the fixture that owns the processor.
    explicit ParameterLog(juce::AudioProcessorParameter& watched) : parameter(watched)
    {
        parameter.addListener(this);
    }
    ~ParameterLog() override { parameter.removeListener(this); }

    void parameterValueChanged(int, float value) override
    {
        // The listener receives normalised values from 0 to 1, not the parameter's own units.
        values.push_back(value);
        // Exactly one open bracket means begins is one more than ends: 1 and 0 during the first
        // drag, 1 and 1 after it. The flag is sticky, so a single stray change stays visible
        // however many correct ones follow.
        changedOutsideGesture = changedOutsideGesture || begins != ends + 1;
    }
    // The conditional yields the counter itself, so the increment lands on whichever was chosen.
    void parameterGestureChanged(int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& parameter;
    int begins = 0;
    int ends = 0;
    std::vector<float> values;
    bool changedOutsideGesture = false;
};

// The editor on the desktop with synthetic input aimed at it.
struct HeaderFixture
{
    // The input is built from the window's editor, so the window has to be the earlier member.
    explicit HeaderFixture(const ProjectSpec& project = {}) : window(project), input(window.editor())
    {
        // One tick and a drained message queue bring the editor to rest before the test body reads
        // or clicks anything.
        window.tick();
        runMessageLoopUntilPostedMarkerRuns();
    }

    PluginEditor& editor() { return window.editor(); }
    PluginProcessor& processor() { return window.processor(); }

    // Throws when nothing is found, which GoogleTest reports as a failure of that test, so callers
    // can use the reference without a null check.
    template <typename Type = juce::Component> Type& control(const char* id)
    {
        auto* found = findById<Type>(editor(), id);
        if (found == nullptr)
            throw std::logic_error(std::string("no control ") + id);
        return *found;
    }

    // The scale menu opened by a click on its button, as the user opens it.
    juce::CallOutBox* openScaleMenu()
    {
        const auto at = centreInWindow(control("global-scale"));
        focusAndPointAt(editor(), at);
        input.click(at);
        // The same gap as in click(), so that a second opening is not taken for a double-click on
        // the button.
        input.wait(600);
        // The focus moves into the menu in a message posted as it opens.
        return waitForFocusedCallout();
    }

    void closeMenu()
    {
        // Dismissing a callout only posts a message, so the box is still there when dismiss()
        // returns. The wait below lets it go before the next step. With no menu open only the wait
        // remains.
        if (auto* box = findShownCallout())
            box->dismiss();
        waitUntilNoCallout();
    }

    void click(const char* id)
    {
        input.click(centreInWindow(control(id)));
        input.wait(600); // no double-click with the next click
    }

    // The knob's typed entry: focus, Return, the text, Return.
    void typeInto(const char* id, const juce::String& text)
    {
        // Goes through the keyboard alone, so the text takes the knob's own parsing and commit
        // path. A text that is no number is still typed and committed in full, and the caller
        // checks what the knob made of it.
        auto& knob = control<RotarySlider>(id);
        knob.grabKeyboardFocus();
        input.key(juce::KeyPress(juce::KeyPress::returnKey));
        // Without this stop the characters would go to the knob itself and the test would fail
        // later, far from the cause.
        if (!knob.isValueEntryOpen())
            throw std::logic_error("the value entry did not open");
        // Each character is passed as the key code and as the text character. The text character
        // is what an editor inserts.
        for (const auto c : text)
            input.key(juce::KeyPress(static_cast<int>(c), juce::ModifierKeys(), c));
        input.key(juce::KeyPress(juce::KeyPress::returnKey));
        runMessageLoopUntilPostedMarkerRuns();
    }

    // Declaration order matters: the input is constructed after the window and destroyed before
    // it.
    EditorWindow window;
    SyntheticInput input;
};

// Holds the processor's authoring mutex on a thread of its own until released.
class AuthoringMutexHolder
{
public:
    // The authoring mutex is recursive, so locking it on the test's own thread would not keep that
    // thread out. A second thread makes the model busy for the code under test. The test thread
    // also does the releasing, so an editor call that blocked on the mutex instead of refusing
    // would hang the test.
    explicit AuthoringMutexHolder(PluginProcessor& processor)
        : thread(
              [this, &processor]
              {
                  // Held for the whole lambda. The wait below gives up only the private mutex, not
                  // this one.
                  const std::lock_guard<std::recursive_mutex> held(processor.authoringMutex);
                  std::unique_lock<std::mutex> lock(mutex);
                  holding = true;
                  changed.notify_all();
                  // The predicate guards against spurious wake-ups and against a release that came
                  // before the wait began.
                  changed.wait(lock, [this] { return released; });
              })
    {
        // The constructor returns only once the thread reports that it holds the model, so the
        // next line of a test can count on a busy processor.
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return holding; });
    }

    ~AuthoringMutexHolder()
    {
        {
            // The flag changes under the lock, so the thread cannot check it, miss the
            // notification and then sleep for good.
            const std::lock_guard<std::mutex> lock(mutex);
            released = true;
        }
        changed.notify_all();
        // Joining before the members go keeps the thread from using a destroyed mutex. It also
        // means the model is free once the holder's scope has ended.
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool released = false;
    // Declared last so that the mutex, the condition and both flags exist before the thread starts
    // using them.
    std::thread thread;
};
} // namespace

// ---- Global scale ----

TEST(EditorHeaderScale, AChosenScaleIsStoredAsOneUndoStepAndTheTickedOneAgainAsNone)
{
    HeaderFixture f;
    // Opening the menu once gives a current token. Closing it does not outdate that token, so the
    // answers below can be handed in directly.
    ASSERT_NE(f.openScaleMenu(), nullptr);
    f.closeMenu();
    const auto token = f.editor().getScaleMenuToken();
    const auto before = recordedHistoryEntries(f.processor());

    struct Case
    {
        int id;
        int storedAfter;
        std::size_t newEntries;
    };
    // The cases run in order on one processor. 14 is stored, then chosen again without a new
    // entry. 0, 193 and -1 lie outside the selectable range of 1 to 192 and leave 14 in place. 1
    // and 192 are the two ends of that range.
    for (const auto& c : {Case{14, 14, 1}, Case{14, 14, 0}, Case{0, 14, 0}, Case{193, 14, 0}, Case{-1, 14, 0},
                          Case{1, 1, 1}, Case{192, 192, 1}})
    {
        const auto entries = recordedHistoryEntries(f.processor());
        f.editor().applyScaleMenuResult(token, c.id);
        EXPECT_EQ(f.processor().selectedScaleIndex.load(), c.storedAfter) << c.id;
        EXPECT_EQ(recordedHistoryEntries(f.processor()) - entries, c.newEntries) << c.id;
    }
    // The three entries are the changes to 14, 1 and 192.
    EXPECT_EQ(recordedHistoryEntries(f.processor()) - before, 3u);

    // The button follows at the next tick, laid out at the width of its new text.
    auto& button = f.control<ScaleSelectorButton>("global-scale");
    f.window.tick();
    // 192 is 15 * 12 + 11 + 1: the sixteenth family with root 11, which is B when C is 0.
    EXPECT_EQ(button.getButtonText(), "B-CHROM");
    // The button takes its preferred width up to a cap of 320 pixels.
    EXPECT_EQ(button.getWidth(), std::min(320, button.preferredWidth()));
}

// The token pairs an answer with the menu opening it came from, so a late answer from a closed
// menu cannot overwrite the scale.
TEST(EditorHeaderScale, AnAnswerFromAnEarlierMenuChangesNothing)
{
    HeaderFixture f;
    ASSERT_NE(f.openScaleMenu(), nullptr);
    const auto first = f.editor().getScaleMenuToken();
    f.closeMenu();
    ASSERT_NE(f.openScaleMenu(), nullptr);
    EXPECT_EQ(f.editor().getScaleMenuToken(), first + 1) << "each opening outdates the earlier ones";

    // The same id is sent with both tokens, so only the token can explain why the first call
    // leaves 0 and the second stores 14.
    f.editor().applyScaleMenuResult(first, 14);
    EXPECT_EQ(f.processor().selectedScaleIndex.load(), 0);
    f.editor().applyScaleMenuResult(first + 1, 14);
    EXPECT_EQ(f.processor().selectedScaleIndex.load(), 14);
    f.closeMenu();
}

TEST(EditorHeaderScale, ASearchTypedIntoTheMenuAndReturnApplyTheMatchingScale)
{
    HeaderFixture f;
    auto* box = f.openScaleMenu();
    ASSERT_NE(box, nullptr);

    // The menu points at the button, with its search field focused.
    auto* search = findById<juce::TextEditor>(*box, "velkora-menu-search");
    ASSERT_NE(search, nullptr);
    EXPECT_TRUE(search->isShowing());
    EXPECT_EQ(juce::Component::getCurrentlyFocusedComponent(), search);
    const auto button = f.control("global-scale").getScreenBounds();
    // The box has to sit beside the button, not over its centre, yet within 20 pixels of it.
    EXPECT_FALSE(box->getScreenBounds().contains(button.getCentre()));
    EXPECT_TRUE(box->getScreenBounds().intersects(button.expanded(20)));

    // The menu takes its keys through an input of its own, aimed at the box instead of the editor.
    SyntheticInput keys(*box);
    for (const auto c : juce::String("D-DOR"))
        keys.key(juce::KeyPress(static_cast<int>(c), {}, c));
    keys.key(juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(waitUntilNoCallout());
    // The stored index is the family times 12, plus the root, plus 1, which keeps 0 free for no
    // scale. Here that is 48 + 2 + 1 = 51.
    EXPECT_EQ(f.processor().selectedScaleIndex.load(), 4 * 12 + 2 + 1) << "D of the fifth family";
    f.window.tick();
    EXPECT_EQ(f.control<ScaleSelectorButton>("global-scale").getButtonText(), "D-DOR");
}

// ---- Undo and redo ----

TEST(EditorHeaderHistory, TheButtonsStepTheHistoryAndFollowIt)
{
    HeaderFixture f;
    auto& undo = f.control<juce::Button>("history-undo");
    auto& redo = f.control<juce::Button>("history-redo");
    EXPECT_FALSE(redo.isEnabled());
    // The argument picks the direction, true for redo and false for undo. The result is false when
    // there is no step to take.
    EXPECT_FALSE(f.editor().undoRedoFromEditor(true)) << "nothing to redo";

    // Root 2 of the major family is stored as 0 * 12 + 2 + 1 = 3, the value the redo loop has to
    // arrive at again.
    f.processor().setScaleSelection(ScaleSelection{2, ScaleFamily::major});
    f.window.tick();
    EXPECT_TRUE(undo.isEnabled());
    EXPECT_FALSE(redo.isEnabled());

    f.click("history-undo");
    EXPECT_EQ(f.processor().selectedScaleIndex.load(), 0);
    EXPECT_TRUE(redo.isEnabled()) << "set by the click itself";

    // Back to the oldest entry: the undo button goes dark exactly when there is nothing left to undo.
    int undos = 1;
    // The count starts at 1 for the click above. The history may hold entries from before this
    // test's edit, so the loop follows the button, and the cap of 10 ends it if the button never
    // goes dark.
    while (undo.isEnabled() && undos < 10)
    {
        f.click("history-undo");
        ++undos;
    }
    EXPECT_FALSE(undo.isEnabled());
    EXPECT_FALSE(f.editor().undoRedoFromEditor(false)) << "nothing to undo";
    f.window.tick();
    EXPECT_FALSE(undo.isEnabled()) << "and every tick keeps it so";

    // As many redos as there were undos lead back to the newest entry. Redo has to stay enabled
    // before each of them and go dark only after the last.
    for (int i = 0; i < undos; ++i)
    {
        EXPECT_TRUE(redo.isEnabled()) << i;
        f.click("history-redo");
    }
    EXPECT_EQ(f.processor().selectedScaleIndex.load(), 3);
    EXPECT_TRUE(undo.isEnabled());
    EXPECT_FALSE(redo.isEnabled());
    f.window.tick();
    EXPECT_FALSE(redo.isEnabled());
}

// The track count and the editor's height have to move together. Sessions left over from the
// larger project would show a track the model no longer has.
TEST(EditorHeaderHistory, AnUndoThatRestoresFewerTracksShrinksTheEditorToFitThem)
{
    HeaderFixture f(ProjectSpec::withInstrumentTracks(2));
    ASSERT_EQ(f.editor().getHeight(), PluginEditor::preferredHeightForTracks(2));
    ASSERT_TRUE(f.processor().insertTrack(1, false));
    // The tick lets the editor pick up the inserted track. The host's resize then gives it the
    // height for three, so that the undo has something to shrink.
    f.window.tick();
    f.window.hostResize(1600, PluginEditor::preferredHeightForTracks(3));
    ASSERT_EQ(f.editor().getNumTrackSessions(), 3);

    f.click("history-undo");
    EXPECT_EQ(f.processor().getTrackCount(), 2);
    EXPECT_EQ(f.editor().getNumTrackSessions(), 2);
    EXPECT_EQ(f.editor().getHeight(), PluginEditor::preferredHeightForTracks(2));
}

// An undo can be accepted now and applied later. The resize must wait for the model to change, so
// the height is checked while the step is held, after it lands and once more after a host resize.
TEST(EditorHeaderHistory, AnUndoHeldBackForBusyChildrenResizesTheEditorWhenItLands)
{
    HeaderFixture f(ProjectSpec::withInstrumentTracks(2));
    ASSERT_TRUE(f.processor().insertTrack(1, false));
    f.window.tick();
    f.window.hostResize(1600, PluginEditor::preferredHeightForTracks(3));

    // The held step is dropped once its wait runs out: time stands still here, however slow the machine.
    ScopedHostingClock clock(juce::Time::getMillisecondCounterHiRes());
    std::atomic<bool> childrenIdle{false};
    // The probe reads a local flag by reference. The flag is destroyed before the fixture, which
    // is why the probe is cleared at the end of the test.
    f.processor().childrenIdleProbe = [&childrenIdle] { return childrenIdle.load(); };
    EXPECT_TRUE(f.editor().undoRedoFromEditor(false)) << "held back, not refused";
    EXPECT_TRUE(f.processor().hasPendingHistoryStep());
    // A tick during the hold must not shrink the editor early: the model still has three tracks.
    f.window.tick();
    EXPECT_EQ(f.processor().getTrackCount(), 3);
    EXPECT_EQ(f.editor().getHeight(), PluginEditor::preferredHeightForTracks(3));

    childrenIdle = true;
    // Running the message loop is what lets the held step land once the probe reports idle. The
    // 10000 ms only bound a failure.
    ASSERT_TRUE(runMessageLoopUntil([&f] { return !f.processor().hasPendingHistoryStep(); }, 10000));
    ASSERT_EQ(f.processor().getTrackCount(), 2);
    f.window.tick();
    EXPECT_EQ(f.editor().getNumTrackSessions(), 2);
    EXPECT_EQ(f.editor().getHeight(), PluginEditor::preferredHeightForTracks(2));

    // Once landed, the refresh resizes no more: a host resize afterwards stays.
    f.window.hostResize(1600, 700);
    f.window.tick();
    EXPECT_EQ(f.editor().getHeight(), 700);
    f.processor().childrenIdleProbe = nullptr;
}

// A refusal is not a dead end for the buttons: even when no step is taken, the call brings their
// enabled state back in line with the history.
TEST(EditorHeaderHistory, AnUndoRefusedWhileAnotherThreadHoldsTheModelRefreshesTheButtons)
{
    HeaderFixture f;
    f.processor().setScaleSelection(ScaleSelection{2, ScaleFamily::major});
    auto& undo = f.control<juce::Button>("history-undo");
    auto& redo = f.control<juce::Button>("history-redo");
    undo.setEnabled(false); // as a stale refresh would have left them
    redo.setEnabled(true);
    {
        const AuthoringMutexHolder holder(f.processor());
        // False means refused at once. Waiting for the mutex would never end here, because the
        // holder is released by this same thread.
        EXPECT_FALSE(f.editor().undoRedoFromEditor(false));
    }
    EXPECT_EQ(f.processor().selectedScaleIndex.load(), 3);
    // No tick has run since the buttons were set wrongly, so the refused call itself corrected
    // them.
    EXPECT_TRUE(undo.isEnabled());
    EXPECT_FALSE(redo.isEnabled());
}

// ---- MOD and OUTPUT knobs ----

TEST(EditorHeaderKnobs, TypedValuesReachTheParametersAndTheKnobsShowThem)
{
    HeaderFixture f;
    struct Case
    {
        const char* id;
        const char* typed;
        // In the parameter's own units: a fraction for the MOD knobs, where a typed 50 becomes
        // 0.5, and decibels for OUTPUT.
        float parameter; // the parameter's value afterwards
        const char* shown;
        std::size_t newEntries;
    };
    // Every case starts from the value the previous one left, which is how the two refused texts
    // can be checked: "half" has to keep 0.125 and "loud" has to keep -59.9. The bottom of the
    // output range reads "-INF", while -59.9, one step above it, is still a number.
    const Case cases[]{
        {"modulation-source-1", "50", 0.5f, "50%", 1},
        {"modulation-source-1", "12.5%", 0.125f, "12.5%", 1},
        {"modulation-source-1", "half", 0.125f, "12.5%", 0}, // not a number: the knob keeps its value
        {"modulation-source-8", "100", 1.0f, "100%", 1},
        {"modulation-source-8", "0", 0.0f, "0%", 1},
        {"output", "-12", -12.0f, "-12.0 dB", 1},
        {"output", "-INF", -60.0f, "-INF", 1},
        {"output", "-59.9dB", -59.9f, "-59.9 dB", 1},
        {"output", "loud", -59.9f, "-59.9 dB", 0},
    };
    auto& parameters = f.processor().getHostParameters();
    for (const auto& c : cases)
    {
        const auto entries = recordedHistoryEntries(f.processor());
        f.typeInto(c.id, c.typed);
        const juce::String id(c.id);
        // The last digit of the id gives the array slot: "modulation-source-8" ends in 8 and reads
        // slot 7. This holds for single-digit numbers only.
        const float value =
            id == "output"
                ? parameters.outputGain->get()
                : parameters
                      .modulationSources[static_cast<std::size_t>(id.getLastCharacters(1).getIntValue() - 1)]
                      ->get();
        EXPECT_NEAR(value, c.parameter, 1.0e-4) << c.id << " " << c.typed;
        auto& knob = f.control<RotarySlider>(c.id);
        EXPECT_EQ(knob.getTextFromValue(knob.getValue()), c.shown) << c.id << " " << c.typed;
        EXPECT_EQ(recordedHistoryEntries(f.processor()) - entries, c.newEntries) << c.id << " " << c.typed;
    }
}

// However many values a drag sends, the host must see one begin and one end, and the history one
// entry.
TEST(EditorHeaderKnobs, AModDragIsOneHostGestureAndOneUndoStep)
{
    HeaderFixture f;
    auto& knob = f.control<RotarySlider>("modulation-source-2");
    ParameterLog host(*f.processor().getHostParameters().modulationSources[1]);
    const auto start = centreInWindow(knob);
    const auto entries = recordedHistoryEntries(f.processor());

    f.input.drag(start, start + juce::Point<int>(125, 0), 10);
    // 125 pixels to the right cover about half the knob's travel. The tolerance leaves room for
    // rounding along the ten moves.
    EXPECT_NEAR(f.processor().getModulationSourceValue(1), 0.5f, 0.01f);
    EXPECT_EQ(host.begins, 1);
    EXPECT_EQ(host.ends, 1);
    EXPECT_FALSE(host.values.empty());
    EXPECT_FALSE(host.changedOutsideGesture);
    EXPECT_EQ(recordedHistoryEntries(f.processor()) - entries, 1u);
    // History gestures are numbered like the knobs, from 1, while the source values count from 0:
    // this knob is gesture 2 and value 1.
    EXPECT_FALSE(f.processor().isHistoryGestureActive(2));

    // A press that moves nothing is a gesture without a change: no undo step.
    f.input.wait(600);
    f.input.click(start);
    EXPECT_EQ(host.begins, 2);
    EXPECT_EQ(host.ends, 2);
    EXPECT_EQ(recordedHistoryEntries(f.processor()) - entries, 1u);

    // The undo step takes the drag back whole; the button lights at the next refresh.
    f.window.tick();
    f.input.wait(600);
    f.click("history-undo");
    EXPECT_FLOAT_EQ(f.processor().getModulationSourceValue(1), 0.0f);
}

// The processor and its parameters outlive the editor, so a gesture left open by a closed window
// would stay open for the host and the history. Closing has to end it exactly once.
TEST(EditorHeaderKnobs, ClosingTheEditorMidDragEndsTheGestureOnceAndLaterChangesMakeTheirOwnSteps)
{
    HeaderFixture f;
    auto& knob = f.control<RotarySlider>("modulation-source-3");
    ParameterLog host(*f.processor().getHostParameters().modulationSources[2]);
    const auto start = centreInWindow(knob);
    // The button stays down: no release follows before the editor closes.
    f.input.press(start);
    for (int x = 10; x <= 60; x += 10)
    {
        f.input.wait(SyntheticInput::stepMs);
        f.input.moveTo(start + juce::Point<int>(x, 0));
    }
    ASSERT_EQ(host.begins, 1);
    ASSERT_TRUE(f.processor().isHistoryGestureActive(3));
    // Kept for the end of the test, where the undo has to return to exactly this value and not to
    // the one before the drag.
    const float dragged = f.processor().getModulationSourceValue(2);
    ASSERT_GT(dragged, 0.0f);

    f.window.closeEditor();
    juce::ModifierKeys::currentModifiers = {}; // the button the window never saw released
    // Its release reaches another window, as the windowing system's would: JUCE's mouse source would
    // otherwise hold the press into the next test, which a report of the real pointer cleared only by chance.
    {
        juce::Component standIn;
        ComponentWindow standInWindow(standIn, 20, 20);
        SyntheticInput(standInWindow.window()).release({10, 10});
    }
    EXPECT_FALSE(juce::Desktop::getInstance().getMainMouseSource().isDragging());
    EXPECT_EQ(host.begins, 1);
    EXPECT_EQ(host.ends, 1);
    EXPECT_FALSE(f.processor().isHistoryGestureActive(3));

    // Counted after the close, so that the drag's own entry is not mistaken for the step of the
    // next change.
    const auto entries = recordedHistoryEntries(f.processor());
    f.processor().setModulationSourceValue(2, 0.9f);
    EXPECT_EQ(recordedHistoryEntries(f.processor()) - entries, 1u)
        << "a change outside a drag is its own step";
    // Had the later change been merged into the drag, this undo would return to 0 instead of the
    // dragged value.
    ASSERT_TRUE(f.processor().undo());
    EXPECT_FLOAT_EQ(f.processor().getModulationSourceValue(2), dragged);
}

// Host automation moves the knob but is not the user's edit: it must not enter the undo history,
// nor be sent back to the host as if the knob had been turned.
TEST(EditorHeaderKnobs, AHostChangeShowsOnTheKnobAtTheNextTickWithoutAnEntryOrAnEcho)
{
    HeaderFixture f;
    auto& parameters = f.processor().getHostParameters();
    struct Case
    {
        const char* id;
        juce::RangedAudioParameter* parameter;
        float value; // in the parameter's own units
        const char* shown;
    };
    const Case cases[]{
        {"output", parameters.outputGain, -12.0f, "-12.0 dB"},
        {"output", parameters.outputGain, -60.0f, "-INF"},
        {"modulation-source-4", parameters.modulationSources[3], 0.25f, "25%"},
    };
    for (const auto& c : cases)
    {
        // A new log for each case, so the single expected value is the one sent just below.
        ParameterLog host(*c.parameter);
        const auto entries = recordedHistoryEntries(f.processor());
        // As the host sets a parameter: the value, then the listeners, outside any gesture of ours.
        c.parameter->setValue(c.parameter->convertTo0to1(c.value));
        c.parameter->sendValueChangedMessageToListeners(c.parameter->getValue());
        f.window.tick();
        // An echo could also arrive through a posted message, so the queue is drained before the
        // values are counted.
        runMessageLoopUntilPostedMarkerRuns();

        auto& knob = f.control<RotarySlider>(c.id);
        EXPECT_NEAR(knob.getValue(), c.value, 1.0e-4) << c.id << " " << c.value;
        EXPECT_EQ(knob.getTextFromValue(knob.getValue()), c.shown) << c.id << " " << c.value;
        EXPECT_EQ(recordedHistoryEntries(f.processor()), entries) << c.id << " " << c.value;
        EXPECT_EQ(host.values.size(), 1u) << "the knob sent the host's value back: " << c.id;
        EXPECT_EQ(host.begins, 0) << c.id;
    }
}

// A host saving on its own thread holds the model: a drag pressed meanwhile is still one host gesture and
// one undo step, and the values refused while the model is busy go back off the knob at the next tick.
TEST(EditorHeaderKnobs, AModDragPressedWhileTheModelIsBusyIsStillOneUndoStep)
{
    HeaderFixture f;
    f.editor().stopTimer(); // ticks come from the test alone
    auto& knob = f.control<RotarySlider>("modulation-source-2");
    ParameterLog host(*f.processor().getHostParameters().modulationSources[1]);
    const auto start = centreInWindow(knob);
    const auto entries = recordedHistoryEntries(f.processor());
    {
        // The press and the first three moves fall into the busy spell. The holder's scope ends
        // before the remaining moves, with the button still down.
        const AuthoringMutexHolder holder(f.processor());
        f.input.press(start);
        for (int x = 10; x <= 30; x += 10)
        {
            f.input.wait(SyntheticInput::stepMs);
            f.input.moveTo(start + juce::Point<int>(x, 0));
        }
        EXPECT_EQ(f.processor().getModulationSourceValue(1), 0.0f) << "refused while the model is busy";
        // The tick copies the parameter back to the knob even in mid-drag. The parameter is still
        // 0, so the knob drops what it had taken.
        f.window.tick();
        EXPECT_EQ(knob.getValue(), 0.0) << "the refused value went back off the knob";
    }
    // The same press goes on, now with the model free, so these moves are accepted.
    for (int x = 40; x <= 120; x += 10)
    {
        f.input.wait(SyntheticInput::stepMs);
        f.input.moveTo(start + juce::Point<int>(x, 0));
    }
    f.input.release(start + juce::Point<int>(120, 0));

    EXPECT_GT(f.processor().getModulationSourceValue(1), 0.0f);
    EXPECT_EQ(host.begins, 1);
    EXPECT_EQ(host.ends, 1);
    EXPECT_FALSE(host.changedOutsideGesture);
    // The entry has to start from the value before the press, although the first moves were
    // refused. Otherwise the undo below could not reach 0.
    EXPECT_EQ(recordedHistoryEntries(f.processor()) - entries, 1u);
    ASSERT_TRUE(f.processor().undo());
    EXPECT_EQ(f.processor().getModulationSourceValue(1), 0.0f) << "one undo takes the whole drag back";
}

// A knob takes a typed value before the processor has accepted it. After a refusal the tick is
// what brings the two back together.
TEST(EditorHeaderKnobs, AValueRefusedWhileTheModelIsBusyLeavesTheKnobAtTheNextTick)
{
    HeaderFixture f;
    // typeInto runs the message loop, where the editor's own timer could restore the knob before
    // the test sees the refused value.
    f.editor().stopTimer();
    struct Case
    {
        const char* id;
        const char* typed;
        double parameter; // what the knob shows again
    };
    const Case cases[]{{"output", "-12", 0.0}, {"modulation-source-1", "40", 0.0}};
    for (const auto& c : cases)
    {
        auto& knob = f.control<RotarySlider>(c.id);
        {
            const AuthoringMutexHolder holder(f.processor());
            f.typeInto(c.id, c.typed);
        }
        EXPECT_NE(knob.getValue(), c.parameter) << c.id << ": the knob took the typed value";
        f.window.tick();
        EXPECT_NEAR(knob.getValue(), c.parameter, 1.0e-6) << c.id;
        // A second tick shows that the restored value stays.
        f.window.tick();
        EXPECT_NEAR(knob.getValue(), c.parameter, 1.0e-6) << c.id;
    }
}

// ---- PLAY and play mode ----

TEST(EditorHeaderTransport, PlayClickSwitchesPlayOffInOneGestureAfterTheWaitingCaptureAndAddsNoStep)
{
    HeaderFixture f;
    auto& play = f.control<PlayButton>("editor-play");
    ASSERT_TRUE(f.processor().isPlaying());
    EXPECT_TRUE(play.isPlaying());
    ParameterLog host(*f.processor().getHostParameters().play);

    // A continuous edit whose capture waits for its calm spell.
    f.processor().beginEditScope();
    f.processor().selectedScaleIndex = 5;
    f.processor().markEdited(true);
    f.processor().endEditScope(true);
    // The count does not take the waiting capture, so the edit above is not included yet.
    const auto entries = recordedHistoryEntries(f.processor());
    // Cleared so that only the click can set it again.
    f.processor().playTouched = false;

    f.click("editor-play");
    EXPECT_EQ(recordedHistoryEntries(f.processor()) - entries, 1u) << "the waiting capture, committed first";
    EXPECT_FALSE(f.processor().isPlaying());
    EXPECT_TRUE(f.processor().playTouched.load());
    EXPECT_EQ(host.begins, 1);
    EXPECT_EQ(host.ends, 1);
    // One switch sends one value. A second notification, even of the same 0, would fail here.
    EXPECT_EQ(host.values, (std::vector<float>{0.0f}));
    EXPECT_FALSE(host.changedOutsideGesture);
    EXPECT_FALSE(play.isPlaying());
    EXPECT_FALSE(play.getToggleState());

    // The update the click posted has run, and the calm spell's timer would have fired: nothing further to
    // commit.
    runMessageLoopUntilPostedMarkerRuns();
    // Time enough for a late capture to show. Two entries instead of one would mean that PLAY or
    // the same edit had been recorded again.
    runMessageLoopUntilRunningTimersFired(300);
    EXPECT_EQ(recordedHistoryEntries(f.processor()) - entries, 1u);

    f.click("editor-play");
    EXPECT_TRUE(f.processor().isPlaying());
    EXPECT_TRUE(play.isPlaying());
    EXPECT_EQ(host.begins, 2);
    // Switching PLAY on adds nothing either, since the transport is not part of the undo history.
    EXPECT_EQ(recordedHistoryEntries(f.processor()) - entries, 1u);
}

// The blink phase is counted in editor ticks and starts lit, so a click on PLAY is answered by
// light at once instead of somewhere in the middle of a cycle.
TEST(EditorHeaderTransport, APendingChangeBlinksFiveTicksLitAndFiveDarkFromTheStart)
{
    HeaderFixture f;
    auto& play = f.control<PlayButton>("editor-play");
    f.processor().transportChangePending = true;
    std::vector<bool> blinks;
    // Twelve ticks cover a whole cycle of ten and the start of the next: 1 to 5 lit, 6 to 10 dark,
    // 11 and 12 lit again.
    for (int tick = 0; tick < 12; ++tick)
    {
        f.window.tick();
        EXPECT_TRUE(play.isPending());
        blinks.push_back(play.isBlinkOn());
    }
    EXPECT_EQ(blinks, (std::vector<bool>{true, true, true, true, true, false, false, false, false, false,
                                         true, true}));

    // The pending stop that follows restarts the phase, lit.
    for (int tick = 0; tick < 4; ++tick)
        f.window.tick();
    // Ticks 13 to 16 have passed. 11 to 15 were lit and 16 is the first dark one, so a lit phase
    // after the click can only come from a restart.
    ASSERT_FALSE(play.isBlinkOn());
    f.click("editor-play");
    EXPECT_FALSE(play.isPlaying());
    EXPECT_TRUE(play.isPending());
    EXPECT_TRUE(play.isBlinkOn());
    EXPECT_FALSE(play.isLit()) << "a pending stop is dark in the lit phase";

    // With nothing pending the button shows the plain state, which is stopped and therefore dark.
    f.processor().transportChangePending = false;
    f.window.tick();
    EXPECT_FALSE(play.isPending());
    EXPECT_FALSE(play.isLit());
}

// The mode is stored as 0 for SYNC and 1 for TRIGGER. Unlike PLAY it belongs to the undo history.
TEST(EditorHeaderTransport, PlayModeAlternatesEachChangeOneUndoStepAndFollowsAnUndo)
{
    HeaderFixture f;
    auto& mode = f.control<juce::TextButton>("editor-play-mode");
    struct Texts
    {
        const char* text;
        const char* title;
        const char* tooltip;
        const char* help;
    };
    const Texts sync{
        "SNC", "PLAY MODE: SYNC", "SYNC - PLAY follows the DAW position; click for TRIGGER",
        "SYNC: the sequencer follows the DAW position, and switching PLAY on joins at the next bar "
        "line. Click for TRIGGER"};
    const Texts trigger{
        "TRG", "PLAY MODE: TRIGGER", "TRIGGER - PLAY on plays step 1 at the next bar line; click for SYNC",
        "TRIGGER: switching PLAY on plays step 1 at the next bar line, and a DAW start counts from "
        "the bar it starts in. Click for SYNC"};
    // All four texts are compared together, so a mode change that updates the caption but leaves
    // an old tooltip or help text is caught.
    const auto expectShows = [&mode](const Texts& texts, const char* when)
    {
        EXPECT_EQ(mode.getButtonText(), texts.text) << when;
        EXPECT_EQ(mode.getTitle(), texts.title) << when;
        EXPECT_EQ(mode.getTooltip(), texts.tooltip) << when;
        EXPECT_EQ(mode.getDescription(), texts.help) << when;
    };
    expectShows(sync, "opened");

    const auto entries = recordedHistoryEntries(f.processor());
    f.click("editor-play-mode");
    EXPECT_EQ(f.processor().playMode.load(), 1);
    expectShows(trigger, "first click");
    f.click("editor-play-mode");
    EXPECT_EQ(f.processor().playMode.load(), 0);
    expectShows(sync, "second click");
    // Two entries although the mode is back where it began: each click is a step of its own.
    EXPECT_EQ(recordedHistoryEntries(f.processor()) - entries, 2u);

    // The undo goes straight to the processor, past the editor, so the button can only learn of it
    // at the next tick.
    ASSERT_TRUE(f.processor().undo());
    EXPECT_EQ(f.processor().playMode.load(), 1);
    f.window.tick();
    expectShows(trigger, "after the undo");
}

// ---- HELP ----

TEST(EditorHeaderHelp, WithHelpOnHoveringTheOutputKnobShowsItsCard)
{
    HeaderFixture f;
    auto* help = f.editor().getHelpWindow();
    auto& output = f.control("output");
    EXPECT_FALSE(help->isHelpOn()) << "help starts off";

    // Off: the pointer rests and nothing shows.
    f.input.moveTo(centreInWindow(output));
    // Nothing is expected to happen, so the test has to wait as long as a card would have needed
    // before it can say that none came.
    letAHelpCardHaveItsChance();
    EXPECT_FALSE(help->isVisible());

    f.click("editor-help-toggle");
    EXPECT_TRUE(f.control<juce::Button>("editor-help-toggle").getToggleState());
    EXPECT_TRUE(help->isHelpOn());
    // The pointer comes back from the HELP button, and only now, with help on, may resting on the
    // knob raise a card.
    f.input.moveTo(centreInWindow(output) + juce::Point<int>(1, 1));
    // Measured from the move. The wait ends as soon as the card shows, so the elapsed time can be
    // held against the minimum delay of 400 ms, while the timeout bounds a failure.
    const auto start = juce::Time::getMillisecondCounter();
    ASSERT_TRUE(runMessageLoopUntil([help] { return help->isVisible(); }, messageLoopEventTimeoutMs));
    EXPECT_GE(juce::Time::getMillisecondCounter() - start, 400u) << "after the help delay";
    EXPECT_EQ(help->getTipFor(output), editorHelpText("output"));

    // Off again: the card goes at once.
    f.click("editor-help-toggle");
    EXPECT_FALSE(help->isHelpOn());
    EXPECT_FALSE(help->isVisible());
}
