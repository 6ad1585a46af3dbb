#include "engine/track/TrackEngine.h"

#include <mutex>

namespace velkora
{

std::uint64_t TrackEngine::mountEditorSession(bool longWait)
{
    if (busy.load() != 0)
        return 0;
    refreshChildState();
    if (!runtime.completePendingEditorFinish())
        return 0;

    // The message thread never waits here: a load or restore that holds the lock (possibly this thread
    // itself) makes the caller try again later.
    const std::unique_lock<std::mutex> operation(pluginOperationMutex, std::try_to_lock);
    if (!operation.owns_lock() || busy.load() != 0)
        return 0;
    return runtime.mountEditorSession(longWait);
}

HostedPluginRuntime::EditorMountStatus TrackEngine::settleEditorMountBaseline(std::uint64_t token)
{
    return runtime.settleEditorMountBaseline(token);
}

bool TrackEngine::markEditorEdited(std::uint64_t token)
{
    return runtime.markEditorEdited(token);
}

bool TrackEngine::commitEditorSession(std::uint64_t token, std::uint64_t editorRevision,
                                      std::uint64_t authoringRevision)
{
    return runtime.commitEditorSession(token, editorRevision, authoringRevision);
}

bool TrackEngine::finishEditorSession(std::uint64_t token)
{
    return runtime.finishEditorSession(token);
}

} // namespace velkora
