/*
 * Paints the idle panel's typed-out hint and moves it on from a timer. tick feeds the elapsed time
 * into the cycle and compares what would be shown before and after; when it returns true, draw
 * reads the same cycle to paint the prompt, the visible letters and the cursor. No state lives
 * here, so the caller has to pass the same cycle and tick time on every call.
 */
#include "editor/inspector/InspectorHintLine.h"

#include "editor/lookandfeel/LookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace velkora::inspectorHintLine
{

juce::Rectangle<int> stripBounds(int panelWidth, int panelHeight) noexcept
{
    // A panel 97 high gives y 30, which puts the strip's centre at 42, above the panel's middle at
    // 48. The inner max treats a negative height as 0.
    const int y = (std::max(panelHeight, 0) - 37) / 2;
    const int width = panelWidth >= 49 ? panelWidth - 48 : 0;
    return {24, y, width, stripHeight};
}

void draw(juce::Graphics& g, const LookAndFeel& lookAndFeel, const InspectorHintCycle& cycle,
          juce::Rectangle<int> strip)
{
    static constexpr const char* prompt = "> ";
    const auto font = lookAndFeel.makeFont(19.0f, 0.0f);
    g.setFont(font);

    g.setColour(juce::Colour(0xffa0a0a0));
    g.drawText(prompt, strip, juce::Justification::centredLeft, false);

    const auto text = cycle.currentText();
    // The count goes to fromUTF8 as bytes, so the clamp keeps the read inside the hint's text.
    const int count = std::clamp(cycle.visibleCharacters(), 0, static_cast<int>(text.size()));
    const float promptWidth = font.getStringWidthFloat(prompt);
    float typedWidth = 0.0f;
    if (count > 0)
    {
        const auto typed = juce::String::fromUTF8(text.data(), count);
        typedWidth = font.getStringWidthFloat(typed);
        const int left = strip.getX() + static_cast<int>(std::round(promptWidth));
        g.setColour(juce::Colour(0xfff2f2f2));
        g.drawText(
            typed,
            juce::Rectangle<int>(left, strip.getY(), std::max(strip.getRight() - left, 0), strip.getHeight()),
            juce::Justification::centredLeft, false);
    }

    if (cycle.isCursorVisible())
    {
        g.setColour(juce::Colour(0xfff2f2f2));
        // Starts 2 pixels after the typed text; 14 high with 5 above leaves 5 below in the
        // 24-pixel strip.
        g.fillRect(juce::Rectangle<float>(static_cast<float>(strip.getX()) + promptWidth + typedWidth + 2.0f,
                                          static_cast<float>(strip.getY() + 5), 8.0f, 14.0f));
    }
}

bool tick(InspectorHintCycle& cycle, juce::uint32& lastTickMs, juce::uint32 nowMs, bool onScreen) noexcept
{
    // Unsigned subtraction stays right when the millisecond counter wraps: from 0xfffffff0 to 0x10
    // is 32.
    const juce::uint32 elapsed = std::min(nowMs - lastTickMs, longestTickMs);
    // Stored before the screen check, so hidden time is dropped rather than caught up later.
    lastTickMs = nowMs;
    if (!onScreen)
        return false;

    const int shownBefore = cycle.visibleCharacters();
    const int hintBefore = cycle.currentHint();
    const bool cursorBefore = cycle.isCursorVisible();
    cycle.advance(static_cast<int>(elapsed));
    return cycle.visibleCharacters() != shownBefore || cycle.currentHint() != hintBefore ||
           cycle.isCursorVisible() != cursorBefore;
}

} // namespace velkora::inspectorHintLine
