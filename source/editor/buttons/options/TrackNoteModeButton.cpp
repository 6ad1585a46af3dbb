/*
 * Shows a track's note mode and reports clicks by kind, leaving it to the owner to work out and
 * store the next mode. setNoteMode keeps only modes valid for the track kind, and the texts and
 * painting read that stored pair. The shown mode moves on when the owner calls setNoteMode again.
 */
#include "editor/buttons/options/TrackNoteModeButton.h"

#include "editor/buttons/drawing/ButtonDrawing.h"
#include "editor/buttons/trackheader/TrackHeaderActions.h"
#include "editor/lookandfeel/LookAndFeel.h"

namespace velkora
{
namespace
{
constexpr int textInsetX = 8;
}

TrackNoteModeButton::TrackNoteModeButton() : juce::Button("Track note mode")
{
    setClickingTogglesState(false);
    setToggleable(false);
    setWantsKeyboardFocus(true);
    setMouseClickGrabsKeyboardFocus(false);
    updateTexts();
}

void TrackNoteModeButton::setNoteMode(NotePlaybackMode newMode, bool newSampleTrack)
{
    // Checked against the incoming track kind, not the stored one: slide arriving with a sample
    // track is kept as RETRIG.
    newMode = validNotePlaybackMode(newMode, newSampleTrack);
    // The kind counts as a change too: with TIE kept, moving to a sample track turns the next mode
    // from SLIDE to RETRIG and rewords the title.
    const bool changed = newMode != mode || newSampleTrack != sampleTrack;
    if (!changed)
        return; // the refresh tick sets the same mode again and again
    mode = newMode;
    sampleTrack = newSampleTrack;
    updateTexts();
    repaint();
    announceTitleChange(*this);
}

void TrackNoteModeButton::updateTexts()
{
    const auto current = notePlaybackModeName(mode, sampleTrack);
    const auto next = notePlaybackModeName(nextNotePlaybackMode(mode, sampleTrack), sampleTrack);
    if (sampleTrack)
    {
        setTitle("Sample playback mode: " + current);
        setDescription("Controls sample playback for the selected track; press to select " + next +
                       "; right-click to choose a mode");
    }
    else
    {
        setTitle("Track note mode: " + current);
        setDescription("Controls note articulation for the selected track; press to select " + next +
                       "; right-click to choose a mode");
    }
    setTooltip("NOTE MODE: " + current + " (next: " + next + "; right-click: menu)");
}

void TrackNoteModeButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    paintOptionTextButton(g, *this, notePlaybackModeName(mode, sampleTrack), LookAndFeel::textColour(),
                          textInsetX, highlighted, down);
}

void TrackNoteModeButton::clicked(const juce::ModifierKeys& modifiers)
{
    // The cast holds only while headerClickCode's 0, 1 and 2 match the enum's values. Modified
    // clicks are passed on as well, for the receiver to ignore.
    if (onClickAction)
        onClickAction(static_cast<NoteModeClickAction>(headerClickCode(modifiers)));
}

} // namespace velkora
