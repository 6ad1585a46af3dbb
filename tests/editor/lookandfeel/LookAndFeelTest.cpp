// The editor's look-and-feel: its colours, the pixel font and the fonts JUCE asks for, and how it draws
// buttons and call-outs. Drawing is read back from snapshots of real components, at solid areas only.
#include "editor/harness/Pixels.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <editor/lookandfeel/LookAndFeel.h>

#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
// Page fills itself with this value, and the button tests blend it into the expected colour of
// edge pixels. It equals LookAndFeel::backgroundColour(), and expectedSurface spells the same
// number out again as the target of the disabled fade, so a change here has to reach both.
constexpr juce::uint32 pageColour = 0xff0b0b0b;

::testing::AssertionResult near(juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    const auto off = [](int a, int b) { return std::abs(a - b); };
    // The worst single channel decides, alpha included, so small differences in several channels
    // do not add up. With a tolerance of 2, a grey that is off by 2 in red, green and blue still
    // passes, while 3 in one channel fails.
    const int worst = std::max({off(actual.getRed(), expected.getRed()), off(actual.getGreen(), expected.getGreen()),
                                off(actual.getBlue(), expected.getBlue()),
                                off(actual.getAlpha(), expected.getAlpha())});
    if (worst <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.toDisplayString(true) << ", expected "
                                         << expected.toDisplayString(true);
}

// Restores the real typeface for instances made after the test.
struct WithheldTypeface
{
    // The call swaps the switch and hands back the earlier setting, which the destructor puts
    // back. It must therefore run before the look-and-feel under test is constructed.
    WithheldTypeface() : previous(LookAndFeel::withholdTypefaceForTests(true)) {}
    ~WithheldTypeface() { LookAndFeel::withholdTypefaceForTests(previous); }
    bool previous;
};

// A page in the editor's background colour holding one look-and-feel and whatever a test puts on it.
class Page : public juce::Component
{
public:
    // Members are built before the constructor body runs, so the look-and-feel already exists
    // here. Children that set none of their own find this one through their parents.
    Page() { setLookAndFeel(&lookAndFeel); }
    // Component keeps only a pointer to the look-and-feel. It is cleared here because the member
    // is destroyed before the Component base, which would otherwise be left pointing at a dead
    // object.
    ~Page() override { setLookAndFeel(nullptr); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(pageColour)); }

    LookAndFeel lookAndFeel;
};
} // namespace

TEST(LookAndFeelColours, TheConstructorSetsEveryColourIdOfTheStyle)
{
    LookAndFeel lookAndFeel;
    struct Case
    {
        int id;
        juce::uint32 argb;
        const char* name;
    };
    for (const auto& c : {
             Case{juce::ResizableWindow::backgroundColourId, 0xff0b0b0b, "window background"},
             Case{juce::Label::backgroundColourId, 0x00000000, "label background"},
             Case{juce::Label::textColourId, 0xfff2f2f2, "label text"},
             Case{juce::Label::outlineColourId, 0x00000000, "label outline"},
             Case{juce::TextButton::buttonColourId, 0xff1c1c1c, "button"},
             Case{juce::TextButton::buttonOnColourId, 0xffa6a6a6, "button on"},
             Case{juce::TextButton::textColourOffId, 0xfff2f2f2, "button text off"},
             Case{juce::TextButton::textColourOnId, 0xff000000, "button text on"},
             Case{juce::ComboBox::backgroundColourId, 0xff1c1c1c, "combo background"},
             Case{juce::ComboBox::textColourId, 0xfff2f2f2, "combo text"},
             Case{juce::ComboBox::outlineColourId, 0xff4c4c4c, "combo outline"},
             Case{juce::ComboBox::arrowColourId, 0xfff2f2f2, "combo arrow"},
             Case{juce::TextEditor::backgroundColourId, 0xff1c1c1c, "editor background"},
             Case{juce::TextEditor::textColourId, 0xfff2f2f2, "editor text"},
             Case{juce::TextEditor::outlineColourId, 0xff4c4c4c, "editor outline"},
             Case{juce::TextEditor::focusedOutlineColourId, 0xfff2f2f2, "editor focused outline"},
             Case{juce::TextEditor::highlightColourId, 0xfff2f2f2, "editor highlight"},
             Case{juce::TextEditor::highlightedTextColourId, 0xff000000, "editor highlighted text"},
             Case{juce::PopupMenu::backgroundColourId, 0xff000000, "menu background"},
             Case{juce::PopupMenu::textColourId, 0xfff2f2f2, "menu text"},
             Case{juce::PopupMenu::highlightedBackgroundColourId, 0xfff2f2f2, "menu highlight"},
             Case{juce::PopupMenu::highlightedTextColourId, 0xff000000, "menu highlighted text"},
             Case{juce::TooltipWindow::backgroundColourId, 0xff080808, "card background"},
             Case{juce::TooltipWindow::textColourId, 0xfff2f2f2, "card text"},
             Case{juce::TooltipWindow::outlineColourId, 0xff4c4c4c, "card outline"},
         })
    {
        // Checked apart from the value because JUCE answers black for an id that nobody set. An
        // entry that expects 0xff000000, such as the menu background, would match that answer by
        // accident.
        EXPECT_TRUE(lookAndFeel.isColourSpecified(c.id)) << c.name;
        EXPECT_EQ(lookAndFeel.findColour(c.id).getARGB(), c.argb) << c.name;
    }
}

