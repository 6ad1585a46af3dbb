#pragma once

#include "editor/buttons/trackheader/TrackHeaderActions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velkora
{

// The track's playback order as a glyph: a plain click selects the next order, a right click opens the
// menu of orders.
class TrackPlaybackModeButton : public juce::Button
{
public:
    explicit TrackPlaybackModeButton(int trackNumber);

    // Values above 3 read as forward. Rebuilds the texts on every call; repaints and tells accessibility of
    // the new title only when the order changed.
    void setPlaybackMode(PlaybackMode mode);
    PlaybackMode getPlaybackMode() const noexcept { return mode; }
    // A kept row takes its track's new number.
    void setTrackNumber(int trackNumber);

    void setOnClickAction(std::function<void(PlaybackModeClickAction)> callback) noexcept
    {
        onClickAction = std::move(callback);
    }

protected:
    using juce::Button::clicked;
    void paintButton(juce::Graphics&, bool highlighted, bool down) override;
    void clicked(const juce::ModifierKeys&) override;

private:
    void updateTexts();

    int trackNumber;
    PlaybackMode mode = PlaybackMode::forward;
    std::function<void(PlaybackModeClickAction)> onClickAction;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TrackPlaybackModeButton)
};

} // namespace velkora
