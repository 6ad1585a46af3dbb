/*
 * Runs the session during which the hosted plug-in's editor is open on the authoring instance.
 * Mounting claims a token, waits for listener callbacks to leave and records state, program and
 * parameter values as a baseline. Settling puts that baseline back when the editor revision has
 * moved, and reports revisions that a commit must present unchanged. Finishing opens a short grace
 * period, then settles and commits, with a delayed call retrying until that succeeds. The token
 * names the session, while one atomic word joins the mounted bit, the count of callbacks in flight
 * and the editor revision, so a single exchange can check all three.
 */
#include "hosting/runtime/EditorSessionWord.h"
#include "hosting/runtime/HostedPluginRuntime.h"
#include "hosting/runtime/NormalisedParameterValue.h"

#include "hosting/seams/HostingClock.h"
#include "hosting/threads/MessageThreadHandoff.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace velkora
{

namespace
{

using namespace editorsessionword;

// How long a mount waits for listener callbacks in flight to leave.
constexpr double mountWaitMs = 20.0;
constexpr double longMountWaitMs = 250.0;
// A finish gives the child this long to react to its editor closing, then retries at the step below.
constexpr double finishGraceMs = 20.0;
constexpr int finishRetryMs = 10;

// Draws from a counter, skipping 0, which names nothing.
std::uint64_t drawNonZero(std::atomic<std::uint64_t>& counter) noexcept
{
    // The increment can give 0 only when the counter wraps: from 2^64 - 1 the first draw gives 0
    // and the second gives 1.
    auto drawn = ++counter;
    if (drawn == 0)
        drawn = ++counter;
    return drawn;
}

} // namespace

// The mask strips the mounted bit and the callback count, so two readings compare equal when just
// a callback entered or left between them.
std::uint64_t HostedPluginRuntime::readEditorRevision() const noexcept
{
    return editorSessionWord.load() & editorRevisionBits;
}

// Needs parameterTableLock held. The baseline counts for one token, one instance and one load
// generation, so a reload makes it stale even while the token is still current.
bool HostedPluginRuntime::isEditorBaselineValidLocked(std::uint64_t token) const
{
    const auto& slot = editorBaselineSlot;
    // The separate null test on mappedAuthoringInstance matters because two null pointers would
    // otherwise compare equal.
    return slot.present && slot.token == token && slot.baseline != nullptr &&
           slot.baseline->instance == mappedAuthoringInstance.get() && mappedAuthoringInstance != nullptr &&
           slot.baseline->loadGeneration == loadGeneration.load();
}

// Takes back a mount that failed part way. The mount also calls this while it holds
// parameterTableLock, which works because juce::CriticalSection is re-entrant.
void HostedPluginRuntime::abandonEditorMount(std::uint64_t token)
{
    auto expected = token;
    // The exchange releases the session only if it still belongs to this token; another session's
    // token stays.
    editorSessionToken.compare_exchange_strong(expected, 0);

    const juce::ScopedLock tableScope(parameterTableLock);
    if (editorBaselineSlot.present && editorBaselineSlot.token == token)
        editorBaselineSlot = {};
    editorSessionClosing = false;
    editorFinishPending = false;
    auto word = editorSessionWord.load();
    // Callbacks can change the count in the same word at any moment. A failed exchange reloads the
    // word, so clearing the mounted bit never writes back an old count or revision.
    while (!editorSessionWord.compare_exchange_weak(word, word & ~sessionMountedBit))
    {
    }
}

// Drops the session whatever its token; the caller holds parameterTableLock. Just the mounted bit
// leaves the word: the revision and the count of callbacks still inside stay as they are.
void HostedPluginRuntime::resetEditorSessionLocked()
{
    editorBaselineSlot = {};
    editorSessionToken = 0;
    editorSessionClosing = false;
    editorFinishPending = false;
    auto word = editorSessionWord.load();
    while (!editorSessionWord.compare_exchange_weak(word, word & ~sessionMountedBit))
    {
    }
    mountProgram = -1;
    mountDrainActive = false;
}

//==============================================================================
std::uint64_t HostedPluginRuntime::mountEditorSession(bool longWait)
{
    // The child's state calls and the completion timers belong to the message thread.
    jassert(MessageThreadHandoff::mayRunHere());
    if (editorSessionClosing.load() || editorSessionToken.load() != 0)
        return 0;

    const auto token = drawNonZero(editorSessionCounter);
    std::uint64_t none = 0;
    if (!editorSessionToken.compare_exchange_strong(none, token))
        return 0;

    auto word = editorSessionWord.load();
    for (;;)
    {
        // The bit can still be set although the token was free, because a commit gives up the
        // token first and the bit second. Only the token claimed here is returned; the bit belongs
        // to that commit.
        if ((word & sessionMountedBit) != 0)
        {
            editorSessionToken = 0;
            return 0;
        }
        if (editorSessionWord.compare_exchange_weak(word, word | sessionMountedBit))
            break;
    }
    editorSessionClosing = false;
    editorFinishPending = false;

    // From here on the listeners see the session. Callbacks admitted before it may still capture edits;
    // the drain below must come after them.
    const double waitLimit = longWait ? longMountWaitMs : mountWaitMs;
    const double waitStart = HostingClock::millisecondCounterHiRes();
    // The mounted bit is already set, so callbacks that enter during this wait count too. A steady
    // stream of them can use up the limit, and then the mount is taken back.
    while ((editorSessionWord.load() & inFlightBits) != 0)
    {
        if (HostingClock::millisecondCounterHiRes() - waitStart >= waitLimit)
        {
            abandonEditorMount(token);
            return 0;
        }
        std::this_thread::yield();
    }

    // The edits captured before the mount still reach the track; the drain is open to them only here.
    mountDrainActive = true;
    // Without a handler the captured changes are still taken out, and the result is dropped.
    if (onAuthoringChange)
        emitAuthoringChange();
    else
        (void)drainCapturedParameterChanges();
    mountDrainActive = false;

    std::shared_ptr<juce::AudioPluginInstance> authoring;
    {
        // The copied pointer keeps the instance alive for the calls below without holding nodeLock
        // during them.
        const juce::ScopedLock nodeScope(nodeLock);
        authoring = authoringInstance;
    }
    if (authoring == nullptr)
    {
        abandonEditorMount(token);
        return 0;
    }

    auto baseline = std::make_shared<EditorMountBaseline>();
    {
        // State and program are read under one hold of the callback lock, so that code taking the
        // same lock cannot run between the two reads.
        const juce::ScopedLock callbackScope(authoring->getCallbackLock());
        const ScopedCallingRuntime calling(this);
        authoring->getStateInformation(baseline->state);
        baseline->program = authoring->getCurrentProgram();
    }
    baseline->loadGeneration = loadGeneration.load();
    baseline->instance = authoring.get();

    {
        const juce::ScopedLock tableScope(parameterTableLock);
        // The state was read without the table lock, so the mapping may have moved to another
        // instance since. The table would then describe parameters that the recorded state does
        // not belong to.
        if (authoring != mappedAuthoringInstance || mappedInstance.load() != authoring.get())
        {
            abandonEditorMount(token);
            return 0;
        }

        resetCaptureSlots(true);
        mountProgram = baseline->program;

        // The loop must stay inside all three containers. The max matters because a count of -1,
        // cast directly, would become a huge size, drop out of the minimum and let the loop run
        // past the slots.
        const auto count = std::min({parameterObjects.size(), parameterTable.size(),
                                     static_cast<std::size_t>(std::max(0, captureSlotCount.load()))});
        for (std::size_t index = 0; index < count; ++index)
        {
            auto* parameter = parameterObjects[index];
            if (parameter == nullptr)
                continue;
            const auto raw = parameter->getValue();
            // A value that is no number has no baseline to return to; its reports all count as drift.
            if (!std::isfinite(raw))
                continue;
            const auto value = clampUnit(raw);
            // The id is stored beside the index so that a settle can tell whether the row still
            // holds the same parameter.
            baseline->values.push_back({static_cast<int>(index), parameterTable[index].parameterId, value});
            auto& slot = captureSlots[index];
            slot.editorBaselineValue = value;
            slot.hasEditorBaselineValue = 1;
        }

        editorBaselineSlot.token = token;
        editorBaselineSlot.baseline = std::move(baseline);
        editorBaselineSlot.present = true;
        // This revision is the mark a settle compares with: any later rise counts as drift from
        // the baseline.
        editorBaselineSlot.editorRevision = readEditorRevision();
        editorBaselineSlot.reapplyCount = 0;
    }
    return token;
}

// Returns an empty status when the token or its baseline is no longer valid. Otherwise it
// re-imposes the baseline if the revision moved, then reports whether everything stands still. The
// caller repeats it until baselineSettled is true and passes the two revisions to
// commitEditorSession.
HostedPluginRuntime::EditorMountStatus HostedPluginRuntime::settleEditorMountBaseline(std::uint64_t token)
{
    if (token == 0 || token != editorSessionToken.load())
        return {};

    const auto revision = readEditorRevision();
    std::shared_ptr<EditorMountBaseline> baseline;
    bool reapply = false;
    {
        const juce::ScopedLock tableScope(parameterTableLock);
        if (!isEditorBaselineValidLocked(token))
            return {};
        auto& slot = editorBaselineSlot;
        baseline = slot.baseline;
        if (revision != slot.editorRevision)
        {
            // The limit ends the exchange with a child that reports a change after every re-apply.
            // The count starts at 0 with each mount and is not reset by a successful settle.
            if (slot.reapplyCount < maximumEditorBaselineReapplies)
            {
                ++slot.reapplyCount;
                reapply = true;
            }
            else
            {
                // The child would not stay at the baseline: what it holds now is accepted.
                slot.editorRevision = revision;
            }
        }
    }

    if (reapply)
    {
        // Call with parameterTableLock held. The lock is released while the child is being
        // changed, so the baseline must be checked again, including that it is the same object.
        const auto stillThisBaseline = [&]
        { return isEditorBaselineValidLocked(token) && editorBaselineSlot.baseline == baseline; };

        // The state goes in first and the recorded values after it, so the values have the last
        // word. Both calls run without parameterTableLock.
        if (!baseline->state.isEmpty())
            applyAuthoringState(baseline->state);

        std::vector<AuthoringParameterValue> values;
        {
            const juce::ScopedLock tableScope(parameterTableLock);
            if (!stillThisBaseline())
                return {};
            for (const auto& recorded : baseline->values)
            {
                // A row that now holds another parameter, or is no longer mapped, is left out
                // instead of receiving a value recorded for something else.
                const auto position = static_cast<std::size_t>(recorded.index);
                if (recorded.index >= 0 && position < parameterTable.size() &&
                    parameterTable[position].parameterId == recorded.parameterId && parameterTable[position].mapped)
                    values.push_back({recorded.index, recorded.value});
            }
        }
        if (!values.empty())
            applyAuthoringParameterValues(values, false);

        markAuthoringChanged();
        pumpAuthoringPreview();

        const juce::ScopedLock tableScope(parameterTableLock);
        if (!stillThisBaseline())
            return {};
        // What the re-apply made the child report is the runtime's own doing, not an edit to capture.
        resetCaptureSlots(false);
        // The table takes what the child holds after the re-apply, which may differ from the
        // recorded value. A value that is not finite leaves the old entry.
        const auto count = std::min(parameterTable.size(), parameterObjects.size());
        for (std::size_t index = 0; index < count; ++index)
            if (auto* parameter = parameterObjects[index])
                if (const auto value = parameter->getValue(); std::isfinite(value))
                    parameterTable[index].value = clampUnit(value);
        // Stores the revision read before the re-apply, not the present one. If it was 7 and the
        // child's reports moved it to 8 meanwhile, the status below is not settled, and the next
        // call sees 8 against 7 and acts again.
        editorBaselineSlot.editorRevision = revision;
    }

    if (token == editorSessionToken.load())
        pumpAuthoringPreview();

    EditorMountStatus status;
    status.sessionCurrent = token == editorSessionToken.load();
    status.editorRevision = readEditorRevision();
    status.authoringRevision = authoringChangeCount.load();
    bool baselineMatches = false;
    {
        const juce::ScopedLock tableScope(parameterTableLock);
        baselineMatches = editorBaselineSlot.present && editorBaselineSlot.token == token &&
                          editorBaselineSlot.editorRevision == status.editorRevision;
    }
    // The counters are read again after the status took them. A change in between, or a preview
    // that has not caught up with the authoring count, leaves the baseline unsettled.
    status.baselineSettled = status.sessionCurrent && baselineMatches &&
                             readEditorRevision() == status.editorRevision &&
                             renderedChangeCount.load() == status.authoringRevision &&
                             authoringChangeCount.load() == status.authoringRevision;
    return status;
}

// Counts an edit as drift: the raised revision no longer matches the baseline's, so the next
// settle re-imposes the baseline. Returns false for a token that is not current.
bool HostedPluginRuntime::markEditorEdited(std::uint64_t token)
{
    if (token == 0 || token != editorSessionToken.load())
        return false;
    raiseEditorRevision();
    markAuthoringChanged();
    return true;
}

// Ends the session and returns true only if nothing moved since the status that gave these
// revisions. On false the caller needs a new status, unless the token itself is no longer current.
bool HostedPluginRuntime::commitEditorSession(std::uint64_t token, std::uint64_t editorRevision,
                                              std::uint64_t authoringRevision)
{
    if (token == 0 || token != editorSessionToken.load() || editorRevision != readEditorRevision() ||
        authoringRevision != authoringChangeCount.load() || renderedChangeCount.load() != authoringChangeCount.load())
        return false;

    // A commit that did not come through a finish first starts closing: what the child does meanwhile is
    // still drift, and the caller commits with the revisions of the next settled status.
    bool wasClosing = false;
    // After finishEditorSession the flag is already true, so this exchange fails and the commit
    // goes on.
    if (editorSessionClosing.compare_exchange_strong(wasClosing, true))
    {
        raiseEditorRevision();
        markAuthoringChanged();
        return false;
    }

    std::shared_ptr<EditorMountBaseline> baseline;
    {
        const juce::ScopedLock tableScope(parameterTableLock);
        const auto& slot = editorBaselineSlot;
        if (!slot.present || slot.token != token || slot.baseline == nullptr || slot.editorRevision != editorRevision)
            return false;
        baseline = slot.baseline;
    }

    if (readEditorRevision() != editorRevision)
        return false;
    auto expectedToken = token;
    if (!editorSessionToken.compare_exchange_strong(expectedToken, 0))
        return false;
    // Fails when the revision moved or a listener callback is in flight: the session goes on.
    auto mountedWord = editorRevision | sessionMountedBit;
    // With revision 7 and one callback inside, the word holds the mounted bit, a count of 1 and 7.
    // The expected word has a count of 0, so the exchange fails.
    if (!editorSessionWord.compare_exchange_strong(mountedWord, editorRevision))
    {
        std::uint64_t none = 0;
        // The token returns only if no other session claimed the place in the meantime.
        editorSessionToken.compare_exchange_strong(none, token);
        markAuthoringChanged();
        return false;
    }

    std::shared_ptr<juce::AudioPluginInstance> authoring;
    {
        const juce::ScopedLock nodeScope(nodeLock);
        // The recorded state belongs to the instance that was mounted. If another has taken its
        // place, the restore baseline is left alone.
        if (authoringInstance.get() == baseline->instance)
            authoring = authoringInstance;
    }
    if (authoring != nullptr)
        rebaseRestoreBaseline(*authoring, baseline->program, baseline->state);

    const juce::ScopedLock tableScope(parameterTableLock);
    if (editorBaselineSlot.token == token)
        editorBaselineSlot = {};
    const int count = captureSlotCount.load();
    for (int index = 0; index < count; ++index)
        captureSlots[static_cast<std::size_t>(index)].hasEditorBaselineValue = 0;
    mountProgram = -1;
    // The token has been 0 since the exchange above, but this flag still made mountEditorSession
    // refuse. Clearing it after the slots keeps a new mount from having its fresh baseline values
    // wiped here.
    editorSessionClosing = false;
    editorFinishPending = false;
    return true;
}

// Returns true once the session is over, and also for a token that is not current, as nothing is
// left to finish. The first call only starts the grace period and returns false; later calls do
// the work.
bool HostedPluginRuntime::finishEditorSession(std::uint64_t token)
{
    if (token == 0 || token != editorSessionToken.load())
        return true;

    bool wasPending = false;
    // Only the first call sets the deadline, so repeated calls cannot push it back.
    if (editorFinishPending.compare_exchange_strong(wasPending, true))
    {
        editorSessionClosing = true;
        editorCancellationDeadline = HostingClock::millisecondCounterHiRes() + finishGraceMs;
        const auto serial = drawNonZero(editorCancellationSerialCounter);
        currentEditorCancellationSerial = serial;
        // The settle after the grace period re-imposes the baseline once more, undoing what the child
        // did when its editor closed.
        raiseEditorRevision();
        markAuthoringChanged();
        schedulePendingEditorCancellationCompletion(token, serial, static_cast<int>(finishGraceMs), true);
        return false;
    }

    // With the first call at 1000 ms the deadline is 1020: a call at 1015 returns here, one at
    // 1020 goes on.
    if (HostingClock::millisecondCounterHiRes() < editorCancellationDeadline.load())
        return false;

    const auto status = settleEditorMountBaseline(token);
    if (!status.sessionCurrent || !status.baselineSettled ||
        !commitEditorSession(token, status.editorRevision, status.authoringRevision))
        return false;

    editorCancellationDeadline = 0.0;
    currentEditorCancellationSerial = 0;
    // The handler runs from a copy, so it may replace onEditorSessionSettled while it runs. A
    // direct call to commitEditorSession does not reach it.
    if (auto settled = onEditorSessionSettled)
        settled();
    return true;
}

// Returns true when no finish is pending or the pending one is now done, and false while the
// caller has to come back.
bool HostedPluginRuntime::completePendingEditorFinish()
{
    if (!editorFinishPending.load())
        return true;
    const auto token = editorSessionToken.load();
    return token == 0 || finishEditorSession(token);
}

// Keeps at most one serial scheduled. With replace a new finish takes the place over; without it
// the call is dropped if a serial is already there.
void HostedPluginRuntime::schedulePendingEditorCancellationCompletion(std::uint64_t token, std::uint64_t serial,
                                                                      int delayMs, bool replace)
{
    if (replace)
    {
        // A delayed call of an earlier finish then finds a serial that is not its own and does
        // nothing.
        if (scheduledEditorCancellationSerial.exchange(serial) == serial)
            return;
    }
    else
    {
        std::uint64_t none = 0;
        if (!scheduledEditorCancellationSerial.compare_exchange_strong(none, serial))
            return;
    }

    delayedCalls.callAfter(
        std::max(delayMs, 1),
        [lifetime = lifetimeToken, token, serial]
        {
            // The call holds the shared lifetime token instead of relying on the runtime still
            // existing. The mutex stays locked to the end, so owner cannot be cleared under it
            // halfway.
            const std::lock_guard<std::recursive_mutex> fence(lifetime->mutex);
            auto* runtime = lifetime->owner;
            if (runtime == nullptr)
                return;
            auto scheduled = serial;
            // Frees the place before any new scheduling below, which passes false for replace and
            // would otherwise find it taken.
            if (!runtime->scheduledEditorCancellationSerial.compare_exchange_strong(scheduled, 0))
                return;
            const auto samePendingFinish = [runtime, token, serial]
            {
                return runtime->editorFinishPending.load() && runtime->editorSessionToken.load() == token &&
                       runtime->currentEditorCancellationSerial.load() == serial;
            };
            if (!samePendingFinish())
                return;

            // The grace period is measured on the hosting clock, which need not move with the real one.
            const auto remaining =
                runtime->editorCancellationDeadline.load() - HostingClock::millisecondCounterHiRes();
            if (remaining > 0.0)
            {
                // Rounding up keeps the call from coming early: 7.3 ms left gives 8. The cap of 20
                // ms has the clock looked at again soon, even if it reads far before the deadline.
                runtime->schedulePendingEditorCancellationCompletion(
                    token, serial, static_cast<int>(std::ceil(std::min(remaining, finishGraceMs))), false);
                return;
            }
            // The finish may have ended this session or let another begin, so the retry needs the
            // same token and serial to be pending still.
            if (!runtime->finishEditorSession(token) && samePendingFinish())
                runtime->schedulePendingEditorCancellationCompletion(token, serial, finishRetryMs, false);
        });
}

} // namespace velkora