TEST(LookAndFeelColours, PaletteAndGreyLevels)
{
    struct Case
    {
        juce::Colour colour;
        juce::uint32 argb;
        const char* name;
    };
    using L = LookAndFeel;
    // Roles that share a value, such as playhead and solo or override and selection, have an entry
    // each, so changing one role alone shows up under its own name. The grey levels pin both ends
    // and the middle: 0x7f goes into all three channels with full alpha.
    for (const auto& c : {
             Case{L::backgroundColour(), 0xff0b0b0b, "background"},
             Case{L::wellColour(), 0xff080808, "well"},
             Case{L::windowColour(), 0xff111111, "window"},
             Case{L::surfaceColour(), 0xff1c1c1c, "surface"},
             Case{L::lineColour(), 0xff242424, "line"},
             Case{L::hoverColour(), 0xff2a2a2a, "hover"},
             Case{L::beatStepColour(), 0xff303030, "beat step"},
             Case{L::pressedColour(), 0xff383838, "pressed"},
             Case{L::outlineColour(), 0xff4c4c4c, "outline"},
             Case{L::frameColour(), 0xff676767, "frame"},
             Case{L::onPressedColour(), 0xff9a9a9a, "on pressed"},
             Case{L::dimTextColour(), 0xffa0a0a0, "dim text"},
             Case{L::onColour(), 0xffa6a6a6, "on"},
             Case{L::onHoverColour(), 0xffb0b0b0, "on hover"},
             Case{L::textColour(), 0xfff2f2f2, "text"},
             Case{L::blackColour(), 0xff000000, "black"},
             Case{L::accentColour(), 0xffc39cff, "accent"},
             Case{L::playheadColour(), 0xffffd60a, "playhead"},
             Case{L::soloColour(), 0xffffd60a, "solo"},
             Case{L::muteColour(), 0xffff2d55, "mute"},
             Case{L::overrideColour(), 0xff39ff88, "override"},
             Case{L::selectionColour(), 0xff39ff88, "selection"},
             Case{L::selectionPressedColour(), 0xff16c962, "selection pressed"},
             Case{L::selectionHoverColour(), 0xff75ffaa, "selection hover"},
             Case{L::hostedLockColour(), 0xff4cc9ff, "hosted lock"},
             Case{L::greyLevel(0), 0xff000000, "grey 0"},
             Case{L::greyLevel(0x7f), 0xff7f7f7f, "grey 127"},
             Case{L::greyLevel(255), 0xffffffff, "grey 255"},
         })
        EXPECT_EQ(c.colour.getARGB(), c.argb) << c.name;
}

