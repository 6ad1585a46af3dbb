#include "processor/childeditor/HostedPluginReplacer.h"

#include "hosting/seams/HostingClock.h"
#include "processor/frame/PluginProcessor.h"

namespace velkora
{

HostedPluginReplacer::HostedPluginReplacer(PluginProcessor& owner, HostedEditorController& editorController,
                                           Callbacks&& callbacksToUse)
    : processor(owner), controller(editorController), callbacks(std::move(callbacksToUse))
{
}

void HostedPluginReplacer::requestReplacement(int track, const juce::String& path, Request& request,
                                              HostedEditorController::Session& session)
{
    if (!isViewOf(track) || path.isEmpty())
        return;
    // A relative path names nothing the user chose; a VST 3 bundle is a folder, so either kind counts.
    if (!juce::File::isAbsolutePath(path) || !juce::File(path).exists())
        return;

    // Whatever the session was waiting to do belonged to the child being replaced.
    session.pendingLockEditStep = -1;
    session.trackCommandPending = false;
    session.reopenArmed = false;
    session.reopenDeadline = 0.0;

    request.topologyStamp = callbacks.getTopologyStamp ? callbacks.getTopologyStamp() : 0;
    request.path = path;
    // An older choice that a closed editor left to the processor would otherwise load after this one.
    processor.dropWaitingTrackPluginLoad(track);

    // A running load is never interrupted: its window stays as the load left it until it ends.
    if (!request.loadStarted)
        controller.close(session, true);

    continueReplacement(track, request, session);
    if (callbacks.requestUpdate)
        callbacks.requestUpdate();
}

void HostedPluginReplacer::continueReplacement(int track, Request& request,
                                               HostedEditorController::Session& session)
{
    if (!isViewOf(track))
        return;

    const auto status = processor.getHostedEditorStatus(track, request.topologyStamp);
    if (!status.valid)
    {
        abandonRequest(request, session);
        return;
    }

    if (request.loadStarted)
    {
        if (status.busy)
            return;

        // Any other serial means the load was refused or failed, or a restore came in between.
        const bool succeeded = status.childSerial == request.expectedChildSerial && status.childLoaded;
        request.loadStarted = false;
        request.expectedChildSerial = 0;

        // A newer choice waiting makes this child a passing one: it gets no window.
        if (!request.path.has_value())
        {
            if (succeeded)
            {
                session.reopenChildSerial = status.childSerial;
                session.reopenArmed = true;
                session.reopenDeadline = HostingClock::millisecondCounterHiRes() + reopenWaitMs;
                if (callbacks.refreshTrackStrip)
                    callbacks.refreshTrackStrip(track);
            }
            else
            {
                // The request is spent; the engine's status text says why.
                request.topologyStamp = 0;
            }
        }
    }

    if (!request.path.has_value() || request.loadStarted || session.active || status.busy)
        return;

    // The engine refuses a load while the child's editor session is mounted.
    if (!controller.close(session, true))
        return;

    auto path = std::move(*request.path);
    request.path.reset();

    const auto before = processor.getHostedEditorStatus(track, request.topologyStamp);
    if (!before.valid)
    {
        abandonRequest(request, session);
        return;
    }
    if (before.busy)
    {
        request.path = std::move(path);
        return;
    }

    request.expectedChildSerial = before.childSerial + 1;
    request.loadStarted = true;

    const auto runtime = processor.getTrackRuntimeIfCurrent(track, request.topologyStamp);
    if (runtime == nullptr || runtime->engine == nullptr)
    {
        abandonRequest(request, session);
        return;
    }
    runtime->engine->loadPluginFromFile(juce::File(path));

    const auto after = processor.getHostedEditorStatus(track, request.topologyStamp);
    if (!after.valid)
    {
        abandonRequest(request, session);
        return;
    }
    // A load that refused, or ended at once, is finished by the same path as one that ran.
    if (!after.busy)
        continueReplacement(track, request, session);
}

void HostedPluginReplacer::abandonRequest(Request& request, HostedEditorController::Session& session)
{
    request.path.reset();
    request.loadStarted = false;
    request.topologyStamp = 0;
    request.expectedChildSerial = 0;
    session.reopenArmed = false;
    session.reopenDeadline = 0.0;
}

void HostedPluginReplacer::followTrack(Request& request, HostedEditorController::Session& session,
                                       std::uint64_t stamp)
{
    if (!request.path.has_value() && !request.loadStarted)
    {
        abandonRequest(request, session);
        return;
    }
    // No reopening is armed while a choice waits or loads: nothing else of the session changes.
    request.topologyStamp = stamp;
}

HostedPluginReplacer::Request HostedPluginReplacer::restartedOnRestoredTrack(const Request& request,
                                                                             std::uint64_t stamp)
{
    Request restarted;
    restarted.path = request.path;
    if (restarted.path.has_value())
        restarted.topologyStamp = stamp;
    return restarted;
}

bool HostedPluginReplacer::isViewOf(int track) const
{
    return callbacks.isTrackViewCurrent && callbacks.isTrackViewCurrent() && callbacks.isValidTrackIndex &&
           callbacks.isValidTrackIndex(track);
}

} // namespace velkora
