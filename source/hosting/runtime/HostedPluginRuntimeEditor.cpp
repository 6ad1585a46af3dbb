#include "hosting/runtime/HostedPluginRuntime.h"

#include "hosting/seams/RealtimeModifiers.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace velkora
{
namespace
{

// Holds the instance an editor was made for. The wrapper below names it as its first base so that it is
// destroyed last: the instance outlives every editor base that still refers to it.
struct RetainedPluginLifetime
{
    explicit RetainedPluginLifetime(std::shared_ptr<juce::AudioPluginInstance> instanceToRetain)
        : retainedInstance(std::move(instanceToRetain))
    {
    }

    std::shared_ptr<juce::AudioPluginInstance> retainedInstance;
};

// The child's editor as the runtime hands it out: the child's own editor (or a generic one) inside a
// component of ours. It keeps the instance alive, takes the inner editor's size, counts itself as a visible
// editor of the instance while it is shown in a visible window (the preview thread renders only then), and
// brackets every press of the user's pointer as a gesture. Presses in a child's native window reach no
// component of ours, so a 120 Hz poll of the real mouse sees them too.
class RetainedHostedEditor final : private RetainedPluginLifetime,
                                   public juce::AudioProcessorEditor,
                                   private juce::ComponentListener,
                                   private juce::Timer
{
public:
    RetainedHostedEditor(std::shared_ptr<juce::AudioPluginInstance> instance,
                         std::unique_ptr<juce::AudioProcessorEditor> innerEditor,
                         std::shared_ptr<AuthoringPreviewActivity> previewActivity,
                         std::function<std::uint64_t()> gestureEpochSource,
                         std::function<void()> gestureBegun,
                         std::function<void(std::uint64_t)> gestureFinished,
                         std::shared_ptr<HostedPluginRuntime::EditorPointerCounts> pointerCounts)
        : RetainedPluginLifetime(std::move(instance)), juce::AudioProcessorEditor(*retainedInstance),
          inner(std::move(innerEditor)), activity(std::move(previewActivity)),
          epochSource(std::move(gestureEpochSource)), beginNotice(std::move(gestureBegun)),
          finishNotice(std::move(gestureFinished)), counts(std::move(pointerCounts))
    {
        ++counts->editors;
        addAndMakeVisible(*inner);
        // Its own listener, for every nested child: presses anywhere inside the editor reach it.
        addMouseListener(this, true);
        takeInnerSize();
        watchTopLevel();
        buttonsWereDown = RealtimeModifiers::get().isAnyMouseButtonDown();
        startTimerHz(120);
    }

    ~RetainedHostedEditor() override
    {
        stopTimer();
        removeMouseListener(this);
        stopWatching();
        if (counted && activity != nullptr)
        {
            --activity->visibleEditors;
            activity->wake.signal();
        }
        counted = false;
        // A gesture still open is dropped: the posted finish finds the wrapper gone.
        if (gestureOpen)
            --counts->openGestures;
        --counts->editors;
        epochSource = nullptr;
        beginNotice = nullptr;
        finishNotice = nullptr;
        activity.reset();
        inner.reset();
    }

    // The end of the open gesture, run once the messages in flight have been handled.
    void schedulePointerGestureFinish()
    {
        if (!gestureOpen || finishPosted)
            return;
        finishPosted = true;
        const juce::Component::SafePointer<RetainedHostedEditor> weak(this);
        const bool posted = juce::MessageManager::callAsync(
            [weak]
            {
                if (auto* editor = weak.getComponent())
                    editor->finishPointerGesture();
            });
        if (!posted)
        {
            finishPosted = false;
            finishPointerGesture();
        }
    }

    void mouseDown(const juce::MouseEvent&) override { beginPointerGesture(); }
    void mouseUp(const juce::MouseEvent&) override { schedulePointerGestureFinish(); }
    void visibilityChanged() override { updateActivity(); }
    void parentHierarchyChanged() override { watchTopLevel(); }
    void resized() override { inner->setBounds(getLocalBounds()); }

    void childBoundsChanged(juce::Component* child) override
    {
        if (child == inner.get())
            takeInnerSize();
    }

private:
    void componentVisibilityChanged(juce::Component&) override { updateActivity(); }
    void componentParentHierarchyChanged(juce::Component&) override { watchTopLevel(); }

    void componentBeingDeleted(juce::Component& component) override
    {
        if (&component == watched)
            watched = nullptr;
    }

    void timerCallback() override
    {
        updateActivity();
        const bool held = RealtimeModifiers::get().isAnyMouseButtonDown();
        if (held && !buttonsWereDown)
        {
            if (isShowing() && getScreenBounds().contains(RealtimeModifiers::getMousePosition()))
                beginPointerGesture();
        }
        else if (!held && buttonsWereDown)
        {
            schedulePointerGestureFinish();
        }
        buttonsWereDown = held;
    }

    void takeInnerSize()
    {
        const auto innerBounds = inner->getBounds();
        if (innerBounds.getWidth() > 0 && innerBounds.getHeight() > 0 && innerBounds != getBounds())
            setSize(innerBounds.getWidth(), innerBounds.getHeight());
    }

    // Shown: the wrapper is visible inside a visible top-level component other than itself.
    void updateActivity()
    {
        auto* top = getTopLevelComponent();
        const bool active = isVisible() && top != this && top != nullptr && top->isVisible();
        if (active == counted)
            return;
        counted = active;
        if (activity == nullptr)
            return;
        if (active)
            ++activity->visibleEditors;
        else
            --activity->visibleEditors;
        activity->wake.signal();
    }

    void watchTopLevel()
    {
        auto* top = getTopLevelComponent();
        auto* next = top == this ? nullptr : top;
        if (next != watched)
        {
            stopWatching();
            watched = next;
            if (watched != nullptr)
                watched->addComponentListener(this);
        }
        updateActivity();
    }

    void stopWatching()
    {
        if (watched != nullptr)
            watched->removeComponentListener(this);
        watched = nullptr;
    }

    void beginPointerGesture()
    {
        if (gestureOpen || !epochSource)
            return;
        gestureOpen = true;
        ++counts->openGestures;
        if (beginNotice)
            beginNotice();
        epochAtBegin = epochSource();
    }

    void finishPointerGesture()
    {
        finishPosted = false;
        if (!gestureOpen)
            return;
        gestureOpen = false;
        if (finishNotice)
            finishNotice(epochAtBegin);
        // Only once the notice has left its confirmation pending: the press never looks settled meanwhile.
        --counts->openGestures;
    }

    std::unique_ptr<juce::AudioProcessorEditor> inner;
    std::shared_ptr<AuthoringPreviewActivity> activity;
    std::function<std::uint64_t()> epochSource;
    std::function<void()> beginNotice;
    std::function<void(std::uint64_t)> finishNotice;
    const std::shared_ptr<HostedPluginRuntime::EditorPointerCounts> counts;
    juce::Component* watched = nullptr;
    bool counted = false;
    bool buttonsWereDown = false;
    bool gestureOpen = false;
    bool finishPosted = false;
    std::uint64_t epochAtBegin = 0;
};

// What the instance held before its editor was made.
struct PreOpenSnapshot
{
    struct Value
    {
        int index = -1;
        juce::String parameterId;
        float value = 0.0f;
    };

    juce::MemoryBlock state;
    int program = -1;
    std::vector<Value> values;
};

} // namespace

std::unique_ptr<juce::AudioProcessorEditor>
HostedPluginRuntime::createCurrentEditor(std::uint64_t sessionToken)
{
    std::shared_ptr<juce::AudioPluginInstance> instance;
    std::shared_ptr<AuthoringPreviewRunner> runner;
    {
        const juce::ScopedLock nodeScope(nodeLock);
        instance = authoringInstance;
        runner = previewRunner;
    }
    if (instance == nullptr || instance->getActiveEditor() != nullptr)
        return {};

    PreOpenSnapshot snapshot;
    if (sessionToken != 0)
    {
        // The editor opens on the mounted session's baseline, which the session's settling re-imposes.
        const juce::ScopedLock tableScope(parameterTableLock);
        if (sessionToken != editorSessionToken.load() || !isEditorSessionMounted() ||
            editorSessionClosing.load() || editorFinishPending.load() ||
            !isEditorBaselineValidLocked(sessionToken) ||
            editorBaselineSlot.baseline->instance != instance.get())
            return {};
        snapshot.state = editorBaselineSlot.baseline->state;
        snapshot.program = editorBaselineSlot.baseline->program;
    }
    else
    {
        if (editorSessionToken.load() != 0 || isEditorSessionMounted() || editorSessionClosing.load() ||
            editorFinishPending.load())
            return {};
        {
            const juce::ScopedLock callbackScope(instance->getCallbackLock());
            const ScopedCallingRuntime calling(this);
            instance->getStateInformation(snapshot.state);
            snapshot.program = instance->getCurrentProgram();
        }
        const juce::ScopedLock tableScope(parameterTableLock);
        if (mappedInstance.load() == instance.get() && captureSlots != nullptr)
        {
            const auto count = std::min({static_cast<size_t>(std::max(0, captureSlotCount.load())),
                                         parameterObjects.size(), parameterTable.size()});
            for (size_t index = 0; index < count; ++index)
                if (auto* parameter = parameterObjects[index];
                    parameter != nullptr && captureSlots[index].mapped)
                    snapshot.values.push_back({static_cast<int>(index), parameterTable[index].parameterId,
                                               std::clamp(parameter->getValue(), 0.0f, 1.0f)});
        }
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    {
        const ScopedCallingRuntime calling(this);
        editor.reset(instance->createEditorIfNeeded());
    }
    if (editor == nullptr)
        editor = std::make_unique<juce::GenericAudioProcessorEditor>(*instance);

    markAuthoringChanged();
    pumpAuthoringPreview();

    if (sessionToken == 0)
    {
        // Making the editor must not change the child: what it did is undone.
        if (!snapshot.state.isEmpty())
            applyAuthoringState(snapshot.state);
        if (!snapshot.values.empty())
        {
            const juce::ScopedLock tableScope(parameterTableLock);
            const ScopedCallingRuntime calling(this);
            if (mappedInstance.load() == instance.get() && captureSlots != nullptr)
            {
                const juce::ScopedLock callbackScope(instance->getCallbackLock());
                const auto count = std::min({static_cast<size_t>(std::max(0, captureSlotCount.load())),
                                             parameterObjects.size(), parameterTable.size()});
                for (const auto& recorded : snapshot.values)
                {
                    const auto index = static_cast<size_t>(recorded.index);
                    if (index < count && parameterTable[index].parameterId == recorded.parameterId &&
                        captureSlots[index].mapped && parameterObjects[index] != nullptr)
                    {
                        expectEcho(captureSlots[index], recorded.value);
                        parameterObjects[index]->setValueNotifyingHost(recorded.value);
                    }
                }
            }
        }
    }

    markAuthoringChanged();
    pumpAuthoringPreview();

    if (sessionToken == 0)
        rebaseRestoreBaseline(*instance, snapshot.program, snapshot.state);

    const auto* editedInstance = instance.get();
    auto epochSource = [token = lifetimeToken]
    {
        const std::lock_guard<std::recursive_mutex> fence(token->mutex);
        if (auto* runtime = token->owner)
            return runtime->externalChangeEpoch.load();
        return std::numeric_limits<std::uint64_t>::max();
    };
    // A gesture of the user ends the restore window: what follows is the user's, not the child's echo.
    auto beginNotice = [token = lifetimeToken, editedInstance]
    {
        const std::lock_guard<std::recursive_mutex> fence(token->mutex);
        auto* runtime = token->owner;
        if (runtime == nullptr || runtime->expectedProgram.load() == -1)
            return;
        {
            const juce::ScopedLock nodeScope(runtime->nodeLock);
            if (runtime->authoringInstance == nullptr || runtime->authoringInstance.get() != editedInstance)
                return;
        }
        runtime->baselineInvalidated = true;
    };
    auto finishNotice = [token = lifetimeToken, editedInstance](std::uint64_t epoch)
    {
        const std::lock_guard<std::recursive_mutex> fence(token->mutex);
        if (auto* runtime = token->owner)
            runtime->notifyHostedEditorPointerGestureCompleted(
                epoch, const_cast<juce::AudioPluginInstance*>(editedInstance));
    };

    return std::make_unique<RetainedHostedEditor>(
        std::move(instance), std::move(editor), runner != nullptr ? runner->getActivity() : nullptr,
        std::move(epochSource), std::move(beginNotice), std::move(finishNotice), editorPointerCounts);
}

void HostedPluginRuntime::notifyHostedEditorPointerGestureCompleted(std::uint64_t epoch,
                                                                    juce::AudioPluginInstance* instance)
{
    // The child reported a change of its own during the gesture: its own notifications cover it.
    if (epoch != externalChangeEpoch.load())
        return;

    const auto serial = ++pointerGestureSerial;
    ++pendingConfirmations;
    delayedCalls.callAfterOnHostingClock(
        pointerGestureConfirmationMs,
        [token = lifetimeToken, generation = loadGeneration.load(), serial,
         persistent = persistentChangeSerial.load(), instance]
        {
            const std::lock_guard<std::recursive_mutex> fence(token->mutex);
            auto* runtime = token->owner;
            if (runtime == nullptr)
                return;
            --runtime->pendingConfirmations;
            if (runtime->loadGeneration.load() != generation || runtime->listenersDetached.load() ||
                runtime->isEditorSessionMounted() || runtime->pointerGestureSerial.load() != serial ||
                runtime->persistentChangeSerial.load() != persistent)
                return;
            runtime->confirmPointerGesture(instance);
        });
}

void HostedPluginRuntime::confirmPointerGesture(const juce::AudioPluginInstance* instance)
{
    // The report reaches the engine once the node lock is released.
    beginDeferredNotifications();
    {
        const juce::ScopedLock nodeScope(nodeLock);
        if (authoringInstance != nullptr && (instance == nullptr || instance == authoringInstance.get()))
        {
            ++externalChangeEpoch;
            baselineInvalidated = true;
            authoringStateChanged = true;
            ++captureRevision;
            // Counted before its mark, so that a reader of both never takes this mark for another change.
            ++pointerGestureConfirmations;
            markAuthoringChanged();
            emitPointerGestureConfirmed(currentCaptureStep());
        }
    }
    endDeferredNotifications();
}

bool HostedPluginRuntime::isChildWindowAtRest() const
{
    // Last the display server's buttons: a press in a child's native window is held there before the poll
    // sees it, and the child may have acted on it already.
    return isChildWindowOpen() && editorPointerCounts->openGestures.load() == 0 &&
           pendingConfirmations.load() == 0 && !isRestoreWindowOpen() &&
           !RealtimeModifiers::get().isAnyMouseButtonDown();
}

} // namespace velkora
