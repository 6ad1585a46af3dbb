#pragma once

#include "editor/buttons/trackheader/TrackHeaderActions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velkora
{

class LookAndFeel;

// One of a row's eight page buttons, numbered 1 to 8: lit while the page is shown, ringed in yellow while
// it holds the playing step, dimmed when it lies beyond the track's length. A plain click shows and holds
// the page, a right click opens the page menu.
class TrackPageButton : public juce::Button
{
public:
    TrackPageButton(int trackNumber, int pageIndex, LookAndFeel& lookAndFeel);

    // shown: the page on screen; playing: the playhead is on it; beyondLength: it starts at or past the
    // track's length.
    void setPageState(bool shown, bool playing, bool beyondLength);
    // A kept row takes its track's new number.
    void setTrackNumber(int trackNumber);

    void setOnClickAction(std::function<void(TrackPageClickAction)> callback) noexcept
    {
        onClickAction = std::move(callback);
    }

    int getPageIndex() const noexcept { return pageIndex; }
    bool isShown() const noexcept { return shown; }
    bool isPlaying() const noexcept { return playing; }
    bool isBeyondLength() const noexcept { return beyondLength; }

protected:
    using juce::Button::clicked;
    void paintButton(juce::Graphics&, bool highlighted, bool down) override;
    void clicked(const juce::ModifierKeys&) override;

private:
    void updateTexts();
    juce::Colour inkColour() const;

    int trackNumber;
    int pageIndex;
    LookAndFeel* lookAndFeel;
    bool shown = false;
    bool playing = false;
    bool beyondLength = false;
    std::function<void(TrackPageClickAction)> onClickAction;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TrackPageButton)
};

} // namespace velkora
