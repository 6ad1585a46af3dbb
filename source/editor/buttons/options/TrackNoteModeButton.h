#pragma once

#include "editor/buttons/options/OptionButtonActions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velkora
{

// The inspector's note mode button: RETRIG, TIE or SLIDE (no slide on sample tracks). A plain click selects
// the next mode, a right click asks for the menu.
class TrackNoteModeButton : public juce::Button
{
public:
    TrackNoteModeButton();

    // The mode is first made valid for the track kind (anything the kind does not offer is RETRIG). Rebuilds
    // the texts on every call; repaints and tells accessibility of the new title when the pair changed.
    void setNoteMode(NotePlaybackMode mode, bool sampleTrack);
    NotePlaybackMode getNoteMode() const noexcept { return mode; }
    bool isSampleTrack() const noexcept { return sampleTrack; }

    void setOnClickAction(std::function<void(NoteModeClickAction)> callback) noexcept
    {
        onClickAction = std::move(callback);
    }

protected:
    using juce::Button::clicked;
    void paintButton(juce::Graphics&, bool highlighted, bool down) override;
    void clicked(const juce::ModifierKeys&) override;

private:
    void updateTexts();

    NotePlaybackMode mode = NotePlaybackMode::retrig;
    bool sampleTrack = false;
    std::function<void(NoteModeClickAction)> onClickAction;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TrackNoteModeButton)
};

} // namespace velkora
