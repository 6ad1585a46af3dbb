#pragma once

#include "editor/buttons/trackheader/TrackHeaderActions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velkora
{

class LookAndFeel;

// The track's number at the head of its row, "01" and up: green while the inspector shows the track's own
// settings, with a yellow dot while a new child latency waits for the transport to stop. A plain click
// selects the track, a right click opens its menu.
class TrackNumberButton : public juce::Button
{
public:
    TrackNumberButton(int trackNumber, LookAndFeel& lookAndFeel);

    // trackSelected: the track is the inspector's; trackLevel: the inspector shows the track itself, no step.
    void setSelectionState(bool trackSelected, bool trackLevel);
    void setLatencyNotice(bool notice);
    // A kept row takes its track's new number.
    void setTrackNumber(int trackNumber);

    void setOnClickAction(std::function<void(TrackNumberClickAction)> callback) noexcept
    {
        onClickAction = std::move(callback);
    }

    bool isTrackSelected() const noexcept { return trackSelected; }
    bool isTrackLevel() const noexcept { return trackLevel; }
    bool hasLatencyNotice() const noexcept { return latencyNotice; }

protected:
    using juce::Button::clicked;
    void paintButton(juce::Graphics&, bool highlighted, bool down) override;
    void clicked(const juce::ModifierKeys&) override;

private:
    void updateDescription();
    juce::String settingsTooltip() const;
    juce::Colour inkColour(bool highlighted, bool down) const;

    int trackNumber;
    bool trackSelected = false;
    bool trackLevel = false;
    bool latencyNotice = false;
    LookAndFeel* lookAndFeel;
    std::function<void(TrackNumberClickAction)> onClickAction;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TrackNumberButton)
};

} // namespace velkora
