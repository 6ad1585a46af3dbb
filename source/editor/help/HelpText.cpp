/*
 * Finds the help card for the component under the mouse by climbing its parents and asking the
 * inspector, track row and editor registries in turn. The first text that isn't empty wins, and a
 * few kinds of control fall back on their accessibility texts. The component's own note is added
 * last.
 */
#include "editor/help/HelpText.h"

#include "editor/help/SampleTrackContext.h"

namespace velkora
{

const char* const knobHandlingHelp =
    "Drag or use the wheel to adjust; hold Shift for fine adjustment. Arrow keys nudge a focused control. "
    "Double-click resets. Cmd-click on macOS, Ctrl-click elsewhere, or Return opens numeric entry; Return or "
    "leaving the field commits; Esc cancels.";

const char* const stepValueRightClickHelp =
    "Right-click a track value for modulation or to randomise all or active steps; right-click an overridden "
    "step value to clear it.";

// Adds the blank line even when the body is empty, so callers check for missing text first.
juce::String makeHelpCard(const juce::String& title, const juce::String& body)
{
    return title + "\n\n" + body;
}

bool hasTrackIdPrefix(const juce::String& id)
{
    return id.startsWith("track-") || id.startsWith("velkora-track-");
}

namespace
{
juce::String cardForComponent(const juce::Component* component)
{
    // Decided once from the hovered component, so every parent on the way up is asked with the
    // same wording.
    const bool sampleTrack = isSampleTrackContext(component);
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
    {
        const auto id = c->getComponentID();
        if (id.isEmpty())
            continue;
        if (auto card = inspectorHelpText(id, sampleTrack); card.isNotEmpty())
            return card;
        if (hasTrackIdPrefix(id))
            if (auto card = trackRowHelpText(id, sampleTrack); card.isNotEmpty())
                return card;
        if (auto card = editorHelpText(id); card.isNotEmpty())
            return card;
    }

    // A control no registry knows still explains itself through its accessibility texts.
    const bool control = dynamic_cast<const juce::Button*>(component) != nullptr ||
                         dynamic_cast<const juce::Slider*>(component) != nullptr ||
                         dynamic_cast<const juce::TextEditor*>(component) != nullptr;
    // The casts yield null for a null component, so `control` also guards the calls below.
    if (control && component->getDescription().isNotEmpty())
    {
        const auto title = component->getTitle();
        return makeHelpCard(title.isNotEmpty() ? title : juce::String("CONTROL"), component->getDescription());
    }
    return {};
}
} // namespace

juce::String helpTextForComponent(const juce::Component* component)
{
    if (component == nullptr)
        return {};
    const auto card = cardForComponent(component);
    // A missing property reads as an empty string. The note comes from the hovered component even
    // when a parent supplied the card, and a note without a card shows nothing.
    const auto note = component->getProperties()[helpNoteProperty].toString();
    return card.isEmpty() || note.isEmpty() ? card : card + "\n\n" + note;
}

} // namespace velkora
