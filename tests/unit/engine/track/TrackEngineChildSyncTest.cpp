// The engine's copy of its child's state: the debounce after the child's reports, the cases that hold the
// copy off and retry it, the lineage and revision of the saved child, and what reaches the processor.
// The child is a pair of in-process doubles installed through the track's runtime, as a finished load
// leaves them; the hosting clock is the test's, so the debounce is stepped rather than slept through.
#include "support/FakeHostedInstance.h"
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/MessageLoop.h"
#include "support/MessageLoopConditions.h"
#include "support/ScopedHostingClock.h"
#include "support/TrackEngineSyncTestAccess.h"

#include <engine/track/TrackEngine.h>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velkora
{
namespace
{
using RuntimeAccess = HostedPluginRuntimeTestAccess;

struct Report
{
    bool settled = false;
    std::uint64_t count = 0;
};

// Holds a mutex on a thread of its own, as a state restore on a host thread does, until released.
class OperationHolder
{
public:
    explicit OperationHolder(std::mutex& mutex)
        : thread(
              [this, &mutex]
              {
                  const std::lock_guard<std::mutex> held(mutex);
                  locked = true;
                  while (!released.load())
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
              })
    {
        while (!locked.load())
            std::this_thread::yield();
    }
    ~OperationHolder() { release(); }
    void release()
    {
        released = true;
        if (thread.joinable())
            thread.join();
    }

private:
    std::atomic<bool> locked{false};
    std::atomic<bool> released{false};
    std::thread thread;
};

// One reason that holds something off: begin brings it about, end takes it away.
struct HoldCase
{
    const char* name;
    std::function<void()> begin;
    std::function<void()> end;
};

FakeHostedInstance::Options synthOptions()
{
    FakeHostedInstance::Options options;
    options.programs = {"Init", "Bright", "Dark", "Soft"};
    return options;
}

class TrackEngineChildSyncTest : public ::testing::Test
{
protected:
    explicit TrackEngineChildSyncTest(FakeHostedInstance::Options options = synthOptions())
    {
        engine = std::make_unique<TrackEngine>([this] { ++latencyReports; }, 0x1234,
                                               [this](bool settled, std::uint64_t count)
                                               {
                                                   const std::lock_guard<std::mutex> lock(reportsMutex);
                                                   reports.push_back({settled, count});
                                               },
                                               [](bool, bool) {});
        access = std::make_unique<TrackEngineSyncTestAccess>(*engine);
        engine->prepareToPlay(48000.0, 512, 2);
        installed = RuntimeAccess::installFakes(runtime(), options);
        access->startLineage();
    }

    ~TrackEngineChildSyncTest() override { engine.reset(); }

    HostedPluginRuntime& runtime() { return engine->getRuntime(); }
    FakeHostedInstance& authoring()
    {
        return *dynamic_cast<FakeHostedInstance*>(RuntimeAccess::authoringInstance(runtime()).get());
    }
    FakeHostedInstance& render()
    {
        return *dynamic_cast<FakeHostedInstance*>(RuntimeAccess::renderChild(runtime()));
    }

    // The child changes its state by itself (a program it selected), as its editor would.
    void childChangesProgram(int program) { authoring().reportProgramChange(program); }

    std::vector<Report> reportsSoFar()
    {
        const std::lock_guard<std::mutex> lock(reportsMutex);
        return reports;
    }
    std::vector<Report> countedReports()
    {
        std::vector<Report> counted;
        for (const auto& report : reportsSoFar())
            if (report.count != 0)
                counted.push_back(report);
        return counted;
    }
    // Turns the message loop until every sync timer already armed (at most the 200 ms debounce) has come
    // round, and what it armed again in turn: the sync reads the test's clock, its timers real time.
    static void turn()
    {
        EXPECT_TRUE(letTimersRun(200, 3));
    }
    bool waitForCountedReport(std::size_t howMany, int timeoutMs = generousWaitMs)
    {
        return runMessageLoopUntil([&] { return countedReports().size() >= howMany; }, timeoutMs);
    }

    const juce::ScopedJuceInitialiser_GUI juceInit;
    ScopedHostingClock clock;
    int latencyReports = 0;
    std::mutex reportsMutex;
    std::vector<Report> reports;
    std::unique_ptr<TrackEngine> engine;
    std::unique_ptr<TrackEngineSyncTestAccess> access;
    bool installed = false;
};

TEST_F(TrackEngineChildSyncTest, ChangesInQuickSuccessionAreCopiedOnceTwoHundredMillisecondsAfterTheLast)
{
    ASSERT_TRUE(installed);
    const auto before = access->identity();
    for (int change = 0; change < 10; ++change)
    {
        childChangesProgram(1 + change % 3);
        ASSERT_TRUE(runPostedMessages());
        clock.advance(50.0);
    }
    // The last change came 50 ms ago: 149 ms more and it is still too early.
    clock.advance(149.0);
    turn();
    EXPECT_TRUE(countedReports().empty());
    EXPECT_EQ(access->syncedCount(), 0u);

    clock.advance(1.0);
    ASSERT_TRUE(waitForCountedReport(1));
    turn();
    const auto counted = countedReports();
    ASSERT_EQ(counted.size(), 1u);
    EXPECT_EQ(counted[0].count, 10u);
    EXPECT_TRUE(counted[0].settled);
    EXPECT_EQ(access->syncedCount(), 10u);
    EXPECT_FALSE(access->syncScheduled());

    // The render child and the saved child hold the last state the authoring instance reached.
    juce::MemoryBlock authoringState;
    authoring().getStateInformation(authoringState);
    EXPECT_EQ(render().getCurrentProgram(), 1 + 9 % 3);
    const auto saved = access->savedChild();
    ASSERT_TRUE(saved.hasValue());
    EXPECT_EQ(saved->state, authoringState);
    EXPECT_EQ(saved->renderIdentity, runtime().getRenderIdentity());
    const auto after = access->identity();
    EXPECT_EQ(after.lineage, before.lineage);
    EXPECT_EQ(after.revision, before.revision + 1);
    EXPECT_EQ(after.savedLineage, after.lineage);
    EXPECT_EQ(after.savedRevision, after.revision);
}

TEST_F(TrackEngineChildSyncTest, AnEngineGoneWhileACopyIsPendingLeavesNothingOfItsOwnBehind)
{
    ASSERT_TRUE(installed);
    childChangesProgram(2);
    // The clock stands still: the copy, once scheduled, stays pending.
    ASSERT_TRUE(runMessageLoopUntil([&] { return access->syncScheduled(); }, generousWaitMs));
    const auto gate = access->callbackGate();
    access.reset();
    engine.reset();
    EXPECT_TRUE(gate.expired());
}

TEST_F(TrackEngineChildSyncTest, AChangeWhileAnOperationRunsIsNeitherCountedNorScheduled)
{
    ASSERT_TRUE(installed);
    access->setBusy(true);
    childChangesProgram(2);
    EXPECT_EQ(access->changeCount(), 0u);
    EXPECT_FALSE(access->syncScheduled());
    access->setBusy(false);
}

TEST_F(TrackEngineChildSyncTest, AMappedParameterIsReportedAtOnceWithoutACount)
{
    ASSERT_TRUE(installed);
    authoring().reportValue(0, 0.75f);
    EXPECT_EQ(access->changeCount(), 0u);
    const auto all = reportsSoFar();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().count, 0u);
    EXPECT_TRUE(all.back().settled);
}

TEST_F(TrackEngineChildSyncTest, ChangesOfAChildThatWasReplacedAreDropped)
{
    ASSERT_TRUE(installed);
    childChangesProgram(1);
    access->bumpChildInstallCount();
    clock.advance(200.0);
    ASSERT_TRUE(runMessageLoopUntil([&] { return access->syncedCount() == 1u; }, 3000));
    EXPECT_TRUE(countedReports().empty());
    EXPECT_FALSE(access->savedChild().hasValue());
}

TEST_F(TrackEngineChildSyncTest, TheLastRevisionIsFollowedByANewLineageAtRevisionOne)
{
    ASSERT_TRUE(installed);
    access->setRevision(std::numeric_limits<std::uint64_t>::max());
    const auto before = access->identity();
    childChangesProgram(3);
    clock.advance(200.0);
    ASSERT_TRUE(waitForCountedReport(1));
    const auto after = access->identity();
    EXPECT_NE(after.lineage, before.lineage);
    EXPECT_FALSE(after.lineage.isEmpty());
    EXPECT_EQ(after.revision, 1u);
    EXPECT_EQ(after.savedRevision, 1u);
    EXPECT_EQ(after.savedLineage, after.lineage);
}

// Each reason not to copy now holds the copy off without losing a change: the retries go on, and the
// first one after the reason ended copies every change in one report.
TEST_F(TrackEngineChildSyncTest, EveryReasonToWaitDefersTheCopyUntilItEnds)
{
    ASSERT_TRUE(installed);
    auto& sync = *access;
    std::shared_ptr<SeqlockWriteSection> writer;
    std::unique_ptr<OperationHolder> restore;
    const std::vector<HoldCase> cases{
        {"saved child waiting for its restore", [&] { sync.setRestorePending(true); },
         [&] { sync.setRestorePending(false); }},
        {"a writer of the child state inside",
         [&] { writer = std::make_shared<SeqlockWriteSection>(sync.enterWriter()); },
         [&] { writer.reset(); }},
        {"a restore on another thread holding the operation",
         [&] { restore = std::make_unique<OperationHolder>(sync.operationMutex()); },
         [&] { restore.reset(); }},
        {"a pattern-wide lock edit", [&] { sync.setLockEditInProgress(true); },
         [&] { sync.setLockEditInProgress(false); }},
    };
    std::uint64_t changes = 0;
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        const auto before = access->identity();
        const auto reportsBefore = countedReports().size();
        each.begin();
        for (int change = 0; change < 3; ++change)
            childChangesProgram(1 + (change + static_cast<int>(changes)) % 3);
        changes += 3;
        clock.advance(500.0);
        turn();
        access->syncNow(true);
        EXPECT_EQ(countedReports().size(), reportsBefore);
        EXPECT_EQ(access->identity().revision, before.revision);
        EXPECT_TRUE(access->syncScheduled());

        each.end();
        ASSERT_TRUE(waitForCountedReport(reportsBefore + 1));
        EXPECT_EQ(countedReports().back().count, changes);
        EXPECT_EQ(access->identity().revision, before.revision + 1);
    }
}

