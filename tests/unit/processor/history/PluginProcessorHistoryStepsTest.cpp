/*
 * Drives a real PluginProcessor through undo and redo of its history and checks what the user, the
 * host and the history store then see. The fixture keeps one processor with a recording listener,
 * and a probe that lets a test declare the children busy. A step runs at once, is refused, or
 * waits on a timer for the children, and the tests cover these three outcomes in turn. Waiting
 * steps and host requests finish on the message loop, so a test has to pump it before it checks
 * their result.
 */
#include "engine/track/TrackEngine.h"
#include "processor/frame/PluginProcessor.h"
#include "processor/history/HistoryDocument.h"
#include "support/FakeHostedInstance.h"
#include "support/HistoryDocumentFixtures.h"
#include "support/HostReportLog.h"
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/MessageLoop.h"
#include "support/MessageLoopConditions.h"
#include "support/ProcessorTrackListSupport.h"
#include "support/ScopedHostingClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace velkora
{
namespace
{

// What the processor tells its host, as the VST 3 client passes it on: for "stateRevision" the gesture
// begins ('b'), announced values ('v') and gesture ends ('e'), and every state-change notice ('n').
struct RevisionHost : juce::AudioProcessorListener
{
    // No parameter is reported under index -1, so nothing is recorded as a revision until the
    // fixture sets the real index.
    int revisionIndex = -1;
    std::string events;
    std::vector<int> announced;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        if (index != revisionIndex)
            return;
        events += 'v';
        // The host sees the value normalised to 0..1, so scaling by 65535 gives back the revision
        // number: 3 / 65535 becomes 3 again. Rounding matters because the float may fall just
        // below the whole number.
        announced.push_back(juce::roundToInt(value * 65535.0f));
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // A processor change can also concern latency, program or parameter info. Those leave this
        // flag unset and must not count as a notice of changed state.
        if (details.nonParameterStateChanged)
            events += 'n';
    }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        if (index == revisionIndex)
            events += 'b';
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        if (index == revisionIndex)
            events += 'e';
    }
    void clear()
    {
        events.clear();
        announced.clear();
    }
};

// Tests that loop over cases replace the processor for each one. They have to take the listener
// off the old processor first and put it on the new one, and set childrenIdleProbe again where
// they want to control it, because the constructor below arranges this for the first processor
// alone.
struct HistorySteps : ::testing::Test
{
    // Declared first and so destroyed last: the processor and its timers need JUCE's message
    // manager for their whole life.
    const juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<PluginProcessor> processor = std::make_unique<PluginProcessor>();
    RevisionHost host;
    bool childrenIdle = true;

    HistorySteps()
    {
        host.revisionIndex = processor->getHostParameters().stateRevision->getParameterIndex();
        processor->addListener(&host);
        // Stands in for a child that has changes to render or a gesture open.
        processor->childrenIdleProbe = [this] { return childrenIdle; };
    }
    ~HistorySteps() override
    {
        // The host member is destroyed before the processor, so it must stop listening here. The
        // pointer is null after a test that destroyed the processor itself, and such a test
        // removes the listener beforehand.
        if (processor != nullptr)
            processor->removeListener(&host);
    }

    HistoryStore& history() { return processor->getHistory(); }
    int note() const { return processor->getTrackNote(0); }
    int current() const { return processor->currentHostUndoRevision.load(); }
    int revisionValue() const { return processor->getHostParameters().stateRevision->get(); }
    // The position of the current entry counted from 0, so 0 means that nothing can be undone.
    std::int64_t cursor() const { return processor->getHistory().census().cursor; }

    // A snapshot of the state in force, written by the processor's own history writer, so that it
    // can be compared with the images the store holds.
    HistoryImage writtenState()
    {
        HistoryImage image;
        processor->writeStateForHistory(image);
        return image;
    }
    // A missing image counts as not holding the state, so a failed lookup shows up as a failed
    // expectation and not as a crash. The comparison covers the image's state block alone.
    bool holds(const HistoryImagePtr& image, const HistoryImage& state) const
    {
        return image != nullptr &&
               historyImagesEqual(image->state, state.state.getData(), state.state.getSize());
    }

