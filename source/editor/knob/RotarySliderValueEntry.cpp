// The knob's inline value entry: a text field over the value strip (or the whole two-value display).
#include "editor/knob/RotarySlider.h"

namespace velkora
{

void RotarySlider::ensureValueEntry()
{
    if (valueEntry != nullptr)
        return;

    valueEntry = std::make_unique<juce::TextEditor>();
    auto& entry = *valueEntry;
    entry.setTitle("VALUE");
    entry.setDescription("Type a value; Return applies it, Escape keeps the current value");
    entry.setMultiLine(false, false);
    entry.setReturnKeyStartsNewLine(false);
    entry.setPopupMenuEnabled(false);
    entry.setSelectAllWhenFocused(true);
    entry.setScrollbarsShown(false);
    entry.setJustification(juce::Justification::centred);
    entry.setIndents(2, 0);
    entry.setBorder(juce::BorderSize<int>(1, 2, 1, 2));
    entry.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0xff1c1c1cu));
    entry.setColour(juce::TextEditor::textColourId, juce::Colour(0xfff2f2f2u));
    entry.setColour(juce::TextEditor::outlineColourId, juce::Colour(0xff242424u));
    entry.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colour(0xffc39cffu));
    entry.setColour(juce::TextEditor::highlightColourId, juce::Colour(0x52c39cffu));
    entry.setColour(juce::TextEditor::highlightedTextColourId, juce::Colour(0xfff2f2f2u));
    entry.setColour(juce::CaretComponent::caretColourId, juce::Colour(0xffc39cffu));

    entry.onReturnKey = [this] { closeValueEntry(true); };
    entry.onEscapeKey = [this] { closeValueEntry(false); };
    entry.onFocusLost = [this]
    {
        // JUCE tells of a loss through a message it posts, which can run once the entry holds the focus again:
        // handed back with its window, or opened anew by a second press after a close. Only a loss that still
        // holds is the user's.
        if (valueEntry->hasKeyboardFocus(false))
            return;
        closeValueEntry(true);
    };
    addChildComponent(entry);
}

void RotarySlider::showValueEntry()
{
    if (!isEnabled())
        return;
    ensureValueEntry();
    auto& entry = *valueEntry;

    entry.setComponentID(getComponentID().isNotEmpty() ? getComponentID() + "-entry" : "rotary-value-entry");
    const auto font = makeKnobFont(twoValueDisplay ? 12.0f : 11.0f);
    entry.setFont(font);
    entry.setBounds(valueEntryBounds());

    entryOpeningText = valueTextOverridden ? juce::String() : getTextFromValue(getValue());
    entry.setText(entryOpeningText, false);
    entry.applyFontToAllText(font);
    entry.setTextToShowWhenEmpty(valueTextOverridden ? "MULTI" : "", juce::Colour(0xffa0a0a0u));

    entryOpen = true;
    entry.setVisible(true);
    entry.toFront(false);
    entry.grabKeyboardFocus();
    entry.selectAll();
}

void RotarySlider::makeEntryTheWindowsFocus()
{
    // When a window hears that it has the focus, JUCE hands the focus to the control that held it when the
    // window lost it, and tells the control that holds it now nothing (ComponentPeer::handleFocusGain). A
    // press that brings the window back reaches the knob before that report comes, and in a host the VST 3
    // client's component may already have focused another control in the same press; the keys would go
    // there. A loss and gain of the window's own make the entry the control it hands the focus to. The
    // entry's loss between them does not hold, so it ends nothing.
    auto* peer = getPeer();
    if (peer == nullptr || valueEntry == nullptr || !valueEntry->hasKeyboardFocus(false) ||
        peer->getLastFocusedSubcomponent() == valueEntry.get())
        return;
    peer->handleFocusLoss();
    peer->handleFocusGain();
}

void RotarySlider::closeValueEntry(bool commit)
{
    if (!entryOpen || valueEntry == nullptr)
        return;
    entryOpen = false;
    const auto text = valueEntry->getText();

    // Hiding the focused entry takes its focus away; the loss it reports finds the entry closed.
    valueEntry->setVisible(false);

    if (!commit || text == entryOpeningText)
        return;
    if (const auto value = parseTypedValue(text))
        applySteppedValue(*value);
}

} // namespace velkora
