#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkora
{

// An arrow that shifts the track's pattern one step left or right. Clicks go to onClick.
class TrackPatternShiftButton : public juce::Button
{
public:
    TrackPatternShiftButton(bool right, int trackNumber);

    bool isRight() const noexcept { return right; }
    // A kept row takes its track's new number.
    void setTrackNumber(int trackNumber);

protected:
    void paintButton(juce::Graphics&, bool highlighted, bool down) override;

private:
    bool right;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TrackPatternShiftButton)
};

} // namespace velkora
