/*
 * Draws buttons, tooltips and call-outs in a fixed dark palette and supplies the fonts for these
 * and for menus, labels and sliders. The constructor picks up the shared typeface, or none, and
 * fills JUCE's colour table; from then on the fonts are built by makeFont, which falls back to the
 * default sans-serif. A tooltip takes two passes, getTooltipBounds to size the card and
 * drawTooltip to paint it, and both lay the text out through layoutTooltipCard with the same
 * padding so that they agree. The typeface and the switch that withholds it are shared by the
 * whole process, while the cached button font belongs to one instance.
 */
#include "editor/lookandfeel/LookAndFeel.h"

#include "resources/fonts/PixelFontData.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace velkora
{
namespace
{
// Read only while an instance is being constructed, so flipping it leaves the fonts of existing
// instances alone.
std::atomic<bool> typefaceWithheld{false};

// Registered once per process and shared by every instance; null when the font data cannot be read.
juce::Typeface::Ptr sharedPixelTypeface()
{
    // The first call runs the loader and its result is kept for good, a null one included: a
    // failed load is not tried again.
    static const juce::Typeface::Ptr typeface = []
    {
        const auto font = PixelFontData::get();
        if (font.data == nullptr || font.size == 0)
            return juce::Typeface::Ptr();
        return juce::Typeface::createSystemTypefaceFor(font.data, font.size);
    }();
    return typeface;
}

constexpr float textButtonFontHeight = 13.0f;
constexpr float popupMenuFontHeight = 12.0f;
constexpr float minimumLabelFontHeight = 13.0f;
constexpr float sliderFontHeight = 16.0f;

constexpr float buttonCornerSize = 2.0f;
// How far a disabled button's fill moves towards the editor background, from 0 for not at all to 1
// for all the way.
constexpr float disabledSurfaceMix = 0.55f;
constexpr float disabledAlpha = 0.45f;
constexpr float focusOutlineThickness = 2.0f;
constexpr float inactiveOutlineThickness = 1.0f;

constexpr float cardCornerSize = 5.0f;
constexpr int cardPadding = 12;
constexpr int cardMargin = 8;
constexpr int cardMaximumWidth = 520;
constexpr int cardLeftOfPointer = 12;
constexpr int cardRightOfPointer = 24;
constexpr int cardAboveOrBelowPointer = 6;
// Steps run from 14 down to 10 by 0.5, nine sizes in all. These values are exact in binary
// floating point, so the loop does reach 10. The body is drawn at the step plus 1 and the title at
// the step plus 3.
constexpr float largestCardStep = 14.0f;
constexpr float smallestCardStep = 10.0f;
constexpr float cardStepDecrement = 0.5f;

bool readFlag(const juce::Component& component, const juce::Identifier& property)
{
    return static_cast<bool>(component.getProperties().getWithDefault(property, false));
}

// The half-pixel inset rectangle that both the fill and the outline of a surface use.
juce::Rectangle<float> insetSurface(int width, int height)
{
    // A 1-pixel line centred on this edge fills whole pixels and stays inside the component: a
    // width of 24 gives edges at 0.5 and 23.5. Sizes below 1 give an empty rectangle, not a
    // negative one.
    return {0.5f, 0.5f, static_cast<float>(std::max(width - 1, 0)), static_cast<float>(std::max(height - 1, 0))};
}
} // namespace

// When the typeface is withheld, sharedPixelTypeface is not called at all, so the embedded font is
// not loaded on its account.
LookAndFeel::LookAndFeel()
    : pixelTypeface(typefaceWithheld.load() ? nullptr : sharedPixelTypeface())
{
    // Defaults for JUCE's own drawing code and for the findColour calls below. A component that
    // sets one of these ids itself still wins over the table.
    const struct
    {
        int id;
        juce::uint32 argb;
    } colourIds[] = {
        {juce::ResizableWindow::backgroundColourId, 0xff0b0b0b},
        {juce::Label::backgroundColourId, 0x00000000},
        {juce::Label::textColourId, 0xfff2f2f2},
        {juce::Label::outlineColourId, 0x00000000},
        {juce::TextButton::buttonColourId, 0xff1c1c1c},
        {juce::TextButton::buttonOnColourId, 0xffa6a6a6},
        {juce::TextButton::textColourOffId, 0xfff2f2f2},
        {juce::TextButton::textColourOnId, 0xff000000},
        {juce::ComboBox::backgroundColourId, 0xff1c1c1c},
        {juce::ComboBox::textColourId, 0xfff2f2f2},
        {juce::ComboBox::outlineColourId, 0xff4c4c4c},
        {juce::ComboBox::arrowColourId, 0xfff2f2f2},
        {juce::TextEditor::backgroundColourId, 0xff1c1c1c},
        {juce::TextEditor::textColourId, 0xfff2f2f2},
        {juce::TextEditor::outlineColourId, 0xff4c4c4c},
        {juce::TextEditor::focusedOutlineColourId, 0xfff2f2f2},
        {juce::TextEditor::highlightColourId, 0xfff2f2f2},
        {juce::TextEditor::highlightedTextColourId, 0xff000000},
        {juce::PopupMenu::backgroundColourId, 0xff000000},
        {juce::PopupMenu::textColourId, 0xfff2f2f2},
        {juce::PopupMenu::highlightedBackgroundColourId, 0xfff2f2f2},
        {juce::PopupMenu::highlightedTextColourId, 0xff000000},
        {juce::TooltipWindow::backgroundColourId, 0xff080808},
        {juce::TooltipWindow::textColourId, 0xfff2f2f2},
        {juce::TooltipWindow::outlineColourId, 0xff4c4c4c},
    };
    for (const auto& colour : colourIds)
        setColour(colour.id, juce::Colour(colour.argb));
}

LookAndFeel::~LookAndFeel() = default;

juce::Font LookAndFeel::makeFont(float height, float kerning) const
{
    if (pixelTypeface != nullptr)
        return juce::Font(pixelTypeface).withHeight(height).withExtraKerningFactor(kerning);
    return juce::Font(juce::Font::getDefaultSansSerifFontName(), height, juce::Font::plain)
        .withExtraKerningFactor(kerning);
}

juce::Font LookAndFeel::makeHeaderFont(float height, float kerning) const
{
    return makeFont(height + 1.0f, kerning);
}

// Swaps in one atomic step and hands back the old setting, so a test can restore it afterwards.
bool LookAndFeel::withholdTypefaceForTests(bool withhold) noexcept
{
    return typefaceWithheld.exchange(withhold);
}

const juce::Font& LookAndFeel::textButtonFont()
{
    // Every step button draws its text on every repaint, so the font is made once.
    if (!cachedTextButtonFont)
        cachedTextButtonFont = makeFont(textButtonFontHeight, 0.0f);
    // The cache needs no refresh, as neither the typeface nor the height changes after
    // construction. The reference is good for as long as this instance lives.
    return *cachedTextButtonFont;
}

// Fills the surface first and then adds at most one outline over it. The colour comes from the
// caller and is replaced only by hover and press.
void LookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                       const juce::Colour& backgroundColour, bool highlighted, bool down)
{
    const bool staticSurface = readFlag(button, velkoraStaticButtonSurface);
    const bool outlineWhileOn = readFlag(button, velkoraSuppressInactiveOutline);
    const bool focusOutline = readFlag(button, velkoraShowButtonFocusOutline);
    const bool enabled = button.isEnabled(); // false also when a parent is disabled
    const bool on = button.getToggleState();

    // The disabled case comes before the static one, so a static surface still dims when its
    // button is disabled, though it ignores hover and press.
    auto surface = backgroundColour;
    if (!enabled)
        surface = surface.interpolatedWith(LookAndFeel::backgroundColour(), disabledSurfaceMix);
    else if (!staticSurface)
    {
        // A held button is usually highlighted too, so press is tested before hover.
        if (down)
            surface = on ? onPressedColour() : pressedColour();
        else if (highlighted)
            surface = on ? onHoverColour() : hoverColour();
    }

    const auto area = insetSurface(button.getWidth(), button.getHeight());
    g.setColour(surface);
    g.fillRoundedRectangle(area, buttonCornerSize);

    if (staticSurface)
        return;

    std::optional<std::pair<juce::Colour, float>> outline;
    // Focus takes precedence: a button that is both focused and toggled on gets the 2-pixel
    // text-coloured outline and not the 1-pixel one.
    if (focusOutline && button.hasKeyboardFocus(true))
        outline.emplace(textColour(), focusOutlineThickness);
    else if (outlineWhileOn && on)
        outline.emplace(outlineColour(), inactiveOutlineThickness);

    if (!outline)
        return;
    g.setColour(enabled ? outline->first : outline->first.withMultipliedAlpha(disabledAlpha));
    g.drawRoundedRectangle(area, buttonCornerSize, outline->second);
}