    // A host's save on its own thread ends within two seconds: nothing left the authoring mutex held.
    bool hostSaveFinishes()
    {
        // Detached, so that a save that never ends fails the test instead of hanging it.
        auto saved = std::make_shared<std::promise<std::size_t>>();
        // The future is taken before the thread starts. The thread shares ownership of the
        // promise, so a save that finishes after the two seconds still has a promise to fulfil.
        auto result = saved->get_future();
        std::thread(
            [saved, target = processor.get()]
            {
                juce::MemoryBlock chunk;
                target->getStateInformation(chunk);
                saved->set_value(chunk.getSize());
            })
            .detach();
        // The result is read only once it is ready, since get() would otherwise block for as long
        // as the save does. An empty chunk counts as a failure too.
        return result.wait_for(std::chrono::seconds(2)) == std::future_status::ready && result.get() > 0;
    }

    static bool pumpUntil(const std::function<bool()>& condition)
    {
        return runMessageLoopUntil(condition, generousWaitMs);
    }
    // The processor's timer for a waiting history step ticks every 10 ms: it has come round since.
    static void letTheStepTimerRun()
    {
        EXPECT_TRUE(letTimersRun(10, 3));
    }
    // A continuous edit's calm spell (300 ms) has had its chance to end in a capture since.
    static void letTheCalmSpellPass()
    {
        EXPECT_TRUE(letTimersRun(300, 2));
    }

    // Appends an entry holding the block as it stands and makes it current, as a history image would be.
    void appendRawEntry(const juce::MemoryBlock& block)
    {
        ASSERT_NE(history().appendHistoryImage(makeSharedHistoryImage(HistoryImage{block, {}})), 0u);
    }

    // The current state with an attribute of its root changed (or removed when no value is given).
    juce::MemoryBlock currentDocumentWith(const char* attribute, std::optional<int> value)
    {
        const auto state = writtenState();
        auto root = HistoryDocument::decode(state.state.getData(), state.state.getSize());
        EXPECT_NE(root, nullptr);
        // The assertion above is an EXPECT because gtest's fatal ASSERT macros need a function
        // that returns void. The test is already marked as failed here, and the empty block merely
        // lets it go on.
        if (root == nullptr)
            return {};
        if (value)
            root->setAttribute(attribute, *value);
        else
            root->removeAttribute(attribute);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary(*root, block);
        return block;
    }
};

// The same story as a listener on the parameters sees it: "stateRevision"'s gesture begins, values and ends,
// and every state-change notice.
std::string revisionReports(const HostReportLog& log, int revisionIndex)
{
    std::string events;
    for (const auto& report : log.reports())
    {
        // A processor change belongs to no parameter, so it is handled before the filter on the
        // parameter index, which would otherwise drop it.
        if (report.kind == HostReportLog::Kind::processorChange)
        {
            if (report.details.nonParameterStateChanged)
                events += 'n';
            continue;
        }
        if (report.index != revisionIndex)
            continue;
        events += report.kind == HostReportLog::Kind::gestureBegin ? 'b'
                  : report.kind == HostReportLog::Kind::gestureEnd ? 'e'
                                                                   : 'v';
    }
    return events;
}

