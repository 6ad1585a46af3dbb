#pragma once

#include "processor/childeditor/HostedEditorSession.h"
#include "processor/childeditor/HostedEditorWindow.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace velkora
{

class PluginProcessor;

// Opens each track's child editor in its window and runs the editor session around every opening and
// closing. Driven by the editor's asynchronous update: each updateSession call advances a track's
// session by at most one step, so nothing here waits or owns a timer. Message thread only.
class HostedEditorController
{
public:
    using Session = HostedEditorSession;

    struct Callbacks
    {
        std::function<bool()> isTrackViewCurrent;
        std::function<std::uint64_t()> getTopologyStamp;
        std::function<void()> requestUpdate;
        std::function<bool(int track, TrackContextMenuCommand command)> runTrackCommand;
        std::function<void(HostedEditorWindow&)> onWindowCloseRequested;
        std::function<void(HostedEditorWindow&)> onWindowEscape;
    };

    HostedEditorController(PluginProcessor& processor, Callbacks&& callbacks);

    // True when a window with the child's editor exists or is being shown.
    bool open(int track, Session& session);
    void updateSession(int track, Session& session, std::uint64_t stamp, std::uint64_t& requestStamp);
    // True when the session was released.
    bool close(Session& session, bool destroyWindow);
    bool releaseSession(Session& session);

private:
    // Holds the track's runtime in the session when it is current and has a child loaded.
    bool takeLoadedRuntime(int track, Session& session, std::uint64_t stamp);
    std::unique_ptr<HostedEditorWindow> makeWindow(int track);
    std::uint64_t currentViewStamp() const;
    void requestUpdate() const;

    PluginProcessor& processor;
    Callbacks callbacks;
};

} // namespace velkora
