#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <optional>

namespace velkora
{

// Boolean component properties that steer how the look-and-feel draws a button; a missing entry reads
// as false.
// - velkoraStaticButtonSurface: the surface keeps its colour on hover and press; never outlined.
// - velkoraSuppressInactiveOutline: a 1-pixel outline while the button is toggled on, and only then.
// - velkoraShowButtonFocusOutline: a 2-pixel outline while the keyboard focus is on or inside the button.
inline const juce::Identifier velkoraStaticButtonSurface{"velkoraStaticButtonSurface"};
inline const juce::Identifier velkoraSuppressInactiveOutline{"velkoraSuppressInactiveOutline"};
inline const juce::Identifier velkoraShowButtonFocusOutline{"velkoraShowButtonFocusOutline"};

// The editor's one visual style: a dark, flat surface with a few signal colours and every text in the
// embedded pixel font. Components draw with its palette and make every font through makeFont. Message
// thread only. An instance must outlive every component it is installed on.
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    LookAndFeel();
    ~LookAndFeel() override;

    // ---- Fonts ----
    // The pixel font with `height` as its height in pixels and `kerning` as its extra kerning factor; the
    // default sans-serif at the same height and kerning when the pixel typeface could not be made. In this
    // JUCE a height spans the font's ascent and descent: one font pixel is height / 9 screen pixels.
    juce::Font makeFont(float height, float kerning) const;
    // makeFont one pixel taller: the editor header's texts.
    juce::Font makeHeaderFont(float height, float kerning) const;
    bool hasPixelTypeface() const noexcept { return pixelTypeface != nullptr; }

    // ---- Palette ----
    static juce::Colour backgroundColour() noexcept { return juce::Colour(0xff0b0b0bu); }
    static juce::Colour wellColour() noexcept { return juce::Colour(0xff080808u); }
    static juce::Colour windowColour() noexcept { return juce::Colour(0xff111111u); }
    static juce::Colour surfaceColour() noexcept { return juce::Colour(0xff1c1c1cu); }
    static juce::Colour lineColour() noexcept { return juce::Colour(0xff242424u); }
    static juce::Colour hoverColour() noexcept { return juce::Colour(0xff2a2a2au); }
    static juce::Colour beatStepColour() noexcept { return juce::Colour(0xff303030u); }
    static juce::Colour pressedColour() noexcept { return juce::Colour(0xff383838u); }
    static juce::Colour outlineColour() noexcept { return juce::Colour(0xff4c4c4cu); }
    static juce::Colour frameColour() noexcept { return juce::Colour(0xff676767u); }
    static juce::Colour onPressedColour() noexcept { return juce::Colour(0xff9a9a9au); }
    static juce::Colour dimTextColour() noexcept { return juce::Colour(0xffa0a0a0u); }
    static juce::Colour onColour() noexcept { return juce::Colour(0xffa6a6a6u); }
    static juce::Colour onHoverColour() noexcept { return juce::Colour(0xffb0b0b0u); }
    static juce::Colour textColour() noexcept { return juce::Colour(0xfff2f2f2u); }
    static juce::Colour blackColour() noexcept { return juce::Colour(0xff000000u); }
    static juce::Colour accentColour() noexcept { return juce::Colour(0xffc39cffu); }
    static juce::Colour playheadColour() noexcept { return juce::Colour(0xffffd60au); }
    static juce::Colour soloColour() noexcept { return juce::Colour(0xffffd60au); }
    static juce::Colour muteColour() noexcept { return juce::Colour(0xffff2d55u); }
    static juce::Colour overrideColour() noexcept { return juce::Colour(0xff39ff88u); }
    static juce::Colour selectionColour() noexcept { return juce::Colour(0xff39ff88u); }
    static juce::Colour selectionPressedColour() noexcept { return juce::Colour(0xff16c962u); }
    static juce::Colour selectionHoverColour() noexcept { return juce::Colour(0xff75ffaau); }
    static juce::Colour hostedLockColour() noexcept { return juce::Colour(0xff4cc9ffu); }
    // The opaque grey whose red, green and blue all equal `level`.
    static juce::Colour greyLevel(std::uint8_t level) noexcept { return juce::Colour(level, level, level); }

    // ---- Buttons ----
    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    // The pixel font at 13 pixels whatever the button's height, made once per instance.
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;

    // ---- Fonts JUCE asks for ----
    juce::Font getPopupMenuFont() override;
    // At least 13 pixels high, keeping the label's own kerning.
    juce::Font getLabelFont(juce::Label&) override;
    juce::Label* createSliderTextBox(juce::Slider&) override;
    juce::Font getSliderPopupFont(juce::Slider&) override;

    // ---- Help cards ----
    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;
    void drawTooltip(juce::Graphics&, const juce::String& text, int width, int height) override;

    // ---- Call-outs ----
    // The call-out's outline, filled and stroked, with no shadow.
    void drawCallOutBoxBackground(juce::CallOutBox&, juce::Graphics&, const juce::Path&,
                                  juce::Image& cachedImage) override;

    // ---- Test seam ----
    // While true, instances constructed from now on get no pixel typeface, as when it cannot be made.
    // Returns the previous setting.
    static bool withholdTypefaceForTests(bool withhold) noexcept;

private:
    const juce::Font& textButtonFont();

    juce::Typeface::Ptr pixelTypeface;
    std::optional<juce::Font> cachedTextButtonFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LookAndFeel)
};

// A help card's text laid out for a width and a height. A card is one paragraph, or a title and a body
// split at the first blank line; the sizes shrink in half-pixel steps until it fits, down to a body of 11
// pixels, whose layout comes back even when it is still too tall.
juce::TextLayout layoutTooltipCard(LookAndFeel& lookAndFeel, const juce::String& text, float maxWidth,
                                   float maxHeight);

} // namespace velkora