// Sequences of edits (note n), undos (u) and redos (r). After every operation the note, the cursor, the
// availability and the result are as listed; every applied step also restores exactly the neighbouring
// entry, leaves the host one fresh revision inside one gesture followed by one notice, keeps the state
// it left as the image of the revision left, and binds the fresh revision to the entry reached. A refused
// step changes nothing and tells the host nothing.
TEST_F(HistorySteps, SequencesOfEditsUndosAndRedosWalkTheHistoryWithOneFreshRevisionPerStep)
{
    struct Op
    {
        char kind;   // 'n' edit the note, 'u' undo, 'r' redo
        int value;   // the note for 'n'
        bool result; // for 'u' and 'r'
        int note;
        std::int64_t cursor;
    };
    struct Case
    {
        const char* name;
        std::vector<Op> ops;
    };
    // The last sequence in numbers: notes 60, 61, 62 are entries 0, 1, 2. One undo moves the
    // cursor to 1, and the edit to 63 replaces entry 2, leaving 60, 61, 63 with the cursor at 2.
    // Redo is refused there because no entry 3 exists, while undo and redo now go between 61 and
    // 63.
    const Case cases[] = {
        {"undo on the first entry", {{'u', 0, false, 60, 0}}},
        {"redo on the last entry", {{'n', 61, true, 61, 1}, {'r', 0, false, 61, 1}}},
        {"edit, undo, redo", {{'n', 61, true, 61, 1}, {'u', 0, true, 60, 0}, {'r', 0, true, 61, 1}}},
        {"two edits, both undone, one redone",
         {{'n', 61, true, 61, 1},
          {'n', 62, true, 62, 2},
          {'u', 0, true, 61, 1},
          {'u', 0, true, 60, 0},
          {'u', 0, false, 60, 0},
          {'r', 0, true, 61, 1}}},
        {"an edit after an undo drops the redo tail",
         {{'n', 61, true, 61, 1},
          {'n', 62, true, 62, 2},
          {'u', 0, true, 61, 1},
          {'n', 63, true, 63, 2},
          {'r', 0, false, 63, 2},
          {'u', 0, true, 61, 1},
          {'r', 0, true, 63, 2}}},
    };

    for (const auto& c : cases)
    {
        processor->removeListener(&host);
        // Each sequence starts from a history with a single entry at note 60. The idle probe is
        // not set on this new processor, so its own check of the children decides.
        processor = std::make_unique<PluginProcessor>();
        processor->addListener(&host);
        HostReportLog parameterView(*processor);
        ASSERT_EQ(note(), 60) << c.name;
        EXPECT_FALSE(processor->isHistoryStepTimerRunning()) << c.name;
        // Collects the revisions of the start, the edits and the steps, so that a step which
        // reuses an earlier number is caught, even one from several operations back.
        std::set<int> revisionsSeen{current()};

        for (std::size_t i = 0; i < c.ops.size(); ++i)
        {
            const auto& op = c.ops[i];
            const auto where = std::string(c.name) + ", operation " + std::to_string(i + 1);
            host.clear();
            parameterView.clear();
            if (op.kind == 'n')
            {
                ASSERT_TRUE(processor->setTrackNote(0, op.value)) << where;
                revisionsSeen.insert(current());
                EXPECT_EQ(note(), op.note) << where;
                // An edit's row is compared on the note here. The cursor it led to shows in the
                // rows of the steps that follow.
                continue;
            }

            const int direction = op.kind == 'u' ? -1 : 1;
            const auto before = writtenState();
            const auto leftRevision = current();
            // Asked before the step, because afterwards the neighbours are those of the entry
            // reached. The answer names both ends of the step, the entry being left and the one to
            // be entered, with the latter's image.
            const auto target = history().findStepTarget(direction);
            const auto entries = history().census().entryIds;

            EXPECT_EQ(processor->stepHistory(direction), op.result) << where;
            EXPECT_EQ(note(), op.note) << where;
            EXPECT_EQ(cursor(), op.cursor) << where;
            EXPECT_EQ(history().census().entryIds, entries) << where << ": a step adds no entry";
            EXPECT_EQ(revisionValue(), current()) << where;
            EXPECT_EQ(revisionReports(parameterView, host.revisionIndex), host.events) << where;
            const auto availability = processor->historyAvailability();
            EXPECT_EQ(availability.canUndo, op.cursor > 0) << where;
            // With two entries and the cursor at 1, 1 + 1 < 2 is false and there is nothing to
            // redo; at cursor 0, 0 + 1 < 2 allows it. The count taken before the step still holds
            // because a step adds no entry.
            EXPECT_EQ(availability.canRedo, op.cursor + 1 < static_cast<std::int64_t>(entries.size()))
                << where;

            if (!op.result)
            {
                EXPECT_EQ(host.events, "") << where;
                EXPECT_EQ(current(), leftRevision) << where;
                EXPECT_TRUE(historyImagesEqual(before.state, writtenState().state.getData(),
                                               writtenState().state.getSize()))
                    << where;
                continue;
            }

            ASSERT_TRUE(target.has_value()) << where;
            const auto now = writtenState();
            EXPECT_TRUE(holds(target->targetImage, now)) << where << ": the neighbouring entry is in force";
            EXPECT_EQ(history().currentEntryId(), target->targetEntryId) << where;
            // The order counts as well as the number: the gesture begins, the value is announced,
            // the notice follows, and the gesture closes last.
            EXPECT_EQ(host.events, "bvne") << where << ": one announced revision in one gesture, one notice";
            ASSERT_EQ(host.announced.size(), 1u) << where;
            EXPECT_EQ(host.announced[0], current()) << where;
            EXPECT_TRUE(revisionsSeen.insert(current()).second) << where << ": the revision is a fresh one";
            // The host can return to the revision left, so its image must be the state before the
            // step. After an undo from note 61 to 60, the old revision still gives 61 and is bound
            // to that entry, while the fresh one gives 60 and is bound to the first entry.
            EXPECT_TRUE(holds(history().findHistoryImageForRevision(static_cast<std::uint32_t>(leftRevision)),
                              before))
                << where << ": the revision left holds the state left";
            EXPECT_EQ(history().boundEntry(static_cast<std::uint32_t>(leftRevision)), target->currentEntryId)
                << where;
            EXPECT_TRUE(
                holds(history().findHistoryImageForRevision(static_cast<std::uint32_t>(current())), now))
                << where;
            EXPECT_EQ(history().boundEntry(static_cast<std::uint32_t>(current())), target->targetEntryId)
                << where;
            EXPECT_FALSE(processor->isRevisionGestureOpen()) << where;
        }
    }
}

