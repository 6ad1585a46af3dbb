/*
 * Shows a playback mode as a glyph and turns clicks into requests, without changing the mode
 * itself. setModeState stores the mode and its two flags, has updateTexts rebuild the texts and
 * asks for a repaint, in which paintButton reads the same fields. A click goes through
 * samplePlaybackModeClickAction to the callback; the glyph changes once the owner hands the new
 * state back through setModeState. While mixed is set, the glyph, the texts and the next mode
 * ignore the stored mode.
 */
#include "editor/buttons/options/SamplePlaybackModeButton.h"

#include "editor/buttons/drawing/ButtonDrawing.h"
#include "editor/lookandfeel/LookAndFeel.h"

#include <initializer_list>

namespace velkora
{
namespace
{
// Centred on a whole coordinate, a line this thick covers whole units: y = 9 fills 8 to 10.
constexpr float glyphLineThickness = 2.0f;

// Lines of the glyph relative to the box corner, filled as one path, so that where they meet a translucent
// (disabled) ink is not laid twice.
void fillLines(juce::Graphics& g, juce::Point<float> origin, std::initializer_list<juce::Line<float>> lines)
{
    juce::Path path;
    for (const auto& line : lines)
        path.addLineSegment({line.getStart() + origin, line.getEnd() + origin}, glyphLineThickness);
    g.fillPath(path);
}

void drawModeGlyph(juce::Graphics& g, juce::Point<int> box, SamplePlaybackMode mode, bool mixed)
{
    const auto origin = box.toFloat();
    if (mixed)
    {
        // The bars touch without overlapping and form a blocky M, x 4 to 14 and y 5 to 13 from the
        // box corner.
        juce::RectangleList<int> bars;
        for (const auto& bar : {juce::Rectangle<int>(4, 5, 2, 8), juce::Rectangle<int>(12, 5, 2, 8),
                                juce::Rectangle<int>(6, 6, 2, 2), juce::Rectangle<int>(10, 6, 2, 2),
                                juce::Rectangle<int>(8, 8, 2, 2)})
            bars.add(bar + box);
        g.fillRectList(bars);
        return;
    }
    switch (mode)
    {
    case SamplePlaybackMode::gate:
        // The outline leaves y 7 to 11 free inside; the line fills 8 to 10, which keeps a gap of 1
        // above and below it.
        g.drawRect(juce::Rectangle<int>(4, 5, 10, 8) + box, 2);
        fillLines(g, origin, {{6.0f, 9.0f, 12.0f, 9.0f}});
        break;
    case SamplePlaybackMode::loopForward:
        fillLines(g, origin,
                  {{4.0f, 6.0f, 13.0f, 6.0f},
                   {12.0f, 4.0f, 14.0f, 6.0f},
                   {12.0f, 8.0f, 14.0f, 6.0f},
                   {14.0f, 6.0f, 14.0f, 12.0f},
                   {14.0f, 12.0f, 5.0f, 12.0f}});
        break;
    case SamplePlaybackMode::loopPingPong:
        fillLines(g, origin,
                  {{4.0f, 9.0f, 14.0f, 9.0f},
                   {4.0f, 9.0f, 7.0f, 6.0f},
                   {4.0f, 9.0f, 7.0f, 12.0f},
                   {14.0f, 9.0f, 11.0f, 6.0f},
                   {14.0f, 9.0f, 11.0f, 12.0f}});
        break;
    case SamplePlaybackMode::oneShot:
    default:
        // The shaft stops at 13, short of the tip at 14, so its blunt end stays hidden under the
        // arrowhead.
        fillLines(g, origin,
                  {{4.0f, 9.0f, 13.0f, 9.0f}, {11.0f, 6.0f, 14.0f, 9.0f}, {11.0f, 12.0f, 14.0f, 9.0f}});
        break;
    }
}
} // namespace

SamplePlaybackModeButton::SamplePlaybackModeButton() : juce::Button("Sample playback mode")
{
    setClickingTogglesState(false);
    setToggleable(false);
    setWantsKeyboardFocus(true);
    setMouseClickGrabsKeyboardFocus(false);
    // Needed here because setModeState returns early when its first call matches the defaults,
    // which would leave the texts unset.
    updateTexts();
}

void SamplePlaybackModeButton::setModeState(SamplePlaybackMode newMode, bool newOverride, bool newMixed)
{
    // Replaced before the comparison, so an out-of-range mode sent repeatedly equals the stored
    // ONE SHOT and causes no repaint.
    if (static_cast<int>(newMode) > static_cast<int>(SamplePlaybackMode::loopPingPong))
        newMode = SamplePlaybackMode::oneShot;
    const bool changed = newMode != mode || newOverride != hasOverride || newMixed != mixed;
    if (!changed)
        return; // the refresh tick sets the same state again and again
    mode = newMode;
    hasOverride = newOverride;
    mixed = newMixed;
    updateTexts();
    repaint();
}

void SamplePlaybackModeButton::updateTexts()
{
    // These texts must promise what clicked does: with mixed set, the next mode is ONE SHOT
    // whatever is stored. The Alt-click hint appears here without asking hasOverride.
    if (mixed)
    {
        setTitle("MLTPL");
        setDescription(
            "Multiple playback modes. Click to set ONE SHOT; right-click for the playback mode menu. "
            "Alt-click resets selected step overrides.");
        setTooltip(
            "MLTPL: click sets ONE SHOT; right-click: playback mode menu; Alt-click: reset step overrides");
        return;
    }
    const auto current = samplePlaybackModeName(mode);
    const auto next = samplePlaybackModeName(nextSamplePlaybackMode(mode));
    setTitle(current);
    setDescription("Current playback mode: " + current + ". Click to select " + next +
                   "; right-click for the playback mode menu." +
                   (hasOverride ? " Alt-click resets the step override to the track default." : ""));
    setTooltip("Current: " + current + "; click: " + next + "; right-click: playback mode menu" +
               (hasOverride ? "; Alt-click: reset step override" : ""));
}

void SamplePlaybackModeButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    // No rounded surface and no focus ring: a square box with a grey outline.
    const bool enabled = isEnabled();
    const auto box = buttonBox(getWidth(), getHeight());
    g.setColour(SurfaceColours::plain().pick(enabled, highlighted, down));
    g.fillRect(box);
    g.setColour(LookAndFeel::outlineColour());
    g.drawRect(box.toFloat(), 1.0f);

    const auto ink = hasOverride ? LookAndFeel::overrideColour() : LookAndFeel::textColour();
    // The disabled ink wins over the override colour, so a disabled button does not show whether
    // the step has its own mode.
    g.setColour(enabled ? ink : optionButtonDisabledInk());
    drawModeGlyph(g, box.getPosition(), mode, mixed);
}

void SamplePlaybackModeButton::clicked(const juce::ModifierKeys& modifiers)
{
    if (!onClickAction)
        return;
    const auto action = samplePlaybackModeClickAction(modifiers);
    // Every action reaches the callback, none included. With GATE stored, a right click sends
    // openMenu with GATE, and a plain click sends setMode with LOOP FORWARD.
    if (action != SamplePlaybackModeClickAction::setMode)
        onClickAction(action, mode);
    else
        onClickAction(action, mixed ? SamplePlaybackMode::oneShot : nextSamplePlaybackMode(mode));
}

} // namespace velkora