juce::Font LookAndFeel::getTextButtonFont(juce::TextButton&, int)
{
    return textButtonFont();
}

void LookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont(textButtonFont());
    // Looked up through the button, so a colour set on that one button is respected. Dimming below
    // scales whatever alpha the colour already has.
    auto colour = button.findColour(button.getToggleState() ? juce::TextButton::textColourOnId
                                                            : juce::TextButton::textColourOffId);
    if (!button.isEnabled())
        colour = colour.withMultipliedAlpha(disabledAlpha);
    g.setColour(colour);
    g.drawFittedText(button.getButtonText(),
                     {7, 1, std::max(button.getWidth() - 14, 0), std::max(button.getHeight() - 2, 0)},
                     juce::Justification::centred, 1);
}

juce::Font LookAndFeel::getPopupMenuFont()
{
    return makeFont(popupMenuFontHeight, 0.0f);
}

juce::Font LookAndFeel::getLabelFont(juce::Label& label)
{
    // Only the height and the kerning of the label's font survive; its typeface and style are
    // replaced. A 10-pixel label is raised to 13, a 16-pixel one stays at 16.
    const auto& own = label.getFont();
    return makeFont(std::max(own.getHeight(), minimumLabelFontHeight), own.getExtraKerningFactor());
}

juce::Label* LookAndFeel::createSliderTextBox(juce::Slider& slider)
{
    auto* box = juce::LookAndFeel_V4::createSliderTextBox(slider);
    // At 16 pixels the box is above getLabelFont's minimum, so that method keeps this height when
    // the label is drawn.
    box->setFont(makeFont(sliderFontHeight, 0.0f));
    return box;
}

