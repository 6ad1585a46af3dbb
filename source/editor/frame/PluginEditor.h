#pragma once

#include "processor/frame/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace velkora
{

class HelpTooltipWindow;

// The plug-in's editor window. The host creates it through the processor and destroys it when it closes
// the window; the processor outlives it. Panels report intent through callbacks and the editor turns each
// into the processor's authoring operations, so nothing here changes the model behind the processor's back.
class PluginEditor : public juce::AudioProcessorEditor, public juce::Timer, public juce::AsyncUpdater
{
public:
    static constexpr int openingWidth = 1600;
    static constexpr int minimumWidth = 1280;
    static constexpr int maximumWidth = 1920;
    static constexpr int minimumHeight = 388;
    static constexpr int maximumHeight = 900;
    static constexpr int trackPitch = 126;
    static constexpr int heightAroundTracks = 262;

    explicit PluginEditor(PluginProcessor& processor);
    ~PluginEditor() override;

    // The height that shows this many tracks: one row per track on top of the header, inspector and
    // history box, at most the largest height. Fewer than one track counts as one.
    static int preferredHeightForTracks(int tracks) noexcept;

    // The window that shows the editor's help cards; call-outs follow its help state and hide its card.
    // None yet: the editor's help window comes with its HELP button.
    HelpTooltipWindow* getHelpWindow() const noexcept { return nullptr; }

    void paint(juce::Graphics& g) override;

    void timerCallback() override;
    void handleAsyncUpdate() override;

private:
    // Members run in this order: the processor, the controllers that reach past its authoring operations,
    // the look and feel, the components (header, inspector, knobs, matrix, track list, history and
    // transport buttons), the plain view state, and the help window last. Destruction runs in reverse, so
    // the look and feel outlives every component that draws with it.
    PluginProcessor& pluginProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginEditor)
};

} // namespace velkora