TEST_F(HistorySteps, AnEditFollowedAtOnceByAnUndoIsCommittedFirstAndThenUndone)
{
    // A continuous edit waits for its calm spell before it becomes an entry.
    processor->beginEditScope();
    ASSERT_TRUE(processor->setTrackNote(0, 61));
    processor->endEditScope(true);
    ASSERT_EQ(history().census().entryIds.size(), 1u) << "the capture still waits";

    // One entry exists at this point, so without committing the waiting edit there would be
    // nothing to step back to. The undo first makes it entry 1 and then moves the cursor to 0.
    EXPECT_TRUE(processor->undo());
    EXPECT_EQ(note(), 60);
    EXPECT_EQ(history().census().entryIds.size(), 2u) << "the edit became its own entry first";
    EXPECT_EQ(cursor(), 0);
    letTheCalmSpellPass();
    EXPECT_EQ(history().census().entryIds.size(), 2u) << "and is not captured again after the calm spell";
    EXPECT_EQ(note(), 60);

    // This also shows that the redo tail outlived the calm spell. A late capture at cursor 0 would
    // have dropped the entry for 61 and added its own, which leaves the count at 2 and would not
    // show there.
    EXPECT_TRUE(processor->redo());
    EXPECT_EQ(note(), 61);
}

// A child's own change is marked outside any edit scope, so no revision gesture is open while its capture
// waits; an undo still makes it an entry first and undoes only it.
TEST_F(HistorySteps, AnUndoRightAfterAChildsOwnChangeUndoesThatChange)
{
    for (const bool continuous : {false, true})
    {
        SCOPED_TRACE(continuous ? "continuous mark" : "one-shot mark");
        processor->removeListener(&host);
        processor = std::make_unique<PluginProcessor>();
        processor->addListener(&host);
        processor->childrenIdleProbe = [this] { return childrenIdle; };

        ASSERT_TRUE(processor->setTrackNote(0, 61));
        ASSERT_FALSE(processor->isRevisionGestureOpen());
        // The change as the engine reports one made inside the child: no scope around it.
        auto& runtime = *processor->getTrackRuntime(0);
        // Goes straight to the engine and past the processor's setTrackNote, which would have made
        // an entry of its own. The history now has entries for 60 and 61 while the track already
        // plays 62.
        ASSERT_TRUE(runtime.engine->setTrackNote(62));
        processor->markChildStateEdited(runtime, continuous, runtime.engine->getChildStateChangeCount() + 1);
        ASSERT_FALSE(processor->isRevisionGestureOpen());

        EXPECT_TRUE(processor->undo());
        EXPECT_EQ(note(), 61);
        EXPECT_EQ(history().census().entryIds.size(), 3u) << "the change became its own entry first";
        EXPECT_TRUE(processor->redo());
        EXPECT_EQ(note(), 62);
        EXPECT_TRUE(processor->undo());
        EXPECT_EQ(note(), 61);
        letTheCalmSpellPass();
        EXPECT_EQ(history().census().entryIds.size(), 3u) << "and is not captured again later";
        EXPECT_EQ(note(), 61);
    }
}

