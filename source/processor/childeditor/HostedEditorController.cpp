#include "processor/childeditor/HostedEditorController.h"

#include "hosting/seams/HostingClock.h"
#include "processor/frame/PluginProcessor.h"

#include <utility>

namespace velkora
{

namespace
{
// Session steps are at least this far apart, so that the child and its preview have time to react.
constexpr double stepIntervalMs = 20.0;
// An opening that has not committed this long after its first step is given up.
constexpr double openingLimitMs = 15000.0;

double now() noexcept
{
    return HostingClock::millisecondCounterHiRes();
}

// The step whose child edits are captured as its locks (-1 none): the low half of the capture word.
int captureStepOf(const HostedEditorSession& session)
{
    return static_cast<int>(static_cast<std::uint32_t>(session.getParameterCaptureState() & 0xffffffffull));
}

bool isLockEditStep(int step) noexcept
{
    return step >= 0 && step <= 255;
}

bool holdsEditor(const HostedEditorSession& session)
{
    return session.window != nullptr && session.window->getContentComponent() != nullptr;
}

// Records a mounted session without a settled status: what close and release need to finish it.
void recordMount(HostedEditorSession& session, std::uint64_t token, std::uint64_t childSerial,
                 std::uint64_t topologyStamp)
{
    session.active = true;
    session.mountChildSerial = childSerial;
    session.mountTopologyStamp = topologyStamp;
    session.mountCaptureStep = captureStepOf(session);
    session.sessionToken = token;
}

// A mounted session whose first status was current: the opening waits for it to stay settled.
void beginOpening(HostedEditorSession& session, std::uint64_t token, std::uint64_t childSerial,
                  std::uint64_t topologyStamp, const HostedPluginRuntime::EditorMountStatus& status)
{
    recordMount(session, token, childSerial, topologyStamp);
    session.seenEditorRevision = status.editorRevision;
    session.editMarked = false;
    session.nextCheckTime = now() + stepIntervalMs;
    session.seenAuthoringRevision = status.authoringRevision;
    session.confirmations = 1;
}

bool sameRevisions(const HostedEditorSession& session, const HostedPluginRuntime::EditorMountStatus& status)
{
    return status.editorRevision == session.seenEditorRevision &&
           status.authoringRevision == session.seenAuthoringRevision;
}

// Starts another pair of settled statuses from this one.
void awaitConfirmation(HostedEditorSession& session, std::uint64_t editorRevision,
                       std::uint64_t authoringRevision, double at)
{
    session.seenEditorRevision = editorRevision;
    session.seenAuthoringRevision = authoringRevision;
    session.nextCheckTime = at + stepIntervalMs;
    session.confirmations = 1;
}
} // namespace

HostedEditorController::HostedEditorController(PluginProcessor& owner, Callbacks&& callbacksToUse)
    : processor(owner), callbacks(std::move(callbacksToUse))
{
}

//==============================================================================
bool HostedEditorController::open(int track, Session& session)
{
    if (!callbacks.isTrackViewCurrent || !callbacks.isTrackViewCurrent())
        return false;
    const auto stamp = currentViewStamp();

    // A session left over from another track list is closed first.
    if (session.hasEngine() && !processor.isSessionRuntimeCurrent(session, track, stamp) &&
        !close(session, true))
        return false;

    if (!takeLoadedRuntime(track, session, stamp))
        return false;

    auto childSerial = session.getChildToken();
    // The window shows another child's editor: it goes, and the new child gets a window of its own.
    if (session.window != nullptr && session.openedChildSerial != childSerial)
    {
        if (!close(session, true) || !takeLoadedRuntime(track, session, stamp))
            return false;
        childSerial = session.getChildToken();
    }

    if (holdsEditor(session))
    {
        auto& window = *session.window;
        if (session.active)
        {
            requestUpdate();
            return true;
        }
        if (window.isVisible())
        {
            window.toFront(true);
            return true;
        }

        // The kept editor is shown again: the child is settled back to where it was first, out of sight.
        const auto token = session.mountEditorSession(false);
        if (token == 0)
            return false;
        const auto status = session.settleEditorMountBaseline(token);
        if (!status.sessionCurrent)
        {
            recordMount(session, token, childSerial, stamp);
            close(session, true);
            return false;
        }
        window.endPointerGesture();
        window.setVisible(false);
        window.setAlpha(1.0f);
        window.setInterceptsMouseClicks(true, true);
        beginOpening(session, token, childSerial, stamp, status);
        requestUpdate();
        return true;
    }

    const auto token = session.mountEditorSession(false);
    if (token == 0)
        return false;
    auto editor = session.createCurrentEditor(token);
    if (editor == nullptr)
    {
        recordMount(session, token, childSerial, stamp);
        releaseSession(session);
        return false;
    }

    if (session.window == nullptr)
        session.window = makeWindow(track);
    auto& window = *session.window;
    session.openedChildSerial = childSerial;
    window.setVisible(false);
    window.setAlpha(1.0f);
    window.setInterceptsMouseClicks(true, true);
    window.setContentOwned(editor.release(), true);
    window.centreAtShownSize();

    const auto status = session.settleEditorMountBaseline(token);
    if (status.sessionCurrent && holdsEditor(session))
    {
        beginOpening(session, token, childSerial, stamp, status);
        requestUpdate();
        return true;
    }
    recordMount(session, token, childSerial, stamp);
    close(session, true);
    return false;
}

//==============================================================================
void HostedEditorController::updateSession(int track, Session& session, std::uint64_t stamp,
                                           std::uint64_t& requestStamp)
{
    if (session.closeRequestPending)
    {
        session.closeRequestPending = false;
        if (session.window != nullptr && callbacks.onWindowCloseRequested)
            callbacks.onWindowCloseRequested(*session.window);
    }

    // Work that waited for an idle session.
    if (!session.active)
    {
        if (isLockEditStep(session.pendingLockEditStep))
        {
            const auto step = std::exchange(session.pendingLockEditStep, -1);
            processor.setLockEditStep(track, step);
            if (!open(track, session))
                session.pendingLockEditStep = step;
            return;
        }
        if (session.trackCommandPending)
        {
            if (callbacks.runTrackCommand)
                callbacks.runTrackCommand(track, session.pendingTrackCommand);
            return;
        }
    }

    // The editor reopens for the child a replacement loaded, as long as that child is still the track's.
    if (session.reopenArmed)
    {
        const bool expired = session.reopenDeadline > 0.0 && now() > session.reopenDeadline;
        const auto status = processor.getHostedEditorStatus(track, requestStamp);
        const bool matches =
            status.valid && status.childLoaded && status.childSerial == session.reopenChildSerial;
        if (expired || !matches || (!session.active && open(track, session)))
        {
            session.reopenArmed = false;
            session.reopenDeadline = 0.0;
            requestStamp = 0;
        }
    }

    if (!session.active)
        return;

    // The editor is gone and the session finishing: try again until the finish completes.
    if (!holdsEditor(session))
    {
        if (now() < session.nextCheckTime)
            return;
        const auto step = session.pendingLockEditStep;
        const bool commandPending = session.trackCommandPending;
        const auto command = session.pendingTrackCommand;
        if (!close(session, session.window == nullptr))
            return;
        if (commandPending)
        {
            if (callbacks.runTrackCommand)
                callbacks.runTrackCommand(track, command);
        }
        else if (isLockEditStep(step))
        {
            session.pendingLockEditStep = -1;
            processor.setLockEditStep(track, step);
            open(track, session);
        }
        return;
    }

    // An opening: anything that moved under it closes the window.
    if (session.mountTopologyStamp != stamp ||
        !processor.isSessionRuntimeCurrent(session, track, session.mountTopologyStamp) ||
        session.getChildToken() != session.mountChildSerial)
    {
        close(session, true);
        return;
    }
    session.refreshChildState();
    if (captureStepOf(session) != session.mountCaptureStep)
    {
        close(session, true);
        return;
    }

    const auto at = now();
    if (session.hardDeadline == 0.0)
        session.hardDeadline = at + openingLimitMs;
    if (at < session.nextCheckTime)
        return;

    const auto status = session.settleEditorMountBaseline(session.sessionToken);
    if (!status.sessionCurrent || at > session.hardDeadline)
    {
        close(session, true);
        return;
    }
    if (!status.baselineSettled)
        return;
    if (!sameRevisions(session, status))
    {
        awaitConfirmation(session, status.editorRevision, status.authoringRevision, at);
        return;
    }
    if (session.confirmations > 0)
    {
        --session.confirmations;
        return;
    }

    const auto confirmed = session.settleEditorMountBaseline(session.sessionToken);
    if (!confirmed.sessionCurrent)
    {
        close(session, true);
        return;
    }
    if (!confirmed.baselineSettled || !sameRevisions(session, confirmed))
    {
        awaitConfirmation(session, confirmed.editorRevision, confirmed.authoringRevision, at);
        return;
    }

    auto& window = *session.window;
    if (!session.editMarked)
    {
        // Showing the editor may make the child move: the window appears unseen and the baseline is
        // imposed once more before it is revealed.
        awaitConfirmation(session, Session::noRevision, Session::noRevision, at);
        session.editMarked = true;
        window.showTransparent();
        session.markEditorEdited(session.sessionToken);
        return;
    }

    window.revealEditor();
    if (session.commitEditorSession(session.sessionToken, confirmed.editorRevision,
                                    confirmed.authoringRevision))
    {
        session.sessionToken = 0;
        session.active = false;
        session.editMarked = false;
        session.nextCheckTime = 0.0;
        session.hardDeadline = 0.0;
        return;
    }
    // The runtime refuses a session's first commit and moves its revisions: one more settled pair.
    window.showTransparent();
    awaitConfirmation(session, Session::noRevision, Session::noRevision, at);
}

//==============================================================================
bool HostedEditorController::close(Session& session, bool destroyWindow)
{
    auto token = session.sessionToken;
    const auto childSerial = session.getChildToken();
    const bool sameChild = session.hasEngine() && session.openedChildSerial == childSerial;

    // The editor is taken down inside a mounted session, so what the child does as it goes is undone.
    if (holdsEditor(session) && token == 0 && sameChild)
    {
        token = session.mountEditorSession(true);
        if (token == 0)
            return false;
        recordMount(session, token, childSerial, currentViewStamp());
    }

    if (session.window != nullptr)
        session.window->hideEditor();
    if (destroyWindow)
        session.window.reset();
    return releaseSession(session);
}

bool HostedEditorController::releaseSession(Session& session)
{
    if (session.sessionToken != 0 && session.hasEngine() &&
        !session.finishEditorSession(session.sessionToken))
    {
        // The finish needs more time: updates come back to it.
        session.active = true;
        session.nextCheckTime = now() + stepIntervalMs;
        requestUpdate();
        return false;
    }

    session.active = false;
    session.sessionToken = 0;
    session.editMarked = false;
    session.nextCheckTime = 0.0;
    session.confirmations = 0;
    session.hardDeadline = 0.0;
    session.closeRequestPending = false;
    session.seenEditorRevision = Session::noRevision;
    session.seenAuthoringRevision = Session::noRevision;
    session.runtime.reset();
    return true;
}

//==============================================================================
bool HostedEditorController::takeLoadedRuntime(int track, Session& session, std::uint64_t stamp)
{
    const bool fetched = !session.hasEngine();
    if (fetched)
        session.runtime = processor.getTrackRuntimeIfCurrent(track, stamp);
    if (processor.isSessionRuntimeCurrent(session, track, stamp) && session.hasLoadedChild())
        return true;
    // A runtime taken only for this opening is not held on to: it may belong to a track that goes.
    if (fetched && !session.active)
        session.runtime.reset();
    return false;
}

std::unique_ptr<HostedEditorWindow> HostedEditorController::makeWindow(int track)
{
    return std::make_unique<HostedEditorWindow>(
        HostedEditorWindow::titleForTrack(track),
        [this](HostedEditorWindow& window)
        {
            if (callbacks.onWindowCloseRequested)
                callbacks.onWindowCloseRequested(window);
        },
        [this](HostedEditorWindow& window)
        {
            if (callbacks.onWindowEscape)
                callbacks.onWindowEscape(window);
        },
        [this](bool starting)
        {
            // A gesture in the child's editor is one undo step; its changes arrive as a stream.
            if (starting)
                processor.beginEditScope();
            else
                processor.endEditScope(true);
        });
}

std::uint64_t HostedEditorController::currentViewStamp() const
{
    return callbacks.getTopologyStamp ? callbacks.getTopologyStamp() : 0;
}

void HostedEditorController::requestUpdate() const
{
    if (callbacks.requestUpdate)
        callbacks.requestUpdate();
}

} // namespace velkora
