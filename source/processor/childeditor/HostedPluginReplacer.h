#pragma once

#include "processor/childeditor/HostedEditorController.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace velkora
{

class PluginProcessor;

// Turns the choice of a new instrument file for a track into a request that waits until it can run:
// the track's editor window is closed, the engine becomes free, the load runs, and a loaded child has its
// editor reopened. Advanced once per editor update; message thread only.
class HostedPluginReplacer
{
public:
    struct Callbacks
    {
        std::function<bool()> isTrackViewCurrent;
        std::function<std::uint64_t()> getTopologyStamp;
        std::function<bool(int track)> isValidTrackIndex;
        std::function<void()> requestUpdate;
        std::function<void(int track)> refreshTrackStrip;
    };

    // One per track, owned by the editor.
    struct Request
    {
        std::optional<juce::String> path;
        bool loadStarted = false;
        std::uint64_t topologyStamp = 0;
        std::uint64_t expectedChildSerial = 0;
    };

    // How long after a successful load the new child's editor may still reopen by itself.
    static constexpr double reopenWaitMs = 30000.0;

    HostedPluginReplacer(PluginProcessor& processor, HostedEditorController& controller,
                         Callbacks&& callbacks);

    void requestReplacement(int track, const juce::String& path, Request& request,
                            HostedEditorController::Session& session);
    void continueReplacement(int track, Request& request, HostedEditorController::Session& session);
    void abandonRequest(Request& request, HostedEditorController::Session& session);
    // The editor's track list was rebuilt and the request's track kept its runtime: a choice that waits or
    // loads goes on under the new layout's stamp, at whatever index the caller now keeps it; a request
    // with neither is abandoned.
    void followTrack(Request& request, HostedEditorController::Session& session, std::uint64_t stamp);
    // An undo or redo restored the request's track on a runtime built anew, which ended any load the
    // request ran: the choice that waited behind it, the user's newest, waits alone under the new stamp.
    // (A load of its own that the restore ended, the processor takes up again itself.)
    static Request restartedOnRestoredTrack(const Request& request, std::uint64_t stamp);

private:
    // The editor's view of the track list is current and the track is one of it.
    bool isViewOf(int track) const;

    PluginProcessor& processor;
    HostedEditorController& controller;
    Callbacks callbacks;
};

} // namespace velkora