TEST_F(HistorySteps, TheHostsUndoOfAStepRestoresTheStateBeforeItAndItsEntry)
{
    ASSERT_TRUE(processor->setTrackNote(0, 61));
    const auto editRevision = current();
    const auto editEntry = history().currentEntryId();
    ASSERT_TRUE(processor->undo());
    ASSERT_EQ(note(), 60);
    // If the step had kept the edit's revision, writing that number back below would change
    // nothing and the host would have no way to ask for the earlier state.
    ASSERT_NE(current(), editRevision);

    // The host's undo writes back the revision that was current before the step.
    auto* parameter = processor->getHostParameters().stateRevision;
    // The parameter takes normalised values, so the revision number is converted first. The
    // processor restores the state in its own time, hence the wait on the message loop after this.
    parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(editRevision)));
    ASSERT_TRUE(pumpUntil([this, editRevision] { return current() == editRevision; }));
    EXPECT_EQ(note(), 61);
    // The revision written back is still bound to the edit's entry, and that binding is what tells
    // the history where to put its cursor.
    EXPECT_EQ(history().currentEntryId(), editEntry) << "the cursor is back on the edit's entry";
    EXPECT_EQ(history().census().entryIds.size(), 2u) << "and the history is kept";

    // The editor's undo goes on from there.
    EXPECT_TRUE(processor->undo());
    EXPECT_EQ(note(), 60);
}

TEST_F(HistorySteps, KnobChangesAreUndoneToTheValueBeforeAndRedoneToTheValueAfter)
{
    processor->setOutputGainDecibels(-12.0f);
    ASSERT_FLOAT_EQ(processor->getOutputGainDecibels(), -12.0f);
    // The gesture joins the three values into one entry. The first undo therefore goes from 0.7 to
    // 0.0 and not to 0.4, and the second one reaches the gain change before it.
    processor->beginModulationSourceGesture(2);
    for (float value : {0.2f, 0.4f, 0.7f})
        processor->setModulationSourceValue(2, value);
    processor->endModulationSourceGesture(2);

    ASSERT_TRUE(processor->undo());
    EXPECT_FLOAT_EQ(processor->getModulationSourceValue(2), 0.0f);
    EXPECT_FLOAT_EQ(processor->getOutputGainDecibels(), -12.0f);
    ASSERT_TRUE(processor->undo());
    EXPECT_FLOAT_EQ(processor->getOutputGainDecibels(), 0.0f);
    ASSERT_TRUE(processor->redo());
    EXPECT_FLOAT_EQ(processor->getOutputGainDecibels(), -12.0f);
    ASSERT_TRUE(processor->redo());
    EXPECT_FLOAT_EQ(processor->getModulationSourceValue(2), 0.7f);
}

