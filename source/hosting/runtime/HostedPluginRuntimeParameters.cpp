#include "hosting/runtime/EditorSessionWord.h"
#include "hosting/runtime/HostedPluginRuntime.h"
#include "hosting/runtime/NormalisedParameterValue.h"

#include "hosting/runtime/LockableHostedInstrument.h"
#include "hosting/seams/HostingClock.h"
#include "hosting/text/StoredText.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <thread>

namespace velkora
{

namespace
{
thread_local HostedPluginRuntime* currentPreviewRuntime = nullptr;
// Listener callbacks running on this thread: detaching from inside one would wait for itself.
thread_local int listenerCallbackDepth = 0;

constexpr std::uint64_t captureStepBits = 0xffffffffull;
constexpr int openGestureShift = 32;
constexpr std::uint64_t openGestureBits = 0xffffull << openGestureShift;
constexpr int endedGestureShift = 48;
constexpr std::uint64_t maximumOpenGestures = 0xffffu;

using namespace editorsessionword;

// A gesture that ended without a value waits this long for it when no preview turn brings it.
constexpr std::int32_t lateValueWaitMs = 250;

int captureStepOf(std::uint64_t word) noexcept
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(word & captureStepBits));
}

std::uint64_t openGesturesOf(std::uint64_t word) noexcept
{
    return (word & openGestureBits) >> openGestureShift;
}

// Bits 0-31 the value, 32-47 the tag (0xFFFF for -1), 48-63 the sequence, so a published word is never 0.
std::uint64_t makeCaptureWord(std::uint32_t changeCount, int tag, float value) noexcept
{
    const auto sequence = static_cast<std::uint64_t>(changeCount % 65535u) + 1u;
    const auto tagBits = static_cast<std::uint64_t>(static_cast<std::uint16_t>(tag));
    return (sequence << 48) | (tagBits << 32) | std::bit_cast<std::uint32_t>(value);
}

int tagOfCaptureWord(std::uint64_t word) noexcept
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((word >> 32) & 0xffffu));
}

float valueOfCaptureWord(std::uint64_t word) noexcept
{
    return std::bit_cast<float>(static_cast<std::uint32_t>(word & 0xffffffffu));
}

bool nearlyEqual(float a, float b) noexcept
{
    return std::abs(a - b) <= 1.0e-6f;
}

juce::String parameterIdOf(const juce::AudioProcessorParameter* parameter)
{
    if (auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*>(parameter))
        return hosted->getParameterID();
    return {};
}

bool isMessageThreadOrNone() noexcept
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager == nullptr || messageManager->isThisTheMessageThread();
}
} // namespace

//==============================================================================
HostedPluginRuntime* HostedPluginRuntime::getCurrentPreviewRuntime() noexcept
{
    return currentPreviewRuntime;
}

HostedPluginRuntime::ScopedPreviewRendering::ScopedPreviewRendering(HostedPluginRuntime& runtime) noexcept
    : calling(&runtime), previousPreview(currentPreviewRuntime)
{
    currentPreviewRuntime = &runtime;
}

HostedPluginRuntime::ScopedPreviewRendering::~ScopedPreviewRendering()
{
    currentPreviewRuntime = previousPreview;
}

// Bits 48-62 of the editor word count the callbacks in flight; detaching waits for them to leave before it
// frees what they read. A callback that finds the count full yields until one leaves.
class HostedPluginRuntime::ListenerAdmission
{
public:
    explicit ListenerAdmission(HostedPluginRuntime& runtimeToEnter) noexcept : runtime(runtimeToEnter)
    {
        auto word = runtime.editorSessionWord.load();
        for (;;)
        {
            if ((word & inFlightBits) == inFlightBits)
            {
                std::this_thread::yield();
                word = runtime.editorSessionWord.load();
                continue;
            }
            if (runtime.editorSessionWord.compare_exchange_weak(word, word + oneInFlight))
                break;
        }
        sessionMounted = (word & sessionMountedBit) != 0;
        ++listenerCallbackDepth;
    }

    ~ListenerAdmission()
    {
        --listenerCallbackDepth;
        runtime.editorSessionWord.fetch_sub(oneInFlight);
    }

    ListenerAdmission(const ListenerAdmission&) = delete;
    ListenerAdmission& operator=(const ListenerAdmission&) = delete;

    // Whether an editor session was mounted when the callback came in.
    bool sessionMounted = false;

private:
    HostedPluginRuntime& runtime;
};

