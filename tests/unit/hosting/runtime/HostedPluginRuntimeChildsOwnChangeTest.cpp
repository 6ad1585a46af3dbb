// Which of a child's reports without a gesture, after the runtime put values on it, are the child's own
// changes: every value the child moves to itself is one, whatever its value, and is taken once; the host's
// reading of the child's values again is none, and where it leaves the child on an older value the newest
// is put back; a report of the value in force changes nothing. The child is a double whose reports the test
// makes, from a thread of the child's own or on the message thread; like JUCE's host of a VST 3 child it
// reads all its values again inside the call that gives it a state. The test thread is the message thread.
#include <hosting/runtime/HostedPluginRuntime.h>
#include <support/FakeHostedInstance.h>
#include <support/HostedPluginRuntimeTestAccess.h>
#include <support/MessageLoopConditions.h>
#include <support/PluginInstanceState.h>
#include <support/ScopedHostingClock.h>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace velkora
{
namespace
{
using Access = HostedPluginRuntimeTestAccess;

constexpr int toneAt = 1;
constexpr int modeAt = 2; // a choice of three: 0, 0.5, 1

// Who makes a report.
enum class By
{
    childsThread,  // the child, from a thread of its own (a JUCE-made child's edit calls)
    messageThread, // the child, on the message thread (a child whose editor and timers run there)
    hostsReread,   // the host reading all the child's values again on the message thread, in a restart
    usersDrag,     // the user, inside a gesture
};

struct Report
{
    By by;
    float value;
    int index = toneAt;
};

struct ChildsOwnCase
{
    const char* what;
    // The values the runtime put on "tone" (and "mode"), one list after another, as a way back does.
    std::vector<std::vector<HostedPluginRuntime::AuthoringParameterValue>> puts;
    std::vector<Report> reports;
    // The edits taken, in order, and what the child's window shows at the end.
    std::vector<float> edits;
    float shown;
    int shownIndex = toneAt;
    // Milliseconds on the hosting clock between the puts and the reports.
    double afterMs = 100.0;
};

class ChildsOwnChange : public ::testing::Test
{
protected:
    static FakeHostedInstance::Options childOptions(bool rereadsInSetState = true)
    {
        FakeHostedInstance::Options options;
        options.parameters = {{"level", "Level", 0.5f}, {"tone", "Tone", 0.5f}, {"mode", "Mode", 0.0f}};
        options.parameters[2].valueTexts = {"A", "B", "C"};
        options.rereadsInSetState = rereadsInSetState;
        return options;
    }

    FakeHostedInstance& install(bool rereadsInSetState = true)
    {
        const auto options = childOptions(rereadsInSetState);
        Access::installLoaded(runtime, std::make_unique<FakeHostedInstance>(options),
                              std::make_unique<FakeHostedInstance>(options), FakeHostedInstance::describe(options));
        return dynamic_cast<FakeHostedInstance&>(*Access::authoringInstance(runtime));
    }

    // Makes the report as its maker does, lets whatever it posted run, and drains the edits it made.
    std::vector<float> make(FakeHostedInstance& child, const Report& report)
    {
        switch (report.by)
        {
        case By::childsThread:
            child.onOwnThread([&](FakeHostedInstance& self) { self.reportValue(report.index, report.value); });
            break;
        case By::messageThread: child.reportValue(report.index, report.value); break;
        case By::hostsReread:
            child.parameterAt(report.index)->setValue(report.value);
            child.reportReread();
            break;
        case By::usersDrag:
            child.reportGesture(report.index, true);
            child.reportValue(report.index, report.value);
            child.reportGesture(report.index, false);
            break;
        }
        EXPECT_TRUE(runPostedMessages(3));
        Access::settleAuthoring(runtime);
        std::vector<float> edits;
        for (const auto& change : runtime.drainCapturedParameterChanges())
            edits.push_back(change.value);
        return edits;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    HostedPluginRuntime runtime;
};

TEST_F(ChildsOwnChange, EveryValueTheChildMovesToItselfIsOneEditAndTheHostsRereadIsNone)
{
    // Undo puts 0.25, redo 0.75: 0.75 is the newest value put, 0.25 an older one.
    const std::vector<std::vector<HostedPluginRuntime::AuthoringParameterValue>> undoRedo{{{toneAt, 0.25f}},
                                                                                        {{toneAt, 0.75f}}};
    const ChildsOwnCase cases[] = {
        {"a value nobody put", undoRedo, {{By::childsThread, 0.4f}}, {0.4f}, 0.4f},
        {"a value nobody put, on the message thread", undoRedo, {{By::messageThread, 0.4f}}, {0.4f}, 0.4f},
        {"the newest value put, after moving away", undoRedo, {{By::childsThread, 0.4f}, {By::childsThread, 0.75f}},
         {0.4f, 0.75f}, 0.75f},
        {"an older value put, directly", undoRedo, {{By::childsThread, 0.25f}}, {0.25f}, 0.25f},
        {"an older value put, directly, on the message thread", undoRedo, {{By::messageThread, 0.25f}}, {0.25f},
         0.25f},
        {"an older value put, after moving away", undoRedo, {{By::childsThread, 0.4f}, {By::messageThread, 0.25f}},
         {0.4f, 0.25f}, 0.25f},
        {"the same, two seconds later", undoRedo, {{By::childsThread, 0.4f}, {By::childsThread, 0.25f}},
         {0.4f, 0.25f}, 0.25f, toneAt, 2000.0},
        {"the newest value put, after the user's drag", undoRedo, {{By::usersDrag, 0.42f}, {By::childsThread, 0.75f}},
         {0.42f, 0.75f}, 0.75f},
        {"an older value put, after the user's drag", undoRedo,
         {{By::usersDrag, 0.42f}, {By::messageThread, 0.25f}}, {0.42f, 0.25f}, 0.25f},
        {"the value in force, long after", undoRedo, {{By::childsThread, 0.75f}}, {}, 0.75f, toneAt, 60000.0},
        {"the value in force, after 24.8 days", undoRedo, {{By::childsThread, 0.75f}}, {}, 0.75f, toneAt,
         2147483648.0 + 1000.0},
        {"the host reads the newest value again", undoRedo, {{By::hostsReread, 0.75f}}, {}, 0.75f},
        {"the host reads an older value again: the newest is put back", undoRedo, {{By::hostsReread, 0.25f}}, {},
         0.75f},
        {"the host reads a value nobody put: the child changed it", undoRedo, {{By::hostsReread, 0.4f}}, {0.4f},
         0.4f},
        {"a three-way choice switched back by the child after undo then redo",
         {{{modeAt, 0.0f}}, {{modeAt, 0.5f}}}, {{By::childsThread, 0.0f, modeAt}}, {0.0f}, 0.0f, modeAt},
        {"the same on the message thread", {{{modeAt, 0.0f}}, {{modeAt, 0.5f}}}, {{By::messageThread, 0.0f, modeAt}},
         {0.0f}, 0.0f, modeAt},
        {"a step visit put a lock and the baseline back: the child moves to the lock's value",
         {{{toneAt, 0.9f}}, {{toneAt, 0.75f}}}, {{By::childsThread, 0.9f}}, {0.9f}, 0.9f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScopedHostingClock clock;
        auto& child = install();
        for (const auto& values : c.puts)
            ASSERT_TRUE(runtime.applyAuthoringParameterValues(values, true));
        ASSERT_TRUE(runPostedMessages(2));
        Access::settleAuthoring(runtime);
        (void)runtime.drainCapturedParameterChanges();
        clock.advance(c.afterMs);

        std::vector<float> edits;
        for (const auto& report : c.reports)
            for (const float edit : make(child, report))
                edits.push_back(edit);
        ASSERT_EQ(edits.size(), c.edits.size());
        for (size_t index = 0; index < edits.size(); ++index)
            EXPECT_NEAR(edits[index], c.edits[index], 1.0e-6f) << "edit " << index;
        EXPECT_NEAR(child.parameterAt(c.shownIndex)->getValue(), c.shown, 1.0e-6f) << "the child's window";
        EXPECT_NEAR(Access::renderChild(runtime)->getParameters()[c.shownIndex]->getValue(), c.shown, 1.0e-6f)
            << "the instance that is heard";
    }
}

TEST_F(ChildsOwnChange, ALateReportOfAStatesValueTheChildNeverReportedLeavesItThereAndTheNewestGoesBack)
{
    ScopedHostingClock clock;
    // A state given without the host reading it (a child whose values reach the host only later), then a
    // value set over it.
    auto& child = install(false);
    FakeHostedInstance saved(childOptions(false));
    saved.parameter("tone")->setValue(0.5f);
    child.parameterAt(toneAt)->setValue(0.3f);
    ASSERT_TRUE(runtime.applyAuthoringState(fixtures::stateOf(saved)));
    ASSERT_TRUE(runtime.applyAuthoringParameterValues({{toneAt, 0.75f}}, true));
    Access::settleAuthoring(runtime);
    (void)runtime.drainCapturedParameterChanges();

    // The child's late report of the state's value is an echo that leaves it there: 0.75 goes back.
    EXPECT_TRUE(make(child, {By::childsThread, 0.5f}).empty());
    EXPECT_NEAR(child.parameterAt(toneAt)->getValue(), 0.75f, 1.0e-6f);
    // Once reported, the same value again is the child's own.
    const auto edits = make(child, {By::childsThread, 0.5f});
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_NEAR(edits[0], 0.5f, 1.0e-6f);
    EXPECT_NEAR(child.parameterAt(toneAt)->getValue(), 0.5f, 1.0e-6f);
}

// How a program the child loads itself reaches the host.
enum class ProgramWay
{
    // A child made with JUCE, its window open on the message thread: it reports each value it sets through
    // its edit calls, then asks the host to read all its values again, which the host does in the same call.
    reportsThenRereadOnMessageThread,
    // The same child with its window closed: its edit calls come from a thread of its own; the host reads
    // its values again later, on the message thread.
    reportsFromItsThreadThenReread,
    // A child whose program's values reach the host only through the host's reading of them again, after
    // a change of its own (its program parameter moved, with a gesture) on the message thread.
    programParameterThenReread,
};

const char* programWayName(ProgramWay way)
{
    switch (way)
    {
    case ProgramWay::reportsThenRereadOnMessageThread:
        return "its window open";
    case ProgramWay::reportsFromItsThreadThenReread:
        return "its window closed";
    case ProgramWay::programParameterThenReread:
        return "its values read by the host only";
    }
    return "";
}

// The child loads a program that sets "tone" to `tone` and "level" to 0.9, a value nobody put.
void childLoadsProgram(FakeHostedInstance& child, ProgramWay way, float tone)
{
    constexpr int levelAt = 0;
    const auto setValues = [tone](FakeHostedInstance& self, bool report)
    {
        if (report)
        {
            self.reportValue(levelAt, 0.9f);
            self.reportValue(toneAt, tone);
            return;
        }
        self.parameterAt(levelAt)->setValue(0.9f);
        self.parameterAt(toneAt)->setValue(tone);
    };
    switch (way)
    {
    case ProgramWay::reportsThenRereadOnMessageThread:
        setValues(child, true);
        child.reportReread();
        break;
    case ProgramWay::reportsFromItsThreadThenReread:
        child.onOwnThread([&](FakeHostedInstance& self) { setValues(self, true); });
        child.onMessageThread([](FakeHostedInstance& self) { self.reportReread(); });
        break;
    case ProgramWay::programParameterThenReread:
        child.reportGesture(modeAt, true);
        child.reportValue(modeAt, 1.0f);
        child.reportGesture(modeAt, false);
        setValues(child, false);
        child.reportReread();
        break;
    }
}

TEST_F(ChildsOwnChange, AProgramTheChildLoadsItselfIsKeptWholeWhateverValuesItLandsOn)
{
    struct Landing
    {
        const char* what;
        float tone;
    };
    // Undo puts 0.25 on "tone", redo 0.75.
    const Landing landings[] = {
        {"on the older value put", 0.25f}, {"on the newest", 0.75f}, {"on a value nobody put", 0.4f}};
    for (const auto way :
         {ProgramWay::reportsThenRereadOnMessageThread, ProgramWay::reportsFromItsThreadThenReread,
          ProgramWay::programParameterThenReread})
        for (const auto& landing : landings)
            for (const double afterMs : {100.0, 2000.0, 6000.0})
            {
                SCOPED_TRACE(testing::Message() << programWayName(way) << ", " << landing.what << ", "
                                                << afterMs << " ms after");
                ScopedHostingClock clock;
                auto& child = install();
                ASSERT_TRUE(runtime.applyAuthoringParameterValues({{toneAt, 0.25f}}, true));
                ASSERT_TRUE(runtime.applyAuthoringParameterValues({{toneAt, 0.75f}}, true));
                ASSERT_TRUE(runPostedMessages(2));
                Access::settleAuthoring(runtime);
                (void)runtime.drainCapturedParameterChanges();
                clock.advance(afterMs);

                childLoadsProgram(child, way, landing.tone);
                ASSERT_TRUE(runPostedMessages(4));
                Access::settleAuthoring(runtime);
                std::optional<float> toneEdit;
                std::optional<float> levelEdit;
                for (const auto& change : runtime.drainCapturedParameterChanges())
                {
                    if (change.index == toneAt)
                        toneEdit = change.value;
                    if (change.index == 0)
                        levelEdit = change.value;
                }
                // The newest value put is in force already: landing there changes nothing.
                if (std::abs(landing.tone - 0.75f) > 1.0e-6f)
                {
                    ASSERT_TRUE(toneEdit.has_value()) << "the program's tone is an edit";
                    EXPECT_NEAR(*toneEdit, landing.tone, 1.0e-6f);
                }
                ASSERT_TRUE(levelEdit.has_value());
                EXPECT_NEAR(*levelEdit, 0.9f, 1.0e-6f);
                EXPECT_NEAR(child.parameterAt(toneAt)->getValue(), landing.tone, 1.0e-6f)
                    << "the child's window";
                EXPECT_NEAR(Access::renderChild(runtime)->getParameters()[toneAt]->getValue(), landing.tone,
                            1.0e-6f)
                    << "the instance that is heard";
                EXPECT_NEAR(Access::renderChild(runtime)->getParameters()[0]->getValue(), 0.9f, 1.0e-6f);
            }
}

// A report held for the host's reading of the child's values again is judged when it is taken, on what holds
// then: the child moving back to the value in force, or anything the runtime puts, ends it.
TEST_F(ChildsOwnChange, AHeldReportIsJudgedOnWhatHoldsWhenItIsTaken)
{
    struct Meanwhile
    {
        const char* what;
        std::function<void(HostedPluginRuntime&, FakeHostedInstance&)> happens;
        std::vector<float> edits;
        float shown;
        // The runtime gives a state to the child's window only; the engine brings the heard instance after.
        std::optional<float> heard = std::nullopt;
    };
    const auto stateWithTone = [](float tone)
    {
        FakeHostedInstance saved(childOptions());
        saved.parameter("tone")->setValue(tone);
        return fixtures::stateOf(saved);
    };
    const Meanwhile cases[] = {
        {"nothing: the held value is the child's own",
         [](HostedPluginRuntime&, FakeHostedInstance&) {},
         {0.25f},
         0.25f},
        {"the child moves back to the value in force",
         [](HostedPluginRuntime&, FakeHostedInstance& child) { child.reportValue(toneAt, 0.75f); },
         {},
         0.75f},
        {"the runtime puts another value",
         [](HostedPluginRuntime& rt, FakeHostedInstance&) {
             ASSERT_TRUE(rt.applyAuthoringParameterValues({{toneAt, 0.5f}}, true));
         },
         {},
         0.5f},
        {"the runtime gives the child a state",
         [&](HostedPluginRuntime& rt, FakeHostedInstance&)
         { ASSERT_TRUE(rt.applyAuthoringState(stateWithTone(0.6f))); },
         {},
         0.6f,
         0.75f},
        {"the host reads the child's values again after the child moved back",
         [](HostedPluginRuntime&, FakeHostedInstance& child)
         {
             child.reportValue(toneAt, 0.75f);
             child.reportReread();
         },
         {},
         0.75f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScopedHostingClock clock;
        auto& child = install(false);
        ASSERT_TRUE(runtime.applyAuthoringParameterValues({{toneAt, 0.25f}}, true));
        ASSERT_TRUE(runtime.applyAuthoringParameterValues({{toneAt, 0.75f}}, true));
        ASSERT_TRUE(runPostedMessages(2));
        Access::settleAuthoring(runtime);
        (void)runtime.drainCapturedParameterChanges();
        clock.advance(100.0);

        // On the message thread, an older value put that the child already showed: held to the turn's end.
        child.reportValue(toneAt, 0.25f);
        c.happens(runtime, child);
        ASSERT_TRUE(runPostedMessages(4));
        Access::settleAuthoring(runtime);
        std::vector<float> edits;
        for (const auto& change : runtime.drainCapturedParameterChanges())
            if (change.index == toneAt)
                edits.push_back(change.value);
        ASSERT_EQ(edits.size(), c.edits.size());
        for (size_t index = 0; index < edits.size(); ++index)
            EXPECT_NEAR(edits[index], c.edits[index], 1.0e-6f);
        EXPECT_NEAR(child.parameterAt(toneAt)->getValue(), c.shown, 1.0e-6f) << "the child's window";
        EXPECT_NEAR(Access::renderChild(runtime)->getParameters()[toneAt]->getValue(),
                    c.heard.value_or(c.shown), 1.0e-6f)
            << "the instance that is heard";
    }
}

} // namespace
} // namespace velkora
