// The OUTPUT menu of the inspector: the selected track's bus among those the project asks the host for,
// or a new one from the fixed pool. Its answer counts only while the inspector still shows that track's
// output as it did when the menu opened.
#include "editor/frame/PluginEditor.h"
#include "editor/menus/MenuBuilders.h"
#include "editor/menus/MenuPresentations.h"

#include <algorithm>
#include <vector>

namespace velkora
{

void PluginEditor::showTrackAudioOutputMenu(int track, juce::Button& button, std::uint64_t stamp)
{
    if (tearingDown || !isTrackViewCurrent() || stamp != pluginProcessor.getTopologyStamp() ||
        !isValidTrackIndex(track) || track != selectedTrack)
        return;
    // The output token's own revision: the panel's content revision moves on other occasions.
    const auto token = inspector.getAudioOutputToken();
    if (!inspector.isShowingTrackOutput(track, token.revision))
        return;

    const int requested = pluginProcessor.getRequestedOutputBusCount();
    const int buses = std::max(1, requested);
    std::vector<bool> active(static_cast<std::size_t>(buses));
    for (int bus = 0; bus < buses; ++bus)
        active[static_cast<std::size_t>(bus)] = pluginProcessor.isOutputBusActive(bus);
    // Every bus the plug-in can have exists from the start (the host cannot be asked for more): a new
    // output is offered only while one of them is unclaimed.
    const bool canAdd = requested < pluginProcessor.getBusCount(false);
    const auto menu = makeAudioOutputMenu(pluginProcessor.getTrackAudioOutput(track), requested, active, canAdd);

    AudioOutputMenuContext context{this, &button, stamp, token.revision, track, buses};
    showMenuPanel(lookAndFeel, button, menu, menuPresentations::audioOutput(),
                  [context](int id)
                  {
                      if (auto* editor = context.editor.getComponent())
                          editor->applyAudioOutputMenuResult(context, id);
                  });
}

void PluginEditor::applyAudioOutputMenuResult(const AudioOutputMenuContext& context, int id)
{
    const int track = context.track;
    if (id < 1 || id > context.buses + 1 || context.editor == nullptr || context.button == nullptr || tearingDown ||
        !isTrackViewCurrent() || pluginProcessor.getTopologyStamp() != context.stamp || !isValidTrackIndex(track) ||
        track != selectedTrack || !inspector.isShowingTrackOutput(track, context.revision))
        return;

    bool accepted = false;
    if (id == context.buses + 1)
        accepted = pluginProcessor.assignTrackToNewOutput(track);
    else if (pluginProcessor.isOutputBusActive(id - 1))
        accepted = pluginProcessor.setTrackAudioOutput(track, id - 1);
    if (!accepted)
        return;
    refreshTrackStrip(track);
    refreshInspector();
}

} // namespace velkora