TEST(LookAndFeelFonts, MakeFontIsThePixelFaceAtThePixelHeightAndKerning)
{
    // Two instances are needed to show that the typeface is shared: the pointer comparison below
    // asks each of them for the same font.
    LookAndFeel first, second;
    ASSERT_TRUE(first.hasPixelTypeface());
    // The 12.5 shows that a fractional height is passed through and not rounded to whole pixels.
    for (const float height : {9.0f, 12.5f, 19.0f})
        for (const float kerning : {0.0f, 0.04f})
        {
            const auto font = first.makeFont(height, kerning);
            EXPECT_EQ(font.getTypefaceName(), "Tiny5");
            EXPECT_FLOAT_EQ(font.getHeight(), height);
            EXPECT_FLOAT_EQ(font.getExtraKerningFactor(), kerning);
            // Registered once: every instance draws with the one typeface.
            EXPECT_EQ(font.getTypefacePtr().get(), second.makeFont(height, kerning).getTypefacePtr().get());
            // The header font is the same face one pixel taller, with the kerning left as given:
            // 12.5 becomes 13.5.
            const auto header = first.makeHeaderFont(height, kerning);
            EXPECT_EQ(header.getTypefaceName(), "Tiny5");
            EXPECT_FLOAT_EQ(header.getHeight(), height + 1.0f);
            EXPECT_FLOAT_EQ(header.getExtraKerningFactor(), kerning);
        }
}