void HostedPluginRuntime::raiseEditorRevision() noexcept
{
    auto word = editorSessionWord.load();
    while (!editorSessionWord.compare_exchange_weak(word, (word & ~editorRevisionBits) |
                                                              ((word + 1) & editorRevisionBits)))
    {
    }
}

bool HostedPluginRuntime::isListenedProcessor(const juce::AudioProcessor* processor) const noexcept
{
    return !listenersDetached.load() && processor != nullptr && processor == mappedInstance.load();
}

int HostedPluginRuntime::currentCaptureStep() const noexcept
{
    return captureStepOf(captureStateWord.load());
}

//==============================================================================
void HostedPluginRuntime::mapAuthoringParameters(std::shared_ptr<juce::AudioPluginInstance> authoring,
                                                 juce::AudioProcessorGraph::Node::Ptr renderNodeToMirror)
{
    const juce::ScopedLock tableScope(parameterTableLock);
    // Listeners of an earlier child would still be attached: the callers detach first.
    jassert(listenersDetached.load());

    resetParameterLearnForMapping();
    if (authoring == nullptr)
        return;

    mappedAuthoringInstance = authoring;
    mirrorNode = renderNodeToMirror;
    authoring->addListener(this);

    authoringStateChanged = false;
    drainedCaptureRevision = captureRevision.load();
    mountProgram = -1;

    auto* wrapper = renderNodeToMirror != nullptr
                        ? dynamic_cast<LockableHostedInstrument*>(renderNodeToMirror->getProcessor())
                        : nullptr;
    mirrorChild = wrapper != nullptr ? &wrapper->getChild() : nullptr;
    if (mirrorChild == nullptr)
    {
        // Listening, with nothing to map to: every edit is a state change.
        mappedInstance = authoring.get();
        listenersDetached = false;
        return;
    }

    const auto& authoringParameters = authoring->getParameters();
    const auto& renderParameters = mirrorChild->getParameters();

    std::map<juce::String, int> authoringIdCounts;
    for (auto* parameter : authoringParameters)
        if (const auto id = parameterIdOf(parameter); id.isNotEmpty())
            ++authoringIdCounts[id];
    std::map<juce::String, int> renderIdCounts;
    std::map<juce::String, juce::AudioProcessorParameter*> renderById;
    for (auto* parameter : renderParameters)
        if (const auto id = parameterIdOf(parameter); id.isNotEmpty())
        {
            ++renderIdCounts[id];
            renderById[id] = parameter;
        }

    const auto count = authoringParameters.size();
    std::shared_ptr<ParameterCaptureSlot[]> slots(new ParameterCaptureSlot[static_cast<size_t>(count)]);
    captureSlots = slots;
    bindingCaptureSlots = slots;

    const bool armBaseline = expectedProgram.load() != -1;
    // After a restore the child was given its state in the runtime's own call while nothing listened; a VST 3
    // child's host read every value back inside that call, so the child has shown each value mapped here.
    const bool shownInRestoreCall = armBaseline && isVst3Instance(*authoring);
    for (int index = 0; index < count; ++index)
    {
        auto* parameter = authoringParameters[index];
        const bool indexed = parameter != nullptr && parameter->getParameterIndex() == index;
        const auto id = parameterIdOf(parameter);
        const float value = parameter != nullptr ? clampUnit(parameter->getValue()) : 0.0f;

        juce::AudioProcessorParameter* counterpart = nullptr;
        if (id.isNotEmpty() && renderIdCounts[id] == 1)
            counterpart = renderById[id];

        // Locks and routes save the id and the name: a parameter whose texts would not read back whole
        // (bytes that are not well-formed UTF-8) can be neither locked nor modulated.
        const auto name = parameter != nullptr ? parameter->getName(128) : juce::String();
        const bool mapped = counterpart != nullptr && authoringIdCounts[id] == 1 &&
                            parameter->isAutomatable() && counterpart->isAutomatable() &&
                            !isProgramParameter(*authoring, parameter, id) && indexed && isStorableText(id) &&
                            isStorableText(name);

        parameterObjects.push_back(parameter);
        parameterTable.push_back({id, name, index, value, mapped});
        bindingEntries.push_back({counterpart, &slots[static_cast<size_t>(index)].renderWord});

        auto& slot = slots[static_cast<size_t>(index)];
        slot.mapped = mapped ? 1 : 0;
        slot.listened = indexed ? 1 : 0;
        slot.inForce.store(value, std::memory_order_relaxed);
        if (shownInRestoreCall)
            slot.reportedInOwnCalls.note(value);
        if (armBaseline)
            expectEcho(slot, value);

        if (indexed)
            parameter->addListener(this);
        else if (parameter != nullptr)
            someParametersUnlistened = true;
    }
    captureSlotCount = count;

    mappedInstance = authoring.get();
    listenersDetached = false;
    ++parameterMapGeneration;
}

