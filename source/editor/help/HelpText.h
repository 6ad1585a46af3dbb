#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkora
{

// The hover help cards. A card is a title and a body joined by a blank line; the empty string means no
// card. The texts live here, one registry per context, keyed by component id.

// Sentences many cards share.
extern const char* const knobHandlingHelp;
extern const char* const stepValueRightClickHelp;
extern const char* const recordHelpBody;

juce::String makeHelpCard(const juce::String& title, const juce::String& body);

// The id names a track row or one of its controls: "track-" + number + "-" + control, or the row's own
// "velkora-track-" + number.
bool hasTrackIdPrefix(const juce::String& id);

// The inspector's cards (each control and its "-label" twin share one) and the track row's (ids that pass
// hasTrackIdPrefix). Both give the empty string for an id that is not theirs. `sampleTrack` picks the words
// for a sample track's context.
juce::String inspectorHelpText(const juce::String& id, bool sampleTrack);
juce::String trackRowHelpText(const juce::String& id, bool sampleTrack);
// The editor's own controls, the modulation matrix and its picker, and the menu panel.
juce::String editorHelpText(const juce::String& id);

// A component's passing remark, such as why its last action failed, kept in this property of the
// component; its card ends with it while it is set.
inline constexpr const char* helpNoteProperty = "velkoraHelpNote";

// The card for the component under the mouse: the first card found for the component or one of its
// parents, nearest first; else, for a button, slider or text editor with an accessibility description, a
// card made from its accessibility title and description; else the empty string. The component's help
// note, if any, ends the card.
juce::String helpTextForComponent(const juce::Component* component);

} // namespace velkora