TEST(LookAndFeelFonts, WithoutThePixelTypefaceEveryFontIsTheDefaultSansSerif)
{
    // Declared before the page so that the switch is already set when the page's look-and-feel is
    // constructed. Being destroyed in reverse order, it also outlasts the page.
    const WithheldTypeface withheld;
    Page page;
    auto& lookAndFeel = page.lookAndFeel;
    EXPECT_FALSE(lookAndFeel.hasPixelTypeface());

    const auto font = lookAndFeel.makeFont(11.0f, 0.03f);
    EXPECT_EQ(font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_FLOAT_EQ(font.getHeight(), 11.0f);
    EXPECT_FLOAT_EQ(font.getExtraKerningFactor(), 0.03f);
    EXPECT_EQ(font.getStyleFlags(), juce::Font::plain);
    EXPECT_FLOAT_EQ(lookAndFeel.makeHeaderFont(18.0f, 0.03f).getHeight(), 19.0f);

    // The fonts JUCE asks for fall back the same way, and drawing with them still works.
    juce::TextButton button("FALLBACK");
    EXPECT_EQ(lookAndFeel.getTextButtonFont(button, 30).getTypefaceName(),
              juce::Font::getDefaultSansSerifFontName());
    EXPECT_EQ(lookAndFeel.getPopupMenuFont().getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    page.setSize(120, 30);
    button.setBounds(0, 0, 120, 30);
    page.addAndMakeVisible(button);
    // Taking the snapshot makes the button paint its text with the fallback font. Only the image
    // width is checked, since the glyphs of the default sans-serif differ from one system to
    // another.
    const Pixels pixels(page);
    EXPECT_EQ(pixels.getImage().getWidth(), 120);
}

TEST(LookAndFeelFonts, TheFontsJuceAsksForArePixelFontsAtTheirHeights)
{
    LookAndFeel lookAndFeel;
    juce::TextButton small("A"), tall("B");
    // Button heights of 10 and 60 both give 13, so the font height does not follow the height of
    // the button.
    const auto smallFont = lookAndFeel.getTextButtonFont(small, 10);
    EXPECT_FLOAT_EQ(smallFont.getHeight(), 13.0f);
    EXPECT_FLOAT_EQ(lookAndFeel.getTextButtonFont(tall, 60).getHeight(), 13.0f);
    EXPECT_EQ(lookAndFeel.getTextButtonFont(tall, 60).getTypefaceName(), "Tiny5");

    EXPECT_FLOAT_EQ(lookAndFeel.getPopupMenuFont().getHeight(), 12.0f);
    EXPECT_EQ(lookAndFeel.getPopupMenuFont().getTypefaceName(), "Tiny5");

    juce::Slider slider;
    EXPECT_FLOAT_EQ(lookAndFeel.getSliderPopupFont(slider).getHeight(), 16.0f);
    // createSliderTextBox returns a raw pointer that the caller owns, hence the unique_ptr.
    std::unique_ptr<juce::Label> box(lookAndFeel.createSliderTextBox(slider));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getFont().getTypefaceName(), "Tiny5");
    EXPECT_FLOAT_EQ(box->getFont().getHeight(), 16.0f);
    // Still the box the base makes: its colours come from the slider.
    EXPECT_TRUE(box->isColourSpecified(juce::Label::textColourId));

    struct Case
    {
        float height, kerning, expectedHeight;
    };
    // A label keeps its own height and kerning, but 13 pixels is the floor: 9.0 and 12.9 are
    // raised to 13, while 13 and 16 stay as they are.
    for (const auto& c : {Case{9.0f, 0.0f, 13.0f}, Case{12.9f, 0.04f, 13.0f}, Case{13.0f, 0.0f, 13.0f},
                          Case{16.0f, 0.03f, 16.0f}})
    {
        juce::Label label;
        label.setFont(juce::Font(c.height).withExtraKerningFactor(c.kerning));
        const auto font = lookAndFeel.getLabelFont(label);
        EXPECT_EQ(font.getTypefaceName(), "Tiny5");
        EXPECT_FLOAT_EQ(font.getHeight(), c.expectedHeight) << c.height;
        EXPECT_FLOAT_EQ(font.getExtraKerningFactor(), c.kerning) << c.height;
    }
}

namespace
{
enum class Enabled
{
    // The two disabled forms are kept apart because a JUCE component also counts as disabled when
    // one of its parents is. A drawing that looked only at the button's own flag would pass the
    // second case and fail the third.
    yes,
    itselfDisabled,
    parentDisabled
};

struct ButtonCase
{
    bool on, down, highlighted;
    Enabled enabled;
    bool staticSurface, outlineWhileOn, focusProperty;

    // Names the case in a failure message, for example "on down static focus-prop", because the
    // loops that build the cases have no table of names.
    juce::String describe() const
    {
        return juce::String(on ? "on" : "off") + (down ? " down" : "") + (highlighted ? " hovered" : "") +
               (enabled == Enabled::itselfDisabled   ? " disabled"
                : enabled == Enabled::parentDisabled ? " parent-disabled"
                                                     : "") +
               (staticSurface ? " static" : "") + (outlineWhileOn ? " outline-on" : "") +
               (focusProperty ? " focus-prop" : "");
    }
};

// What the style table asks for, written out per case.
juce::Colour expectedSurface(const ButtonCase& c)
{
    const auto given = juce::Colour(c.on ? 0xffa6a6a6 : 0xff1c1c1c);
    // The order of these tests is the precedence of the states. Disabled comes first, so a static
    // surface fades as well. The fade goes 55% of the way to the page colour: grey 28 (0x1c) ends
    // near 19.
    if (c.enabled != Enabled::yes)
        return given.interpolatedWith(juce::Colour(0xff0b0b0b), 0.55f);
    // Static comes before pressed and hovered, so those two states leave such a button's colour
    // alone.
    if (c.staticSurface)
        return given;
    // Pressed wins over hovered when a case has both, which matches apply(), where down is chosen
    // before highlighted.
    if (c.down)
        return juce::Colour(c.on ? 0xff9a9a9a : 0xff383838);
    if (c.highlighted)
        return juce::Colour(c.on ? 0xffb0b0b0 : 0xff2a2a2a);
    return given;
}

// A text button without text on a page, inside a holder that can be disabled.
struct ButtonOnPage
{
    ButtonOnPage()
    {
        // The page gets its size first because the holder copies the page's bounds once, on the
        // next line. The button then covers x 10 to 69 and y 10 to 29, which is where the
        // coordinates in probe() come from.
        page.setSize(80, 40);
        holder.setBounds(page.getLocalBounds());
        button.setBounds(10, 10, 60, 20);
        button.setWantsKeyboardFocus(true);
        holder.addAndMakeVisible(button);
        page.addAndMakeVisible(holder);
    }

    void apply(const ButtonCase& c)
    {
        // One scene serves many cases, so each property is written every time, false included.
        // Otherwise a setting from the previous case would leak into the next.
        button.getProperties().set(velkoraStaticButtonSurface, c.staticSurface);
        button.getProperties().set(velkoraSuppressInactiveOutline, c.outlineWhileOn);
        button.getProperties().set(velkoraShowButtonFocusOutline, c.focusProperty);
        button.setToggleState(c.on, juce::dontSendNotification);
        holder.setEnabled(c.enabled != Enabled::parentDisabled);
        button.setEnabled(c.enabled != Enabled::itselfDisabled);
        // The state is set last because a change of enablement makes a JUCE button work out its
        // state again from the mouse, which would undo a forced press or hover.
        button.setState(c.down ? juce::Button::buttonDown
                               : c.highlighted ? juce::Button::buttonOver : juce::Button::buttonNormal);
    }

    // Surface at the centre; the left and right edge pixels halfway down, which the fill covers half and a
    // 1- or 2-pixel outline covers whole; the pixel inside the left edge, which only a 2-pixel outline
    // reaches.
    struct Probe
    {
        juce::Colour centre, left, right, insideLeft;
    };
    Probe probe()
    {
        const Pixels pixels(page);
        // With the button at x 10 and 60 wide, 10 and 69 are its outermost columns and 11 is the
        // one inside the left edge. Row 20 is halfway down, clear of the corners.
        return {pixels.at(40, 20), pixels.at(10, 20), pixels.at(69, 20), pixels.at(11, 20)};
    }

    // Declared first and so destroyed last: the button and the holder are gone before the
    // look-and-feel they draw with.
    Page page;
    juce::Component holder;
    juce::TextButton button;
};
} // namespace

TEST(LookAndFeelButtons, SurfaceAndOutlineFollowStateAndProperties)
{
    // The loops below give 2 x 2 x 2 x 3 x 2 x 2 x 2 = 192 combinations, all run on this one
    // scene, which apply() sets anew each time.
    ButtonOnPage scene;
    const auto page = juce::Colour(pageColour);
    for (const bool on : {false, true})
        for (const bool down : {false, true})
            for (const bool highlighted : {false, true})
                for (const auto enabled : {Enabled::yes, Enabled::itselfDisabled, Enabled::parentDisabled})
                    for (const bool staticSurface : {false, true})
                        for (const bool outlineWhileOn : {false, true})
                            for (const bool focusProperty : {false, true})
                            {
                                const ButtonCase c{on, down, highlighted, enabled, staticSurface, outlineWhileOn,
                                                   focusProperty};
                                SCOPED_TRACE(c.describe().toStdString());
                                scene.apply(c);
                                const auto probe = scene.probe();
                                const auto surface = expectedSurface(c);
                                // The fill covers only half of an edge pixel, so the expected
                                // colour there is the mean of page and surface: 11 and 28 give
                                // about 19.
                                const auto halfFill = page.interpolatedWith(surface, 0.5f);

                                EXPECT_TRUE(near(probe.centre, surface, 0));
                                // Checked in each case because this pixel would change if a
                                // 2-pixel outline were drawn, and nothing here has the focus that
                                // such an outline needs, even with the focus property set.
                                EXPECT_TRUE(near(probe.insideLeft, surface, 1));
                                // No focus anywhere here: only the on-outline can show.
                                const bool outlined = !staticSurface && outlineWhileOn && on;
                                auto edge = halfFill;
                                // The enabled outline is opaque and replaces the half-filled
                                // pixel. The disabled one has alpha 0x73, 115 of 255 or about
                                // 0.45, so the pixel below shows through: on a disabled button
                                // that is on, a grey near 46 rises to roughly 60.
                                if (outlined)
                                    edge = halfFill.overlaidWith(enabled == Enabled::yes
                                                                     ? juce::Colour(0xff4c4c4c)
                                                                     : juce::Colour(0x734c4c4c));
                                // The tolerance is wider than at the centre because the edge
                                // colour is the result of several blends, each of them rounded.
                                EXPECT_TRUE(near(probe.left, edge, 3));
                                EXPECT_TRUE(near(probe.right, edge, 3));
                            }
}

TEST(LookAndFeelButtons, TheFocusOutlineShowsWhileTheFocusIsOnOrInsideTheButton)
{
    ButtonOnPage scene;
    // Keyboard focus needs a component that is showing in a real window, so the page is put into
    // one here. The matrix test above works from snapshots alone.
    ComponentWindow window(scene.page, 80, 40);
    juce::Component child, elsewhere;
    child.setWantsKeyboardFocus(true);
    child.setBounds(20, 4, 4, 4); // away from the probed pixels
    scene.button.addAndMakeVisible(child);
    elsewhere.setWantsKeyboardFocus(true);
    elsewhere.setBounds(0, 0, 4, 4);
    scene.page.addAndMakeVisible(elsewhere);

    const auto text = juce::Colour(0xfff2f2f2);
    struct Case
    {
        juce::Component* focus;
        bool focusProperty, outlineWhileOn, staticSurface, on;
        // The two expected results, kept apart from the inputs above them. They are never both
        // true in the table, because the focus outline takes the place of the on-outline.
        bool focusOutline, onOutline;
        const char* name;
    };
    for (const auto& c : {
             Case{&scene.button, true, false, false, false, true, false, "focused button"},
             Case{&child, true, false, false, false, true, false, "focus inside"},
             Case{&elsewhere, true, false, false, false, false, false, "focus elsewhere"},
             Case{&scene.button, false, false, false, false, false, false, "no property"},
             Case{&scene.button, true, true, false, true, true, false, "replaces the on-outline"},
             Case{&elsewhere, true, true, false, true, false, true, "on-outline without focus"},
             Case{&scene.button, true, false, true, false, false, false, "static surface"},
         })
    {
        SCOPED_TRACE(c.name);
        scene.apply({c.on, false, false, Enabled::yes, c.staticSurface, c.outlineWhileOn, c.focusProperty});
        c.focus->grabKeyboardFocus();
        // Stops the test if the focus was not granted. The cases that expect no focus outline
        // would otherwise pass without having tried anything.
        ASSERT_TRUE(c.focus->hasKeyboardFocus(false));
        const auto probe = scene.probe();
        // The two outline settings are passed as false because expectedSurface does not read them;
        // the outlines are checked separately below.
        const auto surface = expectedSurface({c.on, false, false, Enabled::yes, c.staticSurface, false, false});
        const auto halfFill = juce::Colour(pageColour).interpolatedWith(surface, 0.5f);
        if (c.focusOutline)
        {
            EXPECT_TRUE(near(probe.left, text, 2));
            EXPECT_TRUE(near(probe.right, text, 2));
            // A 2-pixel outline covers the edge pixel whole and half of the next one, so this
            // pixel is the mean of surface and text: 28 and 242 give 135. A 1-pixel outline would
            // leave it at the plain surface.
            EXPECT_TRUE(near(probe.insideLeft, surface.interpolatedWith(text, 0.5f), 3)); // 2 pixels wide
        }
        else
        {
            EXPECT_TRUE(near(probe.left, c.onOutline ? juce::Colour(0xff4c4c4c) : halfFill, 3));
            EXPECT_TRUE(near(probe.insideLeft, surface, 1));
        }
    }
}

TEST(LookAndFeelButtons, HoverAndPressFromRealInputAndAGivenColourThatStays)
{
    ButtonOnPage scene;
    ComponentWindow window(scene.page, 80, 40);
    SyntheticInput input(window.window());
    const juce::Point<int> centre{40, 20};

    // Starts outside the button, which begins at 10, 10, so the first reading is the resting
    // colour wherever the pointer was before.
    input.moveTo({2, 2});
    EXPECT_EQ(scene.probe().centre.getARGB(), 0xff1c1c1cu);
    input.moveTo(centre);
    EXPECT_EQ(scene.probe().centre.getARGB(), 0xff2a2a2au);
    input.press(centre);
    EXPECT_EQ(scene.probe().centre.getARGB(), 0xff383838u);
    // The button must be up again before the static part, which is about hover and not about a
    // held press.
    input.release(centre);

    // A static surface keeps a colour the button sets itself, also hovered.
    scene.button.setColour(juce::TextButton::buttonColourId, juce::Colour(0xff203040));
    scene.button.getProperties().set(velkoraStaticButtonSurface, true);
    // One pixel away from the last position but still over the button, so this is a real move and
    // the button is hovered when it is read.
    input.moveTo({41, 21});
    EXPECT_EQ(scene.probe().centre.getARGB(), 0xff203040u);
}

namespace
{
struct TextBounds
{
    juce::Rectangle<int> inked;
    juce::Colour strongest;
};

// The area of pixels that differ from the surface, and the one that differs most: the text colour where
// a glyph covers a whole pixel.
TextBounds inkOn(const juce::Image& image, juce::Colour surface)
{
    TextBounds result;
    // Starts below zero so that the first differing pixel is taken even if it differs in alpha
    // alone, which gives a level of 0.
    int best = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto colour = image.getPixelAt(x, y);
            if (colour == surface)
                continue;
            // The first inked pixel replaces the empty rectangle, so 0, 0 does not enter the
            // bounds. Pixels at 9, 8 and 12, 10 give x 9 and y 8 with right 13 and bottom 11, both
            // exclusive.
            result.inked = result.inked.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1)
                                                  : result.inked.getUnion({x, y, 1, 1});
            // On the 0x40 surface a pixel wholly covered by 0xf2 text scores 3 x 178 = 534, and a
            // half-covered one about 267. The highest score thus finds the unblended text colour.
            const int level = std::abs(colour.getRed() - surface.getRed()) +
                              std::abs(colour.getGreen() - surface.getGreen()) +
                              std::abs(colour.getBlue() - surface.getBlue());
            if (level > best)
                best = level, result.strongest = colour;
        }
    return result;
}