// A child that changes again while its state is being read: the copy is not taken, and the retry covers
// both changes in one report.
class TrackEngineChildSyncRaceTest : public TrackEngineChildSyncTest
{
protected:
    static FakeHostedInstance::Options racingOptions(std::atomic<int>* pendingRaces)
    {
        auto options = synthOptions();
        options.onGetState = [pendingRaces](FakeHostedInstance& fake)
        {
            if (pendingRaces->load() > 0 && pendingRaces->fetch_sub(1) > 0)
                fake.onOwnThread([](FakeHostedInstance& self) { self.reportProgramChange(3); });
        };
        return options;
    }

    TrackEngineChildSyncRaceTest() : TrackEngineChildSyncTest(racingOptions(&races)) {}

    // The render double shares the options, but only the authoring instance's state is read by the sync.
    inline static std::atomic<int> races{0};
};

TEST_F(TrackEngineChildSyncRaceTest, ACaptureThatRacesANewerChangeIsRetriedAndCoversBoth)
{
    ASSERT_TRUE(installed);
    const auto before = access->identity();
    childChangesProgram(1);
    clock.advance(200.0);
    races = 1;
    // The pump lets the authoring instance render its change, then the copy is tried at once.
    engine->refreshChildState();
    EXPECT_EQ(races.load(), 0);
    EXPECT_EQ(access->changeCount(), 2u);
    EXPECT_EQ(access->syncedCount(), 0u);
    EXPECT_TRUE(countedReports().empty());

    clock.advance(200.0);
    ASSERT_TRUE(waitForCountedReport(1));
    turn();
    const auto counted = countedReports();
    ASSERT_EQ(counted.size(), 1u);
    EXPECT_EQ(counted[0].count, 2u);
    EXPECT_EQ(access->identity().revision, before.revision + 1);
    EXPECT_EQ(render().getCurrentProgram(), 3);
}

} // namespace
} // namespace velkora

