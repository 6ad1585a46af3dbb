#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkora
{

// The row's "F" toggle: lit while the row follows the playing page. A click does not toggle it (the row's
// onClick decides); only setFollowing changes what it shows. Its description is the row's.
class TrackPageFollowButton : public juce::Button
{
public:
    explicit TrackPageFollowButton(int trackNumber);

    void setFollowing(bool following);
    // A kept row takes its track's new number.
    void setTrackNumber(int trackNumber);

protected:
    void paintButton(juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TrackPageFollowButton)
};

} // namespace velkora
