#pragma once

#include "hosting/runtime/HostedPluginRuntime.h"
#include "processor/frame/TrackRuntime.h"

#include <cstdint>
#include <limits>
#include <memory>

namespace juce
{
class AudioPluginInstance;
class AudioProcessorEditor;
} // namespace juce

namespace velkora
{

class HostedEditorWindow;

// A deferred track command of the track's context menu; its values belong to the editor's menu.
using TrackContextMenuCommand = int;

// What a track's editor keeps of its hosted editor window and the editor session around it.
struct HostedEditorSessionFields
{
    static constexpr std::uint64_t noRevision = std::numeric_limits<std::uint64_t>::max();

    std::shared_ptr<TrackRuntime> runtime;
    std::unique_ptr<HostedEditorWindow> window;
    std::uint64_t openedChildSerial = 0;
    std::uint64_t reopenChildSerial = 0;
    bool reopenArmed = false;
    double reopenDeadline = 0.0;
    bool active = false;
    std::uint64_t mountChildSerial = 0;
    std::uint64_t mountTopologyStamp = 0;
    int mountCaptureStep = -1;
    int pendingLockEditStep = -1;
    TrackContextMenuCommand pendingTrackCommand = 0;
    bool trackCommandPending = false;
    std::uint64_t sessionToken = 0;
    std::uint64_t seenEditorRevision = noRevision;
    bool editMarked = false;
    double nextCheckTime = 0.0;
    std::uint64_t seenAuthoringRevision = noRevision;
    int confirmations = 0;
    double hardDeadline = 0.0;
    bool closeRequestPending = false;
};

// One track's hosted editor window and the editor session around its openings and closings. Owned by the
// editor's per-track state; the controller keeps none of its own. Times are milliseconds of the hi-res
// millisecond counter. A session that goes away (destroyed, or overwritten by another) while it holds a
// mounted editor session takes its window down and finishes that session, which then completes on its
// own, so the track's child is never left mounted. Message thread.
struct HostedEditorSession : HostedEditorSessionFields
{
    HostedEditorSession();
    ~HostedEditorSession();
    HostedEditorSession(HostedEditorSession&&) noexcept;
    HostedEditorSession& operator=(HostedEditorSession&&) noexcept;

    // The held runtime's engine, with fixed answers when there is none.
    bool isAuthoringSettled() const;
    bool hasEngine() const;
    bool hasLoadedChild() const;
    std::uint64_t getChildToken() const;
    juce::AudioPluginInstance* getAuthoringInstance() const;
    std::uint64_t getParameterCaptureState() const;
    void refreshChildState() const;
    std::uint64_t mountEditorSession(bool longWait) const;
    HostedPluginRuntime::EditorMountStatus settleEditorMountBaseline(std::uint64_t token) const;
    bool markEditorEdited(std::uint64_t token) const;
    bool commitEditorSession(std::uint64_t token, std::uint64_t editorRevision,
                             std::uint64_t authoringRevision) const;
    bool finishEditorSession(std::uint64_t token) const;
    std::unique_ptr<juce::AudioProcessorEditor> createCurrentEditor(std::uint64_t token) const;

private:
    void finishHeldSession() noexcept;
};

} // namespace velkora
