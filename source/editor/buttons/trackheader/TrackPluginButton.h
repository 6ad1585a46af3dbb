#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkora
{

class LookAndFeel;

// The track's source name in capitals ("NO INSTRUMENT" when there is none); a click chooses the track's
// instrument or sample (the row's onClick).
class TrackPluginButton : public juce::Button
{
public:
    TrackPluginButton(int trackNumber, LookAndFeel& lookAndFeel);

    // Shows the text in capitals and rebuilds the accessible texts; repaints on every call.
    void setSourceText(const juce::String& text);
    // A failure to tell beside the shown source (the last replacement's status text); empty for none.
    // Only the tooltip changes; nothing happens when the text is the one shown.
    void setProblemText(const juce::String& newProblemText);
    // The width the text needs in the button's font, rounded up.
    int preferredWidth() const;
    // A kept row takes its track's new number.
    void setTrackNumber(int trackNumber);

protected:
    void paintButton(juce::Graphics&, bool highlighted, bool down) override;

private:
    void updateTexts();
    void updateTooltip();

    int trackNumber;
    juce::String problemText;
    LookAndFeel* lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TrackPluginButton)
};

} // namespace velkora
