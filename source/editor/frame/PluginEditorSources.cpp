// A track's sound source: the source button's choosers (or the retry of an interrupted load), the child
// editor icon, samples dropped on the row, the steps through the sample's folder, and what the button
// shows when a chosen instrument failed while the old one plays on.
#include "editor/choosers/ChooserPlaces.h"
#include "editor/frame/PluginEditor.h"

namespace velkora
{
namespace
{
// Browse flags of the two dialogs: open, files; open, files and folders (a VST 3 bundle is a folder).
constexpr int sampleBrowseFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
constexpr int instrumentBrowseFlags = sampleBrowseFlags | juce::FileBrowserComponent::canSelectDirectories;

// The track's status while it still plays an older child: a failure of the last replacement, or nothing
// while one is under way or after it loaded.
juce::String replacementProblem(bool childLoaded, bool replacementPending, const juce::String& status)
{
    if (!childLoaded || replacementPending || status.isEmpty())
        return {};
    for (const auto* progress : {"Loaded ", "Inspecting ", "Loading ", "Restoring "})
        if (status.startsWith(progress))
            return {};
    return status;
}
} // namespace

void PluginEditor::wireTrackSources(int track, TrackUiSession& session)
{
    auto& row = *session.row;
    row.onTrackAction = [this, track](TrackAction action) { onTrackAction(track, action); };
    row.onSampleDropped = [this, track](const juce::File& file) { loadDroppedSample(track, file); };
    row.onSampleFolderStep = [this, track](int direction) { stepTrackSampleFolder(track, direction); };
}

void PluginEditor::onTrackAction(int track, TrackAction action)
{
    if (tearingDown || !isTrackViewCurrent() || !isValidTrackIndex(track))
        return;
    if (action == TrackAction::openEditor)
    {
        openHostedEditor(track);
        return;
    }
    if (action != TrackAction::chooseSource)
        return;

    if (pluginProcessor.isSampleTrack(track))
    {
        chooseSample(track);
        return;
    }
    // A load the host died in is offered again first; no dialog opens, even when the retry is refused.
    if (pluginProcessor.canRetryTrackLoad(track))
    {
        pluginProcessor.retryTrackLoad(track, topologyStamp);
        refreshTrackStrip(track);
        return;
    }
    choosePlugin(track);
}

void PluginEditor::chooseSample(int track)
{
    auto* session = sessionForTrack(track);
    if (tearingDown || !isTrackViewCurrent() || session == nullptr || !pluginProcessor.isSampleTrack(track))
        return;

    const auto start = sampleChooserStart(pluginProcessor.getSampleSourcePath(track));
    juce::Component::SafePointer<PluginEditor> editor(this);
    const auto stamp = topologyStamp;
    // A newer dialog for the track takes the place of the older one, which closes unanswered.
    session->sampleChooser.reset();
    session->sampleChooser = std::make_unique<FileChoice>(
        FileChoiceRequest{
            "Choose a sample", start, "*.wav;*.aif;*.aiff;*.flac", sampleBrowseFlags,
            "Drop the file on its track's row, or step to it with NEXT or PREV from a sample in its folder.",
            this},
        [editor, stamp, track](const juce::File& result)
        {
            auto* self = editor.getComponent();
            if (self == nullptr || !self->isChoiceCurrent(stamp, track) || !self->pluginProcessor.isSampleTrack(track))
                return;
            // A cancel, a folder or a path where nothing is: nothing to load.
            if (result == juce::File() || !result.existsAsFile())
                return;
            self->pluginProcessor.enqueueSampleLoad(track, result.getFullPathName(), false);
            self->refreshTrackStrip(track);
        });
}

void PluginEditor::choosePlugin(int track)
{
    auto* session = sessionForTrack(track);
    if (tearingDown || !isTrackViewCurrent() || session == nullptr)
        return;

    juce::Component::SafePointer<PluginEditor> editor(this);
    const auto stamp = topologyStamp;
    session->instrumentChooser.reset();
    session->instrumentChooser = std::make_unique<FileChoice>(
        FileChoiceRequest{"Choose a VST3 instrument", instrumentChooserStart(), "*.vst3",
                          instrumentBrowseFlags, "Rename it to choose it.", this},
        [editor, stamp, track](const juce::File& result)
        {
            auto* self = editor.getComponent();
            if (self == nullptr || !self->isChoiceCurrent(stamp, track) || self->pluginProcessor.isSampleTrack(track))
                return;
            if (result == juce::File() || !result.exists())
                return;
            self->requestPluginReplacement(track, pluginBundleOf(result));
        });
}

bool PluginEditor::isChoiceCurrent(std::uint64_t stamp, int track) const
{
    // The editor's stamp as well as the processor's: a result that comes before the sessions were rebuilt
    // for a changed track list is dropped too.
    return !tearingDown && stamp == topologyStamp && stamp == pluginProcessor.getTopologyStamp() &&
           isValidTrackIndex(track);
}

void PluginEditor::requestPluginReplacement(int track, const juce::File& file)
{
    auto* session = sessionForTrack(track);
    if (tearingDown || session == nullptr)
        return;
    pluginReplacer.requestReplacement(track, file.getFullPathName(), session->replacement, session->editorSession);
    refreshTrackStrip(track);
}

void PluginEditor::loadDroppedSample(int track, const juce::File& file)
{
    if (tearingDown || !isTrackViewCurrent() || !isValidTrackIndex(track) || !pluginProcessor.isSampleTrack(track))
        return;
    pluginProcessor.enqueueSampleLoad(track, file.getFullPathName(), false);
    refreshTrackStrip(track);
}

void PluginEditor::stepTrackSampleFolder(int track, int direction)
{
    if (tearingDown || !isTrackViewCurrent() || !isValidTrackIndex(track) || !pluginProcessor.isSampleTrack(track))
        return;
    pluginProcessor.stepSampleFolder(track, direction);
    refreshTrackStrip(track);
}

void PluginEditor::showTrackSourceProblem(int track, TrackUiSession& session)
{
    if (session.row == nullptr)
        return;
    juce::String problem;
    if (!pluginProcessor.isSampleTrack(track))
    {
        const bool pending = session.replacement.path.has_value() || session.replacement.loadStarted;
        problem = replacementProblem(pluginProcessor.hasTrackChild(track), pending,
                                     pluginProcessor.getTrackStatusText(track));
    }
    session.row->setSourceProblem(problem);
}

} // namespace velkora