int HostedPluginRuntime::detachParameterListeners()
{
    // From inside a listener callback this would wait for that callback forever.
    jassert(listenerCallbackDepth == 0);

    endParameterLearnForDetach();
    listenersDetached = true;
    mappedInstance = nullptr;

    std::shared_ptr<juce::AudioPluginInstance> instance;
    std::vector<juce::AudioProcessorParameter*> objects;
    std::shared_ptr<ParameterCaptureSlot[]> slots;
    {
        const juce::ScopedLock tableScope(parameterTableLock);
        instance = mappedAuthoringInstance;
        objects = parameterObjects;
        slots = captureSlots;
    }

    if (instance != nullptr)
        instance->removeListener(this);
    if (slots != nullptr)
        for (size_t index = 0; index < objects.size(); ++index)
            if (objects[index] != nullptr && slots[index].listened != 0)
                objects[index]->removeListener(this);

    // Callbacks admitted before the flag was set may still read the slots.
    while ((editorSessionWord.load() & inFlightBits) != 0)
        std::this_thread::yield();

    int openGestures = 0;
    {
        const juce::ScopedLock tableScope(parameterTableLock);
        auto word = captureStateWord.load();
        while (!captureStateWord.compare_exchange_weak(word, word & ~openGestureBits))
        {
        }
        openGestures = static_cast<int>(openGesturesOf(word));

        captureSlots.reset();
        bindingCaptureSlots.reset();
        captureSlotCount = 0;
        parameterTable.clear();
        bindingEntries.clear();
        parameterObjects.clear();
        mappedAuthoringInstance.reset();
        mirrorNode = nullptr;
        mirrorChild = nullptr;

        // An editor session does not outlive the instance it was mounted on.
        resetEditorSessionLocked();

        authoringStateChanged = false;
        someParametersUnlistened = false;
        drainedCaptureRevision = captureRevision.load();

        // The restore window belonged to the instance that goes.
        expectedProgram = -1;
        baselineInvalidated = false;
        ++baselineGeneration;
        ++parameterMapGeneration;
    }

    pendingVerificationSerial = 0;
    {
        const juce::ScopedLock baselineScope(restoreBaselineLock);
        baselineState.reset();
        baselineInstance = nullptr;
    }

    // The slots go with the last binding that still holds them.
    slots.reset();
    return openGestures;
}

void HostedPluginRuntime::resetCaptureSlots(bool alsoEditorBaseline)
{
    const juce::ScopedLock tableScope(parameterTableLock);
    const int count = captureSlotCount.load();
    for (int index = 0; index < count; ++index)
    {
        auto& slot = captureSlots[static_cast<size_t>(index)];
        slot.gestureOpen = 0;
        slot.lateValueTurn = 0;
        slot.lateValueDeadline = 0;
        slot.drainWord = 0;
        slot.renderWord = 0;
        slot.hasPendingValue = 0;
        slot.heldReport = -1.0f;
        if (alsoEditorBaseline)
            slot.hasEditorBaselineValue = 0;
    }

    auto word = captureStateWord.load();
    while (!captureStateWord.compare_exchange_weak(word, word & ~openGestureBits))
    {
    }
    authoringStateChanged = false;
    drainedCaptureRevision = captureRevision.load();
    if (alsoEditorBaseline)
        mountProgram = -1;
}

//==============================================================================
void HostedPluginRuntime::parameterValueChanged(int parameterIndex, float newValue)
{
    if (!std::isfinite(newValue))
        return;

    const ListenerAdmission admission(*this);
    if (listenersDetached.load() || parameterIndex < 0 || parameterIndex >= captureSlotCount.load())
        return;

    auto& slot = captureSlots[static_cast<size_t>(parameterIndex)];
    const float value = clampUnit(newValue);
    const bool own = getCurrentCallingRuntime() == this;
    const bool preview = own && currentPreviewRuntime == this;

    if (!own)
    {
        if (slot.gestureOpen.load() == 0 && isDroppedChildReport(slot, value))
            return;
        // The user's gesture or the child's own change: the child shows what it reports, and a value held for
        // the host's re-read is superseded.
        slot.staleEcho = -1.0f;
        slot.heldReport = -1.0f;
    }
    takeParameterReport(parameterIndex, slot, value, own, preview, admission.sessionMounted, learnWord.load());
}