// Every way out of a step that is refused or deferred leaves the authoring mutex free: a host's save on
// another thread right after it finishes.
TEST_F(HistorySteps, EveryRefusedOrDeferredStepLeavesTheModelFreeForTheHostsSave)
{
    struct Case
    {
        const char* name;
        std::function<void(HistorySteps&)> arrange;
        int direction;
        bool result;
        std::function<void(HistorySteps&)> tidy;
    };
    // Leaves two entries with the cursor on the last, so an undo would be possible. Direction 2 is
    // then refused for the direction itself, and a redo because nothing follows.
    const auto editOnce = [](HistorySteps& t) { ASSERT_TRUE(t.processor->setTrackNote(0, 61)); };
    // Places the given block between the first entry and an edit to 61, so that the next undo has
    // the block as its target. The edit on top keeps the state in force a good one that must
    // survive the refusal.
    const auto withRawEntryBelow = [](juce::MemoryBlock block)
    {
        return [block](HistorySteps& t)
        {
            t.appendRawEntry(block);
            ASSERT_TRUE(t.processor->setTrackNote(0, 61));
        };
    };
    const Case cases[] = {
        {"no such direction", editOnce, 2, false, {}},
        {"undo on the first entry", {}, -1, false, {}},
        {"redo on the last entry", editOnce, 1, false, {}},
        {"children busy: deferred",
         [](HistorySteps& t)
         {
             ASSERT_TRUE(t.processor->setTrackNote(0, 61));
             t.childrenIdle = false;
         },
         -1, true,
         [](HistorySteps& t)
         {
             // The waiting step is dropped before the children count as idle again, so that no
             // later timer tick can carry it out.
             t.processor->clearPendingHistoryStep();
             t.childrenIdle = true;
         }},
        {"an edit scope open",
         [](HistorySteps& t)
         {
             ASSERT_TRUE(t.processor->setTrackNote(0, 61));
             t.processor->beginEditScope();
         },
         -1, false, [](HistorySteps& t) { t.processor->endEditScope(false); }},
        {"a host request that must wait",
         [](HistorySteps& t)
         {
             ASSERT_TRUE(t.processor->setTrackNote(0, 61));
             t.processor->beginEditScope();
             t.processor->onHostUndoRevisionChanged(0);
         },
         -1, false, [](HistorySteps& t) { t.processor->endEditScope(false); }},
        {"a target that does not decode",
         withRawEntryBelow(juce::MemoryBlock("not a document", 14)),
         -1,
         false,
         {}},
        {"a target with another root",
         withRawEntryBelow(fixtures::historyDocument(3, 0, "OTHER_ROOT")),
         -1,
         false,
         {}},
        {"a target without a revision", {}, -1, false, {}},
        {"a target the reader refuses", {}, -1, false, {}},
    };

    for (const auto& c : cases)
    {
        processor->removeListener(&host);
        processor = std::make_unique<PluginProcessor>();
        processor->addListener(&host);
        processor->childrenIdleProbe = [this] { return childrenIdle; };
        const std::string name = c.name;
        // These two documents are made from the new processor's own state, which does not exist
        // yet when the table is built. The rows leave arrange empty and are picked out by name, so
        // a name changed in the table must be changed here too.
        if (name == "a target without a revision")
            withRawEntryBelow(currentDocumentWith("hostUndoRevision", std::nullopt))(*this);
        else if (name == "a target the reader refuses")
            withRawEntryBelow(currentDocumentWith("schemaVersion", 5))(*this);
        else if (c.arrange)
            c.arrange(*this);

        const auto before = writtenState();
        const auto entryBefore = history().currentEntryId();
        const auto revisionBefore = current();
        // A deferred step also returns true, although nothing has moved yet. That is why the
        // checks below expect an unchanged entry, revision and state for the deferred row just as
        // for the refused ones.
        EXPECT_EQ(processor->stepHistory(c.direction), c.result) << c.name;
        EXPECT_FALSE(processor->historyStepApplying.load()) << c.name;
        EXPECT_TRUE(hostSaveFinishes()) << c.name;
        EXPECT_EQ(history().currentEntryId(), entryBefore) << c.name;
        EXPECT_EQ(current(), revisionBefore) << c.name;
        EXPECT_EQ(revisionValue(), revisionBefore) << c.name;
        const auto after = writtenState();
        EXPECT_TRUE(historyImagesEqual(before.state, after.state.getData(), after.state.getSize())) << c.name;
        // A revision gesture may stay open only as long as an edit scope does. Two rows still have
        // their scope open at this point, and tidy closes it afterwards.
        EXPECT_FALSE(processor->isRevisionGestureOpen() && !processor->getEditScopeState().depth) << c.name;
        if (c.tidy)
            c.tidy(*this);
    }

    // Held by another thread, the mutex refuses the step, and nothing of the step keeps it afterwards.
    ASSERT_TRUE(processor->setTrackNote(0, 62));
    {
        // Held in a block of its own so that the mutex is free again before the save below, which
        // needs it to finish.
        const HeldAuthoringMutex held(*processor);
        // The entry beneath is the ordinary edit to 61 and not the damaged one from the last row,
        // so the held mutex is the sole reason for this refusal.
        EXPECT_FALSE(processor->undo());
    }
    EXPECT_TRUE(hostSaveFinishes());
    EXPECT_EQ(note(), 62);
}