juce::Font LookAndFeel::getSliderPopupFont(juce::Slider&)
{
    return makeFont(sliderFontHeight, 0.0f);
}

juce::TextLayout layoutTooltipCard(LookAndFeel& lookAndFeel, const juce::String& text, float maxWidth,
                                   float maxHeight)
{
    // Negative when the text has no blank line; the whole text is then laid out as body. Later
    // blank lines stay in the body.
    const auto split = text.indexOf("\n\n");
    // The callers subtract padding, which can leave zero or less in a very narrow area.
    const auto width = std::max(maxWidth, 1.0f);

    juce::TextLayout layout;
    for (float step = largestCardStep; step >= smallestCardStep; step -= cardStepDecrement)
    {
        juce::AttributedString card;
        card.setJustification(juce::Justification::topLeft);
        card.setWordWrap(juce::AttributedString::byWord);
        if (split >= 0)
        {
            // The blank line is put back with the title, so its height follows the title's font;
            // the body starts just after the two newlines.
            card.append(text.substring(0, split) + "\n\n", lookAndFeel.makeFont(step + 3.0f, 0.0f),
                        LookAndFeel::accentColour());
            card.append(text.substring(split + 2), lookAndFeel.makeFont(step + 1.0f, 0.0f),
                        LookAndFeel::textColour());
        }
        else
            card.append(text, lookAndFeel.makeFont(step + 1.0f, 0.0f), LookAndFeel::textColour());

        layout.createLayout(card, width);
        // Sizes are tried from the largest down, so the first fit is the largest that fits.
        // Without any fit the loop ends with the smallest layout still in hand.
        if (layout.getHeight() <= maxHeight)
            break;
    }
    return layout;
}