bool HostedPluginRuntime::isDroppedChildReport(ParameterCaptureSlot& slot, float value)
{
    using Report = ParameterEchoLedger::Report;
    auto verdict = slot.echoes.classify(value, HostingClock::millisecondCounterHiRes());
    // A parameter without a listener of its own asks for a whole-state copy, which neither a held value nor a
    // repair would reach: its report is held and repaired by nothing.
    const bool listened = slot.listened != 0;
    if (verdict == Report::repeatedOlder)
    {
        if (listened && juce::MessageManager::existsAndIsCurrentThread())
        {
            holdRepeatedOlderValue(slot, value);
            return true;
        }
        // Off the message thread only the child's own calls report.
        verdict = Report::childsOwn;
    }
    if (listened)
    {
        // The child shows this value now: a value held for it is over.
        slot.heldReport = -1.0f;
        slot.staleEcho = verdict == Report::staleEcho ? value : -1.0f;
        if (verdict == Report::staleEcho)
            scheduleStaleEchoRepair();
    }
    // An echo, or a report of the value in force, changes nothing.
    if (verdict != Report::childsOwn || std::abs(value - slot.inForce.load(std::memory_order_relaxed)) <= sameValueTolerance)
    {
        slot.echoJustDropped = value;
        return true;
    }
    return false;
}

void HostedPluginRuntime::noteEdit(ParameterCaptureSlot& slot, float value) noexcept
{
    // Nothing the runtime put before an edit is expected back any more.
    slot.echoes.endEchoes();
    slot.inForce.store(value, std::memory_order_relaxed);
    slot.reportedInOwnCalls.clear();
}

void HostedPluginRuntime::holdRepeatedOlderValue(ParameterCaptureSlot& slot, float value)
{
    slot.echoJustDropped = value;
    // Counted while held: the host's reading of all values again reports each of them once.
    if (std::abs(slot.heldReport.load() - value) <= sameValueTolerance)
        slot.heldReports = static_cast<std::uint8_t>(std::min(slot.heldReports.load() + 1, 2));
    else
        slot.heldReports = 1;
    slot.heldReport = value;
    reportsHeld = true;
    postOnce(reportTurnEndPosted, &HostedPluginRuntime::endReportTurn);
}

void HostedPluginRuntime::noteChildsOwnActivity(bool changed)
{
    if (!juce::MessageManager::existsAndIsCurrentThread())
        return;
    childActedThisTurn = true;
    if (changed)
        childChangedThisTurn = true;
    postOnce(reportTurnEndPosted, &HostedPluginRuntime::endReportTurn);
}

float HostedPluginRuntime::takeHeldReport(int index, ParameterCaptureSlot& slot) noexcept
{
    const float held = slot.heldReport.exchange(-1.0f);
    if (held < 0.0f)
        return -1.0f;
    const auto* parameter = static_cast<size_t>(index) < parameterObjects.size()
                                ? parameterObjects[static_cast<size_t>(index)]
                                : nullptr;
    const float value = parameter != nullptr ? parameter->getValue() : held;
    const float shown = std::isfinite(value) ? clampUnit(value) : held;
    return std::abs(shown - slot.inForce.load(std::memory_order_relaxed)) <= sameValueTolerance ? -1.0f : shown;
}

void HostedPluginRuntime::settleHeldReportsAsReread(bool sessionMounted)
{
    if (!reportsHeld.exchange(false))
        return;
    // The child's own edit calls come before it asks the host to read its values again: a value it reported
    // itself, or anything else of its own in this turn, makes the values read its own too. A reading with
    // nothing of the child's own before it read what the runtime's newest puts had not reached yet.
    const bool childActed = childActedThisTurn.load();
    bool repair = false;
    const int count = captureSlotCount.load();
    for (int index = 0; index < count; ++index)
    {
        auto& slot = captureSlots[static_cast<size_t>(index)];
        const float shown = takeHeldReport(index, slot);
        if (shown < 0.0f)
            continue;
        if (childActed || slot.heldReports.load() > 1)
        {
            slot.staleEcho = -1.0f;
            takeParameterReport(index, slot, shown, false, false, sessionMounted, learnWord.load());
            continue;
        }
        slot.staleEcho = shown;
        repair = true;
    }
    if (repair)
        scheduleStaleEchoRepair();
}