TEST_F(HistorySteps, AStepForBusyChildrenWaitsAndRunsOnceTheyAreIdle)
{
    ScopedHostingClock clock;
    ASSERT_TRUE(processor->setTrackNote(0, 61));
    childrenIdle = false;

    EXPECT_TRUE(processor->undo()) << "deferred";
    EXPECT_EQ(note(), 61);
    EXPECT_TRUE(processor->hasPendingHistoryStep());
    EXPECT_TRUE(processor->isHistoryStepTimerRunning());
    // The new request neither replaces the waiting step nor queues behind it, so a user who
    // presses undo twice gets one step.
    EXPECT_FALSE(processor->undo()) << "a second step while one waits";
    EXPECT_FALSE(processor->redo());
    letTheStepTimerRun();
    EXPECT_EQ(note(), 61) << "the children are still busy";

    // 400 ms stays within the half second a step may wait. The clock moves only by such calls, so
    // the time spent in the message loop does not count against the step.
    clock.advance(400);
    childrenIdle = true;
    ASSERT_TRUE(pumpUntil([this] { return note() == 60; }));
    EXPECT_EQ(cursor(), 0);
    EXPECT_FALSE(processor->hasPendingHistoryStep());
    EXPECT_TRUE(pumpUntil([this] { return !processor->isHistoryStepTimerRunning(); }));
}

TEST_F(HistorySteps, AChildWithUnrenderedChangesHoldsTheStepBackUntilItHasRenderedThem)
{
    // The step's half second cannot run out while the test works, however slow the machine.
    ScopedHostingClock clock;
    // With no probe set, the processor asks the hosted children themselves, which is the path this
    // test is about.
    processor->childrenIdleProbe = nullptr;
    ASSERT_TRUE(processor->setTrackNote(0, 61));
    auto& child = processor->getTrackRuntime(0)->engine->getRuntime();
    FakeHostedInstance::Options options;
    options.name = "Fixture Synth";
    // Installed as a finished load installs it, so that the runtime listens to its reports.
    ASSERT_TRUE(HostedPluginRuntimeTestAccess::installFakes(child, options));
    ASSERT_TRUE(child.hasLoadedChild());
    ASSERT_TRUE(processor->areChildrenIdle());

    // From here until settleAuthoring the child reports changes it has not rendered, and that
    // alone makes the processor defer the undo.
    child.markAuthoringChanged();
    EXPECT_FALSE(processor->areChildrenIdle());
    EXPECT_TRUE(processor->undo()) << "deferred";
    letTheStepTimerRun();
    EXPECT_EQ(note(), 61);

    HostedPluginRuntimeTestAccess::settleAuthoring(child);
    ASSERT_TRUE(pumpUntil([this] { return note() == 60; }));
    EXPECT_EQ(cursor(), 0);
    EXPECT_FALSE(processor->hasPendingHistoryStep());
}

