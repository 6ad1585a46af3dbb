// The restore baseline: what the authoring instance looked like right after a load or restore, and the
// 500 ms window in which the child's program and whole-state reports of it are not taken for user edits.
// A parameter's report is an echo by one rule, in the window or not: it repeats a value the runtime put
// there (ParameterEchoLedger).
#include "hosting/runtime/HostedPluginRuntime.h"
#include "hosting/runtime/NormalisedParameterValue.h"

#include "hosting/seams/HostingClock.h"
#include "hosting/threads/MessageThreadHandoff.h"

#include <algorithm>
#include <cmath>

namespace velkora
{

namespace
{
// Counted from the newest arming, not from the first: every arming schedules its own call with
// this delay, and the generation decides which of them takes effect.
constexpr int restoreWindowMs = 500;
} // namespace

// expectedProgram carries the window's state as well as a program: -1 is closed, -2 is open with
// no usable program number, 0 and up is open with that program expected. baselineInvalidated ends
// the window early and leaves expectedProgram alone. No lock is taken, so the answer can be
// outdated at once; callers ask again after calling into the child.
bool HostedPluginRuntime::isRestoreWindowOpen() const noexcept
{
    return expectedProgram.load() != -1 && !baselineInvalidated.load();
}

HostedPluginRuntime::RestoreWindowVerdict
HostedPluginRuntime::applyRestoreWindowRules(const RestoreWindowReport& report)
{
    if (!isRestoreWindowOpen())
        return RestoreWindowVerdict::handle;

    // The user is at work: nothing from here on is an echo.
    const auto endWindow = [this] { baselineInvalidated = true; };

    switch (report.kind)
    {
    case RestoreWindowReport::Kind::gestureStart:
        endWindow();
        return RestoreWindowVerdict::handle;

    case RestoreWindowReport::Kind::parameterValue:
    {
        // The runtime's echoes never come here: a value the child reports is the user's (a gesture) or the
        // child's own change, and what the child reports of its state from here on is no echo either.
        if (report.gestureOpen || (report.slot != nullptr && std::isfinite(report.value)))
            endWindow();
        // A non-finite value, or one without a slot, that arrives outside a gesture gets here with
        // the window still open.
        return RestoreWindowVerdict::handle;
    }

    case RestoreWindowReport::Kind::stateChange:
    {
        // With program 3 expected, a report of a change to 5 ends the window and is handled, while
        // a change to 3 goes on to the verification below. With -2 there is nothing to compare
        // against, so a program change alone does not end the window.
        const auto expected = expectedProgram.load();
        if (report.programChanged && expected >= 0 && report.program != expected)
        {
            baselineInvalidated = true;
            return RestoreWindowVerdict::handle;
        }
        // The report may be dropped only if a verification is certain to look at the state later.
        // When none could be scheduled, the report is handled instead, so that a change is not
        // lost.
        if (schedulePostRestoreStateVerification(report.noGestureOpen, report.captureStep))
            return RestoreWindowVerdict::drop;
        baselineInvalidated = true;
        return RestoreWindowVerdict::handle;
    }
    }
    return RestoreWindowVerdict::handle;
}

//==============================================================================
void HostedPluginRuntime::armPostRestoreProgramExpectation(int program)
{
    std::uint64_t generation = 0;
    {
        const juce::ScopedLock tableScope(parameterTableLock);
        const juce::ScopedLock baselineScope(restoreBaselineLock);
        // A child that reports a negative program is stored as -2, since -1 would mean that the
        // window is closed. baselineInvalidated is deliberately not cleared here: callers that
        // start a fresh baseline clear it themselves before arming.
        expectedProgram = program < 0 ? -2 : program;
        // Raising the generation disowns expiries and verifications that still carry an earlier
        // one. The new value is kept in a local, so that the expiry scheduled below belongs to
        // exactly this arming.
        generation = ++baselineGeneration;
    }

    scheduleRestoreWindowExpiry(generation);
}

void HostedPluginRuntime::scheduleRestoreWindowExpiry(std::uint64_t generation)
{
    // The call can fire after the runtime is gone, so it carries the lifetime token instead of
    // this, and reaches the runtime through the token's owner while holding the token's mutex.
    delayedCalls.callAfterOnHostingClock(
        restoreWindowMs,
        [token = lifetimeToken, generation]
        {
            const std::lock_guard<std::recursive_mutex> fence(token->mutex);
            auto* runtime = token->owner;
            // Only the newest arming closes the window: an older call finds another
            // generation.
            if (runtime == nullptr || runtime->baselineGeneration.load() != generation)
                return;
            // Same lock order as a rebase: runtime, parameter table, baseline. The generation is
            // read again because an arming may have come in while these locks were being waited
            // for; arming raises it under the last two, so it cannot arm again during the reset.
            const juce::ScopedLock scope(runtime->runtimeLock);
            const juce::ScopedLock tableScope(runtime->parameterTableLock);
            const juce::ScopedLock baselineScope(runtime->restoreBaselineLock);
            if (runtime->baselineGeneration.load() != generation)
                return;
            // The program goes to -1 before the flag is cleared. The other way round, a window the
            // user had already ended would look open again for a moment to readers that take no
            // lock.
            runtime->expectedProgram = -1;
            runtime->baselineInvalidated = false;
            runtime->pendingVerificationSerial = 0;
            runtime->baselineState.reset();
            runtime->baselineInstance = nullptr;
        });
}

// The caller holds parameterTableLock, which guards the slots and parameter objects read here, and
// has checked that the instance is the mapped one. The generation rises first, so that a
// verification in flight finds itself outdated, and once more in the arming at the end. That
// arming takes the table lock again, which works because JUCE's CriticalSection is re-entrant.
void HostedPluginRuntime::rebaseRestoreBaselineLocked(juce::AudioPluginInstance& instance, int program,
                                                      const juce::MemoryBlock& state)
{
    ++baselineGeneration;
    {
        const juce::ScopedLock baselineScope(restoreBaselineLock);
        baselineState = state;
        baselineInstance = &instance;
    }
    // Zero makes an already posted verification fail its serial check, and lets the next state
    // report schedule a new one.
    pendingVerificationSerial = 0;
    baselineInvalidated = false;
    expectEchoesOfCurrentValuesLocked();
    armPostRestoreProgramExpectation(program);
}

void HostedPluginRuntime::rebaseRestoreBaseline(juce::AudioPluginInstance& instance, int program,
                                                const juce::MemoryBlock& state)
{
    beginDeferredNotifications();
    {
        const juce::ScopedLock scope(runtimeLock);
        bool current = false;
        {
            const juce::ScopedLock nodeScope(nodeLock);
            current = authoringInstance.get() == &instance;
        }
        // The child was read before these locks were taken and may have been replaced since.
        // Unless it is still both the authoring and the mapped instance, the baseline stays as it
        // was.
        if (current)
        {
            const juce::ScopedLock tableScope(parameterTableLock);
            if (mappedInstance.load() == &instance && captureSlots != nullptr)
                rebaseRestoreBaselineLocked(instance, program, state);
        }
    }
    endDeferredNotifications();
}

void HostedPluginRuntime::captureRestoreBaseline()
{
    std::shared_ptr<juce::AudioPluginInstance> authoring;
    {
        const juce::ScopedLock nodeScope(nodeLock);
        authoring = authoringInstance;
    }
    // Off the permitted thread the capture is skipped, not posted for later. The shared pointer
    // copied above keeps the child alive for the calls below, which run without nodeLock.
    if (authoring == nullptr || !MessageThreadHandoff::mayRunHere())
        return;

    int program = -1;
    juce::MemoryBlock state;
    {
        // Program and state are read under one hold of the callback lock, so that they describe
        // the same moment.
        const juce::ScopedLock callbackScope(authoring->getCallbackLock());
        const ScopedCallingRuntime calling(this);
        program = authoring->getCurrentProgram();
        authoring->getStateInformation(state);
    }
    rebaseRestoreBaseline(*authoring, program, state);
}

//==============================================================================
bool HostedPluginRuntime::schedulePostRestoreStateVerification(bool noGestureOpen, int captureStep)
{
    if (!isRestoreWindowOpen())
        return false;
    // One verification answers for a whole burst of reports, because it reads the state when it
    // runs, not when it was requested.
    if (pendingVerificationSerial.load() != 0)
        return true;

    // Zero stands for no pending verification, so a counter that wraps round to it is advanced
    // once more.
    auto serial = ++verificationSerialCounter;
    if (serial == 0)
        serial = ++verificationSerialCounter;
    std::uint64_t none = 0;
    // Another thread got in between the check above and this exchange; its verification covers
    // this report too.
    if (!pendingVerificationSerial.compare_exchange_strong(none, serial))
        return true;

    const bool posted = juce::MessageManager::callAsync(
        [token = lifetimeToken, generation = baselineGeneration.load(), serial, noGestureOpen, captureStep]
        {
            juce::ignoreUnused(noGestureOpen, captureStep);
            const std::lock_guard<std::recursive_mutex> fence(token->mutex);
            if (auto* runtime = token->owner)
                runtime->verifyPostRestoreState(generation, serial);
        });
    if (!posted)
    {
        // A serial left behind for a message that was not posted would make later reports in this
        // window count as already covered and be dropped. The exchange leaves a newer serial
        // untouched.
        auto expected = serial;
        pendingVerificationSerial.compare_exchange_strong(expected, 0);
    }
    return posted;
}

void HostedPluginRuntime::verifyPostRestoreState(std::uint64_t generation, std::uint64_t serial)
{
    // The serial is given up before the state is read, so a report that arrives during the read
    // can schedule another verification. If a rebase has zeroed it, or a newer serial has replaced
    // it, this call has nothing left to do.
    auto expected = serial;
    if (!pendingVerificationSerial.compare_exchange_strong(expected, 0))
        return;
    if (baselineGeneration.load() != generation || !isRestoreWindowOpen())
        return;

    const juce::ScopedLock scope(runtimeLock);
    std::shared_ptr<juce::AudioPluginInstance> authoring;
    {
        const juce::ScopedLock nodeScope(nodeLock);
        authoring = authoringInstance;
    }
    if (authoring == nullptr)
        return;

    juce::MemoryBlock baseline;
    {
        // The baseline is copied so that restoreBaselineLock is not held while the child is being
        // called.
        const juce::ScopedLock baselineScope(restoreBaselineLock);
        if (baselineInstance != authoring.get())
            return;
        baseline = baselineState;
    }

    // The child settled after the restore: what it holds now is the baseline. Nothing is reported.
    juce::MemoryBlock now;
    {
        const juce::ScopedLock callbackScope(authoring->getCallbackLock());
        const ScopedCallingRuntime calling(this);
        authoring->getStateInformation(now);
    }
    // Reading the state runs the child's code, and the window may have ended or been armed anew
    // meanwhile; the result would then belong to an older baseline.
    if (baselineGeneration.load() != generation || !isRestoreWindowOpen() || now == baseline)
        return;
    const juce::ScopedLock baselineScope(restoreBaselineLock);
    if (baselineInstance == authoring.get())
        baselineState = std::move(now);
}

// Replaces the stored state only. The generation stays the same, so the expiry already scheduled
// still closes the window on time.
void HostedPluginRuntime::refreshBaselineStateFromAuthoring(juce::AudioPluginInstance& instance)
{
    if (!isRestoreWindowOpen() || !MessageThreadHandoff::mayRunHere())
        return;

    juce::MemoryBlock now;
    {
        const juce::ScopedLock callbackScope(instance.getCallbackLock());
        const ScopedCallingRuntime calling(this);
        instance.getStateInformation(now);
    }
    if (!isRestoreWindowOpen() || mappedInstance.load() != &instance)
        return;
    const juce::ScopedLock baselineScope(restoreBaselineLock);
    if (baselineInstance == &instance && isRestoreWindowOpen())
        baselineState = std::move(now);
}

// A null instance stands for whichever authoring instance is installed; a different instance than
// that one is ignored. The state and expected program stay in place until the expiry or the next
// baseline.
void HostedPluginRuntime::invalidateRestoreBaseline(juce::AudioPluginInstance* instance)
{
    if (expectedProgram.load() == -1)
        return;
    bool matches = false;
    {
        const juce::ScopedLock nodeScope(nodeLock);
        matches =
            authoringInstance != nullptr && (instance == nullptr || authoringInstance.get() == instance);
    }
    if (!matches)
        return;
    baselineInvalidated = true;
}

//==============================================================================
void HostedPluginRuntime::openRestoreBaseline(juce::AudioPluginInstance& instance, int program,
                                              const juce::MemoryBlock& state)
{
    {
        const juce::ScopedLock baselineScope(restoreBaselineLock);
        baselineState = state;
        baselineInstance = &instance;
    }
    pendingVerificationSerial = 0;
    baselineInvalidated = false;
    // Written last, because this is what opens a closed window: the state, the instance and the
    // cleared flag are in place by then. No expiry is scheduled here; that is left to the arming.
    expectedProgram = program < 0 ? -2 : program;
}

int HostedPluginRuntime::beginInstallRestoreBaseline(juce::AudioPluginInstance& authoring)
{
    int program = -1;
    juce::MemoryBlock state;
    {
        const juce::ScopedLock callbackScope(authoring.getCallbackLock());
        const ScopedCallingRuntime calling(this);
        program = authoring.getCurrentProgram();
        authoring.getStateInformation(state);
    }
    openRestoreBaseline(authoring, program, state);
    return program;
}

void HostedPluginRuntime::armInstallRestoreWindow(int program)
{
    // The flag was cleared when the baseline was opened and is not cleared again here, so an edit
    // made between the two steps keeps the window ended.
    armPostRestoreProgramExpectation(program);
}

//==============================================================================
void HostedPluginRuntime::expectEcho(ParameterCaptureSlot& slot, float value) noexcept
{
    if (std::isfinite(value))
    {
        // The ledger, the look-up and inForce all get the clamped value, the same form in which
        // the repair later reads what the child shows.
        const float put = clampUnit(value);
        // A state's values reach the ledger after the call that set them, in which JUCE's host read them all.
        slot.echoes.expect(put, HostingClock::millisecondCounterHiRes(),
                           slot.reportedInOwnCalls.contains(put));
        slot.inForce.store(put, std::memory_order_relaxed);
        // What was held or left to repair was judged against what was in force before: the put ends it.
        slot.heldReport.store(-1.0f, std::memory_order_relaxed);
        slot.staleEcho.store(-1.0f, std::memory_order_relaxed);
    }
}

void HostedPluginRuntime::expectEchoesOfCurrentValuesLocked() noexcept
{
    if (captureSlots == nullptr)
        return;
    // Stays within both the slots and the parameter objects: 10 slots and 8 objects give 8, and a
    // negative slot count gives 0.
    const auto count =
        std::min(static_cast<size_t>(std::max(0, captureSlotCount.load())), parameterObjects.size());
    for (size_t index = 0; index < count; ++index)
        if (const auto* parameter = parameterObjects[index])
            expectEcho(captureSlots[index], parameter->getValue());
}

void HostedPluginRuntime::scheduleStaleEchoRepair()
{
    postOnce(staleEchoRepairPosted, &HostedPluginRuntime::repairStaleEchoes);
}

void HostedPluginRuntime::repairStaleEchoes()
{
    std::vector<AuthoringParameterValue> values;
    {
        const juce::ScopedLock tableScope(parameterTableLock);
        const auto now = HostingClock::millisecondCounterHiRes();
        const auto count =
            std::min(static_cast<size_t>(std::max(0, captureSlotCount.load())), parameterObjects.size());
        for (size_t index = 0; index < count; ++index)
        {
            auto& slot = captureSlots[index];
            // The mark is taken even if the slot is then skipped, so one stale echo leads to at
            // most one attempt.
            const auto stale = slot.staleEcho.exchange(-1.0f);
            const auto* parameter = parameterObjects[index];
            if (stale < 0.0f || parameter == nullptr || slot.mapped == 0)
                continue;
            // Only while the child still shows the stale value and the runtime still expects what it put: a
            // report since (a newer echo, its own change, the user's drag) has settled it.
            const auto inForce = slot.inForce.load(std::memory_order_relaxed);
            const auto shown = clampUnit(parameter->getValue());
            // With 0.8 in force and 0.3 marked stale, a child that shows 0.3 is sent 0.8 again.
            // One that shows 0.5 has moved on by itself, and one that shows 0.8 needs nothing.
            if (slot.echoes.newest(now).has_value() && std::abs(shown - stale) <= sameValueTolerance &&
                std::abs(shown - inForce) > sameValueTolerance)
                values.push_back({static_cast<int>(index), inForce});
        }
    }
    // Applied after the table lock is released; under it the values were only collected.
    if (!values.empty())
        applyAuthoringParameterValues(values, true);
}

} // namespace velkora