void HostedPluginRuntime::endReportTurn()
{
    childActedThisTurn = false;
    childChangedThisTurn = false;
    if (!reportsHeld.exchange(false))
        return;
    const ListenerAdmission admission(*this);
    if (listenersDetached.load())
        return;
    // No reading of all values claimed what is still held: each is the child's own, as it shows now.
    const int count = captureSlotCount.load();
    for (int index = 0; index < count; ++index)
    {
        auto& slot = captureSlots[static_cast<size_t>(index)];
        const float shown = takeHeldReport(index, slot);
        if (shown < 0.0f || slot.gestureOpen.load() != 0)
            continue;
        slot.staleEcho = -1.0f;
        takeParameterReport(index, slot, shown, false, false, admission.sessionMounted, learnWord.load());
    }
}

void HostedPluginRuntime::takeParameterReport(int parameterIndex, ParameterCaptureSlot& slot, float value,
                                              bool own, bool preview, bool sessionMounted,
                                              std::uint64_t seenLearnWord)
{
    if (!own && isRestoreWindowOpen())
    {
        RestoreWindowReport report;
        report.kind = RestoreWindowReport::Kind::parameterValue;
        report.slot = &slot;
        report.value = value;
        report.gestureOpen = slot.gestureOpen.load() != 0;
        if (applyRestoreWindowRules(report) == RestoreWindowVerdict::drop)
            return;
    }

    if (sessionMounted)
    {
        // While the child's editor opens or closes, its own changes are drift, not edits.
        if (own)
            return;
        if (slot.hasEditorBaselineValue.load() != 0 && nearlyEqual(slot.editorBaselineValue.load(), value))
            return;
        raiseEditorRevision();
        markAuthoringChanged();
        return;
    }

    const bool gestureOpen = slot.gestureOpen.load() != 0;
    bool lateValue = false;
    if (preview)
    {
        const auto turn = previewTurn.load();
        lateValue = !gestureOpen && turn != 0 && turn <= slot.lateValueTurn.load();
    }

    if ((own && !preview) || (preview && !gestureOpen && !lateValue))
    {
        // The runtime's own value: the table takes it at the next drain. The child has reported it: the
        // value the runtime notes it put after its call counts as reported.
        slot.inForce.store(value, std::memory_order_relaxed);
        slot.reportedInOwnCalls.note(value);
        if (slot.mapped != 0)
        {
            slot.pendingValue = value;
            slot.hasPendingValue = 1;
            ++captureRevision;
        }
        return;
    }

    if (!own)
    {
        ++externalChangeEpoch;
        noteChildsOwnActivity(true);
        if (!gestureOpen && slot.mapped != 0)
            noteLearnValueChange(parameterIndex, seenLearnWord);
    }

    markAuthoringChanged();
    const int tag = (gestureOpen || lateValue) ? slot.gestureTag.load() : currentCaptureStep();

    noteEdit(slot, value);
    if (slot.mapped == 0)
    {
        emitPersistentStateChanged(!gestureOpen, tag, true);
        return;
    }

    const auto word = makeCaptureWord(slot.changeCounter.fetch_add(1), tag, value);
    slot.renderWord.store(word);
    slot.drainWord.store(word);
    ++captureRevision;

    // Without an engine to store the edit, the render child follows the authoring instance at once.
    if (tag == -1 && !onAuthoringChange)
        mirrorToRenderChild(parameterIndex, value);

    if (onAuthoringChange && gestureOpen && isMessageThreadOrNone())
        emitAuthoringChange();

    emitPersistentStateChanged(!gestureOpen, tag, false);
}

void HostedPluginRuntime::mirrorToRenderChild(int index, float value)
{
    if (mirrorChild == nullptr || index >= static_cast<int>(bindingEntries.size()))
        return;
    const juce::ScopedLock renderScope(mirrorChild->getCallbackLock());
    applyRenderParameterValue(bindingEntries[static_cast<size_t>(index)], value);
}

