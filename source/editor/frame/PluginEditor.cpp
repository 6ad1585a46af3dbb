#include "editor/frame/PluginEditor.h"

#include "editor/lookandfeel/LookAndFeel.h"

#include <algorithm>
#include <cstdint>

namespace velkora
{
namespace
{
constexpr float frameCornerSize = 3.0f;
constexpr float frameThickness = 1.0f;
constexpr int frameInset = 8;
} // namespace

PluginEditor::PluginEditor(PluginProcessor& owner) : juce::AudioProcessorEditor(owner), pluginProcessor(owner)
{
    setOpaque(true);

    // The host may resize the window; the editor shows no corner resizer of its own.
    setResizable(true, false);
    setResizeLimits(minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    setSize(openingWidth, preferredHeightForTracks(pluginProcessor.getTrackCount()));
}

PluginEditor::~PluginEditor()
{
    stopTimer();
    cancelPendingUpdate();
}

int PluginEditor::preferredHeightForTracks(int tracks) noexcept
{
    const auto rows = static_cast<std::int64_t>(std::max(1, tracks));
    return static_cast<int>(std::min<std::int64_t>(maximumHeight, rows * trackPitch + heightAroundTracks));
}

void PluginEditor::paint(juce::Graphics& g)
{
    g.fillAll(LookAndFeel::backgroundColour());
    g.setColour(LookAndFeel::outlineColour());
    const auto frame = juce::Rectangle<int>(frameInset, frameInset, std::max(0, getWidth() - 2 * frameInset),
                                            std::max(0, getHeight() - 2 * frameInset));
    g.drawRoundedRectangle(frame.toFloat(), frameCornerSize, frameThickness);
}

// The frame alone has nothing to refresh; the panels' refresh and the controllers' deferred work hang here.
void PluginEditor::timerCallback() {}

void PluginEditor::handleAsyncUpdate() {}

} // namespace velkora