namespace velkora
{
namespace
{

// The authoring instance the user sees follows the step whose locks are edited; the lock baselines
// follow the child before a save, but only while nothing makes its values unsettled.
class TrackEngineLockViewTest : public TrackEngineChildSyncTest
{
protected:
    TrackEngineLockViewTest() = default;
    explicit TrackEngineLockViewTest(FakeHostedInstance::Options options)
        : TrackEngineChildSyncTest(std::move(options))
    {
    }
    float authoringValue(int position) { return authoring().parameterAt(position)->getValue(); }
};

TEST_F(TrackEngineLockViewTest, TheAuthoringInstanceShowsTheEditedStepsLocksAndReturnsToTheBaselines)
{
    ASSERT_TRUE(installed);
    ASSERT_TRUE(engine->refreshKnownParameterValues());
    auto& locks = access->locks();
    ASSERT_TRUE(locks.setLock("level", 0, 5, 0.875f));
    ASSERT_TRUE(locks.setLock("level", 0, 9, 0.125f));
    ASSERT_TRUE(locks.setLock("tone", 1, 9, 0.75f));

    engine->setLockEditStep(5);
    EXPECT_EQ(static_cast<std::int32_t>(runtime().getParameterCaptureState()), 5);
    EXPECT_FLOAT_EQ(authoringValue(0), 0.875f);
    EXPECT_FLOAT_EQ(authoringValue(1), 0.5f);

    engine->setLockEditStep(9);
    EXPECT_EQ(static_cast<std::int32_t>(runtime().getParameterCaptureState()), 9);
    EXPECT_FLOAT_EQ(authoringValue(0), 0.125f);
    EXPECT_FLOAT_EQ(authoringValue(1), 0.75f);

    engine->setLockEditStep(-1);
    EXPECT_EQ(static_cast<std::int32_t>(runtime().getParameterCaptureState()), -1);
    EXPECT_FLOAT_EQ(authoringValue(0), 0.5f);
    EXPECT_FLOAT_EQ(authoringValue(1), 0.5f);
    // Moving the view is no edit of the child's own state.
    EXPECT_EQ(access->changeCount(), 0u);
}

// With a third parameter that no step locks.
class TrackEngineLockViewResetTest : public TrackEngineLockViewTest
{
protected:
    static FakeHostedInstance::Options threeParameters()
    {
        auto options = synthOptions();
        options.parameters.push_back({"drive", "Drive", 0.5f});
        return options;
    }
    TrackEngineLockViewResetTest() : TrackEngineLockViewTest(threeParameters()) {}
};

TEST_F(TrackEngineLockViewResetTest, LeavingAStepPutsTheSavedStateBackBeforeTheNextStepsLocks)
{
    ASSERT_TRUE(installed);
    ASSERT_TRUE(engine->refreshKnownParameterValues());
    const auto snapshot = runtime().capturePluginSnapshot();
    ASSERT_TRUE(snapshot.has_value());
    access->saveChild(*snapshot);
    ASSERT_TRUE(access->locks().setLock("level", 0, 5, 0.875f));
    ASSERT_TRUE(access->locks().setLock("tone", 1, 9, 0.75f));

    engine->setLockEditStep(5);
    // Something the step's locks do not cover moved in the instance the user sees.
    authoring().parameterAt(2)->setValue(0.875f);

    engine->setLockEditStep(9);
    EXPECT_FLOAT_EQ(authoringValue(0), 0.5f);
    EXPECT_FLOAT_EQ(authoringValue(1), 0.75f);
    EXPECT_FLOAT_EQ(authoringValue(2), 0.5f);
}

TEST_F(TrackEngineLockViewTest, TheBaselinesFollowTheChildOnlyWhileItsValuesAreSettled)
{
    ASSERT_TRUE(installed);
    ASSERT_TRUE(engine->refreshKnownParameterValues());
    // The child's value moved without a report the capture path would have taken in.
    authoring().parameterAt(0)->setValue(0.25f);

    auto& rt = runtime();
    auto& sync = *access;
    const std::vector<HoldCase> unsettled{
        {"transport playing", [&] { sync.setPlayingSeen(true); }, [&] { sync.setPlayingSeen(false); }},
        {"lock-edit step selected", [&] { rt.setParameterCaptureStep(5); },
         [&] { rt.setParameterCaptureStep(-1); }},
        {"operation running", [&] { sync.setBusy(true); }, [&] { sync.setBusy(false); }},
        {"editor session mounted", [&] { RuntimeAccess::setEditorSessionMounted(rt, true); },
         [&] { RuntimeAccess::setEditorSessionMounted(rt, false); }},
    };
    for (const auto& each : unsettled)
    {
        SCOPED_TRACE(each.name);
        each.begin();
        EXPECT_FALSE(engine->refreshKnownParameterValues());
        EXPECT_FLOAT_EQ(access->locks().knownParameterValue("level").value_or(-1.0f), 0.5f);
        each.end();
    }
    {
        SCOPED_TRACE("a writer of the child state inside");
        const auto writer = access->enterWriter();
        EXPECT_FALSE(engine->refreshKnownParameterValues());
    }

    EXPECT_TRUE(engine->refreshKnownParameterValues());
    EXPECT_FLOAT_EQ(access->locks().knownParameterValue("level").value_or(-1.0f), 0.25f);
}

TEST_F(TrackEngineLockViewTest, ALatencyChangeIsReportedOnceAndOnRequestAgain)
{
    ASSERT_TRUE(installed);
    const auto before = latencyReports;
    engine->refreshReportedLatency();
    EXPECT_EQ(latencyReports, before);

    render().setLatencySamples(64);
    engine->refreshReportedLatency();
    EXPECT_EQ(latencyReports, before + 1);
    EXPECT_EQ(runtime().getRenderLatencySamples(), 64);
    engine->refreshReportedLatency();
    EXPECT_EQ(latencyReports, before + 1);

    engine->reportLatencyNow();
    EXPECT_EQ(latencyReports, before + 2);
}

} // namespace
} // namespace velkora