void HostedPluginRuntime::parameterGestureChanged(int parameterIndex, bool gestureIsStarting)
{
    const ListenerAdmission admission(*this);
    if (listenersDetached.load() || parameterIndex < 0 || parameterIndex >= captureSlotCount.load())
        return;

    auto& slot = captureSlots[static_cast<size_t>(parameterIndex)];
    const bool own = getCurrentCallingRuntime() == this;
    const bool preview = own && currentPreviewRuntime == this;
    const auto seenLearnWord = learnWord.load();

    if (admission.sessionMounted)
    {
        if (!own)
            raiseEditorRevision();
        return;
    }

    if (own && !preview)
        return;
    // A start in the turn in which the child already changed something of its own continues that change.
    const bool continuesChildsChange =
        !own && childChangedThisTurn.load() && juce::MessageManager::existsAndIsCurrentThread();
    if (!own)
    {
        ++externalChangeEpoch;
        noteChildsOwnActivity(false);
    }

    if (gestureIsStarting && !own && expectedProgram.load() != -1)
    {
        // The user takes hold of a parameter: the child's echoes are over.
        RestoreWindowReport report;
        report.kind = RestoreWindowReport::Kind::gestureStart;
        report.slot = &slot;
        applyRestoreWindowRules(report);
    }

    if (gestureIsStarting)
    {
        if (slot.gestureOpen.load() != 0)
            return;
        if (!own && slot.mapped != 0)
            noteLearnGestureStart(parameterIndex, seenLearnWord);

        slot.lateValueTurn = 0;
        slot.lateValueDeadline = 0;
        slot.changeCountAtGestureStart = slot.changeCounter.load();

        auto word = captureStateWord.load();
        for (;;)
        {
            if (openGesturesOf(word) >= maximumOpenGestures)
                return;
            if (captureStateWord.compare_exchange_weak(word, word + (1ull << openGestureShift)))
                break;
        }
        slot.gestureTag = captureStepOf(word);
        slot.gestureOpen = 1;
        emitStateChangeGesture(true, !continuesChildsChange);
        return;
    }

    if (slot.gestureOpen.load() == 0)
        return;

    // A plug-in that applies a gesture's value only in its next render still gets it captured under the
    // gesture's tag: the next preview turn, or the next 250 ms, may bring it.
    const auto turn = previewTurn.load();
    if (slot.changeCounter.load() == slot.changeCountAtGestureStart.load() && turn + 1 != 0)
    {
        auto deadline = static_cast<std::int32_t>(HostingClock::millisecondCounter() + lateValueWaitMs);
        if (deadline == 0)
            deadline = 1;
        slot.lateValueDeadline = deadline;
        slot.lateValueTurn = turn + 1;
    }
    else
    {
        slot.lateValueTurn = 0;
        slot.lateValueDeadline = 0;
    }

    if (slot.gestureOpen.exchange(0) == 0)
        return;

    auto word = captureStateWord.load();
    for (;;)
    {
        if (openGesturesOf(word) == 0)
            break;
        const auto ended = ((word >> endedGestureShift) + 1) & 0xffffu;
        const auto next = (word & ~(0xffffull << endedGestureShift)) - (1ull << openGestureShift) +
                          (ended << endedGestureShift);
        if (captureStateWord.compare_exchange_weak(word, next))
            break;
    }
    emitStateChangeGesture(false, true);
}

void HostedPluginRuntime::audioProcessorParameterChanged(juce::AudioProcessor* processor, int parameterIndex,
                                                         float newValue)
{
    if (!std::isfinite(newValue))
        return;

    const ListenerAdmission admission(*this);
    if (!isListenedProcessor(processor))
        return;

    const auto word = captureStateWord.load();
    const bool noGestureOpen = openGesturesOf(word) == 0;
    const int step = captureStepOf(word);
    const bool own = getCurrentCallingRuntime() == this;
    const float value = clampUnit(newValue);

    ParameterCaptureSlot* slot = nullptr;
    if (parameterIndex >= 0 && parameterIndex < captureSlotCount.load())
        slot = &captureSlots[static_cast<size_t>(parameterIndex)];

    // The parameter's own listener, called first, has judged whether the value is an echo; a parameter
    // without one is judged here.
    const bool ownListener = slot != nullptr && slot->listened != 0;
    if (!own && slot != nullptr && slot->gestureOpen.load() == 0)
    {
        const bool dropped = ownListener ? nearlyEqual(slot->echoJustDropped.exchange(-1.0f), value)
                                         : isDroppedChildReport(*slot, value);
        if (dropped)
            return;
    }

    if (!own && isRestoreWindowOpen())
    {
        RestoreWindowReport report;
        report.kind = RestoreWindowReport::Kind::parameterValue;
        report.slot = ownListener ? nullptr : slot;
        report.value = value;
        report.gestureOpen = slot != nullptr && slot->gestureOpen.load() != 0;
        if (applyRestoreWindowRules(report) == RestoreWindowVerdict::drop)
            return;
    }

    if (admission.sessionMounted)
    {
        if (own)
            return;
        // A mapped parameter's own callback counts it.
        if (slot != nullptr && slot->mapped != 0)
            return;
        if (slot != nullptr && slot->hasEditorBaselineValue.load() != 0 &&
            nearlyEqual(slot->editorBaselineValue.load(), value))
            return;
        raiseEditorRevision();
        markAuthoringChanged();
        return;
    }

    if (own)
        return;
    ++externalChangeEpoch;
    // A parameter with a listener of its own is handled there, unless some parameter has none: then no
    // report can be told apart and each asks for a whole-state copy.
    if (!someParametersUnlistened.load() && slot != nullptr &&
        parameterObjects[static_cast<size_t>(parameterIndex)] != nullptr && slot->listened != 0)
        return;
    noteChildsOwnActivity(true);
    emitPersistentStateChanged(noGestureOpen, step, true);
}