// Draws only the text of a button, on a surface of the given colour.
juce::Image buttonText(LookAndFeel& lookAndFeel, juce::TextButton& button, juce::Colour surface)
{
    juce::Image image(juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g(image);
    g.fillAll(surface);
    // Calls the drawing method directly, so no button background is painted and each pixel that
    // differs from the surface is text. The two flags are hovered and pressed.
    lookAndFeel.drawButtonText(g, button, false, false);
    return image;
}
} // namespace

TEST(LookAndFeelButtons, TextTakesTheStateColourAndFitsOnOneLineInsideTheMargins)
{
    LookAndFeel lookAndFeel;
    // A grey between the light text and the black text, so both stand out from it and inkOn can
    // find either.
    const auto surface = juce::Colour(0xff404040);
    juce::Component parent;
    juce::TextButton button("MMMM");
    button.setLookAndFeel(&lookAndFeel);
    parent.addChildComponent(button);
    button.setBounds(0, 0, 120, 27);

    // Kept for later: the position checks use it, and its height is the measure of one line for
    // the long text.
    const auto off = inkOn(buttonText(lookAndFeel, button, surface), surface);
    EXPECT_TRUE(near(off.strongest, juce::Colour(0xfff2f2f2), 2));
    button.setToggleState(true, juce::dontSendNotification);
    EXPECT_TRUE(near(inkOn(buttonText(lookAndFeel, button, surface), surface).strongest, juce::Colour(0xff000000), 2));
    // A colour the button sets itself is the one it resolves.
    button.setColour(juce::TextButton::textColourOnId, juce::Colour(0xff39ff88));
    EXPECT_TRUE(near(inkOn(buttonText(lookAndFeel, button, surface), surface).strongest, juce::Colour(0xff39ff88), 2));
    // Back to off first, so that the disabled check below starts from the light text colour and
    // not from the green just set for the on state.
    button.setToggleState(false, juce::dontSendNotification);
    button.setEnabled(false);
    const auto disabled = inkOn(buttonText(lookAndFeel, button, surface), surface);
    // Disabled text is drawn at 45% strength: 64 + 0.45 x 178 gives about 144 on this surface.
    EXPECT_TRUE(near(disabled.strongest, surface.interpolatedWith(juce::Colour(0xfff2f2f2), 0.45f), 3));
    button.setEnabled(true);

    // Centred, inside x 7 to w - 7 and y 1 to h - 1, one line even when too long.
    EXPECT_NEAR(off.inked.getCentreX(), 60, 2);
    EXPECT_NEAR(off.inked.getCentreY(), 13, 2);
    button.setButtonText("A TEXT MUCH TOO LONG FOR THIS BUTTON TO HOLD");
    button.setSize(80, 27);
    const auto squeezed = inkOn(buttonText(lookAndFeel, button, surface), surface);
    EXPECT_GE(squeezed.inked.getX(), 7);
    EXPECT_LE(squeezed.inked.getRight(), 80 - 7);
    EXPECT_GE(squeezed.inked.getY(), 1);
    // Measured against "MMMM" at the same button height: one pixel of slack allows for other
    // letters, while a second line would need far more.
    EXPECT_LE(squeezed.inked.getHeight(), off.inked.getHeight() + 1); // one line
    button.setLookAndFeel(nullptr);
}