juce::Rectangle<int> LookAndFeel::getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                                   juce::Rectangle<int> parentArea)
{
    const auto area = parentArea.reduced(cardMargin);
    // A parent 400 pixels wide leaves 384 after the margins, so the card is 384 wide with 360 for
    // text. In a wide parent the card stops at 520, with 496 for text.
    const int w = std::min(area.getWidth(), cardMaximumWidth);
    const auto layout = layoutTooltipCard(*this, tipText, static_cast<float>(w - 2 * cardPadding),
                                          static_cast<float>(area.getHeight() - 2 * cardPadding));
    // Rounding up matters: drawTooltip takes the padding off again and uses the rest as its height
    // limit. A text 80.4 pixels high gives a card of 105 and a limit of 81, so the same font size
    // is chosen there; rounding down would force a smaller one.
    const int h =
        std::min(static_cast<int>(std::ceil(layout.getHeight())) + 2 * cardPadding, area.getHeight());

    // The card opens towards the roomier side of the parent. With a parent from 0 to 1000 and a
    // 520-pixel card, a pointer at 800 puts its left edge at 268, and a pointer at 300 puts it at
    // 324.
    const bool rightHalf = screenPos.x > parentArea.getX() + parentArea.getWidth() / 2;
    const bool lowerHalf = screenPos.y > parentArea.getY() + parentArea.getHeight() / 2;
    const int x = rightHalf ? screenPos.x - w - cardLeftOfPointer : screenPos.x + cardRightOfPointer;
    const int y = lowerHalf ? screenPos.y - h - cardAboveOrBelowPointer : screenPos.y + cardAboveOrBelowPointer;
    // The card is never larger than the area, so this only moves it. Near the middle of a small
    // parent it may be moved over the pointer.
    return juce::Rectangle<int>(x, y, w, h).constrainedWithin(area);
}

// Width and height are expected to be those from getTooltipBounds; a smaller card makes the layout
// pick a smaller font.
void LookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.setColour(findColour(juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle(juce::Rectangle<int>(width, height).toFloat(), cardCornerSize);
    g.setColour(findColour(juce::TooltipWindow::outlineColourId));
    g.drawRoundedRectangle(insetSurface(width, height), cardCornerSize, 1.0f);

    // The drawing rectangle is clamped here, while the layout gets the raw difference and applies
    // its own minimum width.
    const auto textWidth = std::max(width - 2 * cardPadding, 0);
    const auto textHeight = std::max(height - 2 * cardPadding, 0);
    layoutTooltipCard(*this, text, static_cast<float>(width - 2 * cardPadding),
                      static_cast<float>(height - 2 * cardPadding))
        .draw(g, juce::Rectangle<int>(cardPadding, cardPadding, textWidth, textHeight).toFloat());
}

void LookAndFeel::drawCallOutBoxBackground(juce::CallOutBox&, juce::Graphics& g, const juce::Path& path,
                                           juce::Image& cachedImage)
{
    // Fill and stroke are drawn straight from the path on each call, so no image is kept for the
    // box between repaints.
    cachedImage = {};
    g.setColour(wellColour());
    g.fillPath(path);
    g.setColour(outlineColour());
    g.strokePath(path, juce::PathStrokeType(1.0f));
}

} // namespace velkora