void HostedPluginRuntime::audioProcessorChanged(juce::AudioProcessor* processor, const ChangeDetails& details)
{
    // Latency changes alone are the latency observer's business.
    if (!details.programChanged && !details.parameterInfoChanged && !details.nonParameterStateChanged)
        return;

    const ListenerAdmission admission(*this);
    if (!isListenedProcessor(processor))
        return;

    const auto word = captureStateWord.load();
    const bool noGestureOpen = openGesturesOf(word) == 0;
    const int step = captureStepOf(word);
    const auto seenLearnWord = learnWord.load();
    const bool own = getCurrentCallingRuntime() == this;

    // JUCE's host ends a restart, and with it any reading of the child's values again, with this report.
    if (!own && details.programChanged && details.parameterInfoChanged &&
        juce::MessageManager::existsAndIsCurrentThread())
        settleHeldReportsAsReread(admission.sessionMounted);

    if (!own && isRestoreWindowOpen())
    {
        RestoreWindowReport report;
        report.kind = RestoreWindowReport::Kind::stateChange;
        report.programChanged = details.programChanged;
        report.program = details.programChanged ? processor->getCurrentProgram() : -1;
        report.noGestureOpen = noGestureOpen;
        report.captureStep = step;
        if (applyRestoreWindowRules(report) == RestoreWindowVerdict::drop)
            return;
    }

    if (admission.sessionMounted)
    {
        if (own)
            return;
        const bool programAlone =
            details.programChanged && !details.parameterInfoChanged && !details.nonParameterStateChanged;
        if (programAlone && processor->getCurrentProgram() == mountProgram.load())
            return;
        raiseEditorRevision();
        markAuthoringChanged();
        return;
    }

    if (own)
        return;
    ++externalChangeEpoch;
    noteChildsOwnActivity(true);
    if (details.programChanged || details.nonParameterStateChanged)
        noteLearnStateChange(seenLearnWord);
    else
        noteParameterInfoChange();

    // The next drain re-reads every mapped parameter.
    authoringStateChanged = true;
    ++captureRevision;
    markAuthoringChanged();
    emitPersistentStateChanged(noGestureOpen, step, true);
}

//==============================================================================
bool HostedPluginRuntime::setParameterCaptureStep(int step)
{
    const auto wanted = static_cast<std::uint32_t>(std::clamp(step, -1, 32767));

    auto word = captureStateWord.load();
    for (;;)
    {
        if (openGesturesOf(word) != 0)
            return false;

        {
            const juce::ScopedLock tableScope(parameterTableLock);
            const auto completedTurn = completedPreviewTurn.load();
            const auto now = HostingClock::millisecondCounter();
            const int count = captureSlotCount.load();
            for (int index = 0; index < count; ++index)
            {
                auto& slot = captureSlots[static_cast<size_t>(index)];
                const auto turn = slot.lateValueTurn.load();
                if (turn == 0)
                    continue;
                const auto deadline = slot.lateValueDeadline.load();
                const bool deadlineAhead =
                    deadline == 0 ||
                    static_cast<std::int32_t>(static_cast<std::uint32_t>(deadline) - now) > 0;
                if (completedTurn < turn && deadlineAhead)
                    return false; // a late value may still come
                slot.lateValueTurn = 0;
                slot.lateValueDeadline = 0;
            }
        }

        if (captureStateWord.compare_exchange_strong(word, (word & ~captureStepBits) | wanted))
            break;
    }

    const int previous = captureStepOf(word);
    if (previous == static_cast<std::int32_t>(wanted))
        return true;

    // The audio thread stops hearing the old step's captures; the drain still hands them over.
    const juce::ScopedLock tableScope(parameterTableLock);
    const int count = captureSlotCount.load();
    for (int index = 0; index < count; ++index)
    {
        auto& renderWord = captureSlots[static_cast<size_t>(index)].renderWord;
        auto captured = renderWord.load();
        if (captured != 0 && tagOfCaptureWord(captured) == previous)
            renderWord.compare_exchange_strong(captured, 0);
    }
    return true;
}