TEST(LookAndFeelCallOuts, TheOutlineIsFilledAndStrokedWithNoShadow)
{
    LookAndFeel lookAndFeel;
    juce::Component content;
    // The content gets its size before the box is made, because the box works out its own bounds
    // from the content's.
    content.setSize(120, 60);
    // With no parent given, the box places itself straight on the desktop.
    juce::CallOutBox box(content, {300, 10, 20, 20}, nullptr);
    box.setLookAndFeel(&lookAndFeel);
    runMessageLoopUntilPostedMarkerRuns();

    // Starts as a valid image, so finding it null afterwards shows that the drawing call cleared
    // it. An image that began null would prove nothing.
    juce::Image shadow(juce::Image::ARGB, 4, 4, true);
    juce::Image image(juce::Image::ARGB, box.getWidth(), box.getHeight(), true);
    {
        juce::Graphics g(image);
        juce::Path outline;
        outline.addRoundedRectangle(juce::Rectangle<float>(10.0f, 10.0f, 100.0f, 50.0f), 4.0f);
        lookAndFeel.drawCallOutBoxBackground(box, g, outline, shadow);
    }
    EXPECT_TRUE(shadow.isNull());
    EXPECT_EQ(image.getPixelAt(60, 35).getARGB(), 0xff080808u);
    // The 1-pixel stroke is centred on the outline at y 10: half of it lies outside the fill.
    EXPECT_TRUE(near(image.getPixelAt(60, 9), juce::Colour(0x804c4c4c), 3));
    // The inner half of the stroke lies on the fill, so this pixel is the mean of the two: 8 and
    // 76 give 42. The row above has only the transparent image below it and so keeps half alpha.
    EXPECT_TRUE(near(image.getPixelAt(60, 10), juce::Colour(0xff080808).interpolatedWith(juce::Colour(0xff4c4c4c), 0.5f), 3));
    // Outside the outline nothing is drawn: no shadow below or beside it.
    for (const auto& outside : {juce::Point<int>{60, 63}, juce::Point<int>{113, 35}, juce::Point<int>{60, 6}})
        EXPECT_EQ(image.getPixelAt(outside.x, outside.y).getAlpha(), 0) << outside.toString();

    // The box as JUCE paints it uses the same drawing.
    const Pixels pixels(box);
    // The box decides where the content sits inside it, so the probe point is converted from the
    // content's coordinates and not written as a number.
    const auto centre = box.getLocalPoint(&content, content.getLocalBounds().getCentre());
    EXPECT_EQ(pixels.getImage().getPixelAt(1, 1).getAlpha(), 0);
    EXPECT_EQ(pixels.argbAt(centre.x, centre.y), 0xff080808u); // the content itself paints nothing
    box.setLookAndFeel(nullptr);
}