TEST_F(HistorySteps, AWaitingStepIsDroppedWhenTimeRunsOutOrAnythingMovesFirst)
{
    struct Case
    {
        const char* name;
        std::function<void(HistorySteps&, ScopedHostingClock&)> meanwhile;
        // True where the change drops the step within its own call. For the other rows the timer
        // notices at a tick that something has moved, so the test must pump before the step is
        // gone.
        bool droppedAtOnce = false; // by the change itself, not only at the timer's next tick
    };
    // The limit itself is already too late: 500 ms drops the step, whereas the 400 ms in the test
    // of busy children still let it run.
    const Case cases[] = {
        {"half a second passes", [](HistorySteps&, ScopedHostingClock& clock) { clock.advance(500); }},
        {"an edit",
         [](HistorySteps& t, ScopedHostingClock&) { ASSERT_TRUE(t.processor->setTrackNote(0, 70)); }, true},
        {"an edit scope that changes nothing",
         [](HistorySteps& t, ScopedHostingClock&)
         {
             t.processor->beginEditScope();
             t.processor->endEditScope(false);
         },
         true},
        {"a knob change (a history change without an edit scope)",
         [](HistorySteps& t, ScopedHostingClock&) { t.processor->setOutputGainDecibels(-6.0f); }},
        {"a state load",
         [](HistorySteps& t, ScopedHostingClock&)
         {
             // Loads back the very state just saved, so it is the load as such that drops the step
             // and not a difference in content.
             juce::MemoryBlock chunk;
             t.processor->getStateInformation(chunk);
             t.processor->setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
         },
         true},
        {"a track-list change",
         [](HistorySteps& t, ScopedHostingClock&) { ASSERT_EQ(appendTracks(*t.processor, 1).size(), 1u); }},
        {"a host request",
         [](HistorySteps& t, ScopedHostingClock&)
         {
             t.processor->beginEditScope(); // keeps the request waiting
             t.processor->onHostUndoRevisionChanged(0);
         }},
    };

    for (const auto& c : cases)
    {
        // Made anew for each row, so that the 500 ms advanced in the first row do not carry over
        // to the others.
        ScopedHostingClock clock;
        processor->removeListener(&host);
        processor = std::make_unique<PluginProcessor>();
        processor->addListener(&host);
        processor->childrenIdleProbe = [this] { return childrenIdle; };
        ASSERT_TRUE(processor->setTrackNote(0, 61));
        childrenIdle = false;
        ASSERT_TRUE(processor->undo()) << c.name;
        letTheStepTimerRun();
        // The timer has ticked by now and the step still waits, so whatever drops it later is the
        // row's own change and not the ticking.
        ASSERT_TRUE(processor->hasPendingHistoryStep()) << c.name;

        c.meanwhile(*this, clock);
        if (c.droppedAtOnce)
            EXPECT_FALSE(processor->hasPendingHistoryStep()) << c.name;
        EXPECT_TRUE(pumpUntil([this] { return !processor->isHistoryStepTimerRunning(); })) << c.name;
        EXPECT_FALSE(processor->hasPendingHistoryStep()) << c.name;
        letTheCalmSpellPass(); // what the change itself leads to (a capture) settles first
        // Taken after the change and its capture have settled, so that a difference found further
        // down can come only from the step.
        const auto entry = history().currentEntryId();
        const auto state = writtenState();

        // The one obstacle to the step is removed here. A step that had survived would run within
        // the ticks that follow and move the current entry.
        childrenIdle = true;
        letTheStepTimerRun();
        EXPECT_EQ(history().currentEntryId(), entry) << c.name << ": the step did not run";
        const auto after = writtenState();
        EXPECT_TRUE(historyImagesEqual(state.state, after.state.getData(), after.state.getSize())) << c.name;
        // The row with the host request leaves its scope open to keep the request waiting. It is
        // closed before the processor is replaced.
        if (processor->getEditScopeState().depth > 0)
            processor->endEditScope(false);
    }
}

TEST_F(HistorySteps, DestroyingTheProcessorWhileAStepWaitsStopsItsTimer)
{
    ScopedHostingClock clock;
    ASSERT_TRUE(processor->setTrackNote(0, 61));
    childrenIdle = false;
    ASSERT_TRUE(processor->undo());
    ASSERT_TRUE(processor->isHistoryStepTimerRunning());
    letTheStepTimerRun();

    // The new probe reports the children as busy, so the step keeps waiting up to the destruction.
    // It counts the calls that come after that, which a timer still running would cause.
    int probesAfterDestruction = 0;
    bool destroyed = false;
    processor->childrenIdleProbe = [&]
    {
        if (destroyed)
            ++probesAfterDestruction;
        return false;
    };
    // Done by hand because the fixture's destructor skips a processor that is already gone.
    processor->removeListener(&host);
    processor.reset();
    // Set after the reset, so that a probe call made during the destruction itself is not counted.
    destroyed = true;
    letTheStepTimerRun();
    EXPECT_EQ(probesAfterDestruction, 0);
}

} // namespace
} // namespace velkora