void HostedPluginRuntime::dropDrainedRenderCaptures()
{
    const juce::ScopedLock tableScope(parameterTableLock);
    const int count = captureSlots != nullptr ? captureSlotCount.load() : 0;
    for (int index = 0; index < count; ++index)
    {
        auto& slot = captureSlots[static_cast<size_t>(index)];
        auto captured = slot.renderWord.load();
        // A newer capture, published after this read or still waiting for the drain, is kept.
        if (captured != 0 && slot.drainWord.load() == 0)
            slot.renderWord.compare_exchange_strong(captured, 0);
    }
}

std::vector<HostedPluginRuntime::CapturedParameterChange> HostedPluginRuntime::drainCapturedParameterChanges()
{
    const auto revision = captureRevision.load();
    if (revision == drainedCaptureRevision.load() && !authoringStateChanged.load())
        return {};

    const juce::ScopedLock tableScope(parameterTableLock);
    const int count = captureSlotCount.load();
    if (count == 0 || captureSlots == nullptr)
        return {};
    if (isEditorSessionMounted() && !mountDrainActive.load())
        return {};

    // A state report asks to re-read every mapped parameter, once the child rendered it and no gesture
    // is open, and only when its callback lock is free at once: the drain never waits for the child.
    const bool stateChanged = authoringStateChanged.exchange(false);
    const juce::CriticalSection* heldCallbackLock = nullptr;
    if (stateChanged)
    {
        const bool resyncAllowed = openGesturesOf(captureStateWord.load()) == 0 &&
                                   renderedChangeCount.load() == authoringChangeCount.load() &&
                                   mappedAuthoringInstance != nullptr;
        if (resyncAllowed && mappedAuthoringInstance->getCallbackLock().tryEnter())
            heldCallbackLock = &mappedAuthoringInstance->getCallbackLock();
        else
        {
            authoringStateChanged = true;
            ++captureRevision;
        }
    }
    const bool resync = heldCallbackLock != nullptr;
    const bool stateChangeWaits = stateChanged && !resync;
    const int captureStep = currentCaptureStep();

    std::vector<CapturedParameterChange> changes;
    for (int index = 0; index < count; ++index)
    {
        auto& slot = captureSlots[static_cast<size_t>(index)];
        auto& entry = parameterTable[static_cast<size_t>(index)];

        const bool tookPending = !stateChangeWaits && slot.hasPendingValue.exchange(0) != 0;
        const auto word = slot.drainWord.exchange(0);
        if (slot.mapped == 0)
            continue;

        if (tookPending && !resync)
            entry.value = clampUnit(slot.pendingValue.load());

        if (word != 0)
        {
            entry.value = clampUnit(valueOfCaptureWord(word));
            changes.push_back({entry.parameterId, index, tagOfCaptureWord(word), entry.value});
        }

        if (!resync)
            continue;
        auto* parameter = parameterObjects[static_cast<size_t>(index)];
        if (parameter == nullptr)
        {
            if (tookPending)
                entry.value = clampUnit(slot.pendingValue.load());
            continue;
        }
        const float current = parameter->getValue();
        // A stale value the child shows is no edit: its repair puts the newest value back. A held report waits
        // to be told apart.
        if (!std::isfinite(current) || slot.staleEcho.load() >= 0.0f || slot.heldReport.load() >= 0.0f)
            continue;
        const float value = clampUnit(current);
        if (nearlyEqual(value, entry.value))
        {
            entry.value = value;
            continue;
        }
        slot.renderWord.store(makeCaptureWord(slot.changeCounter.fetch_add(1), captureStep, value));
        noteEdit(slot, value);
        entry.value = value;
        // One change per parameter: the value the child holds now replaces the edit it has moved past.
        if (word != 0)
            changes.back() = {entry.parameterId, index, captureStep, value};
        else
            changes.push_back({entry.parameterId, index, captureStep, value});
    }

    if (!authoringStateChanged.load())
        drainedCaptureRevision = revision;
    if (heldCallbackLock != nullptr)
        heldCallbackLock->exit();
    return changes;
}

} // namespace velkora
