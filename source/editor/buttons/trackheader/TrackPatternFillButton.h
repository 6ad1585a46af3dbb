#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkora
{

class LookAndFeel;

// "FILL" in a wide box: opens the row's menu of quick patterns (the row's onClick).
class TrackPatternFillButton : public juce::Button
{
public:
    TrackPatternFillButton(int trackNumber, LookAndFeel& lookAndFeel);

    static constexpr int boxWidth = 40;

    // A kept row takes its track's new number.
    void setTrackNumber(int trackNumber);

protected:
    void paintButton(juce::Graphics&, bool highlighted, bool down) override;

private:
    LookAndFeel* lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TrackPatternFillButton)
};

} // namespace velkora
