// The track header buttons: click codes through real input, the texts they build, when their setters
// repaint, and what they draw in each state.
#include "editor/buttons/ButtonTestSupport.h"
#include "editor/harness/Pixels.h"
#include "editor/harness/RepaintCounter.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <editor/buttons/trackheader/TrackIconButton.h>
#include <editor/buttons/trackheader/TrackMixButton.h>
#include <editor/buttons/trackheader/TrackMutationButton.h>
#include <editor/buttons/trackheader/TrackNumberButton.h>
#include <editor/buttons/trackheader/TrackPageButton.h>
#include <editor/buttons/trackheader/TrackPageFollowButton.h>
#include <editor/buttons/trackheader/TrackPatternFillButton.h>
#include <editor/buttons/trackheader/TrackPatternShiftButton.h>
#include <editor/buttons/trackheader/TrackPlaybackModeButton.h>
#include <editor/buttons/trackheader/TrackPluginButton.h>
#include <editor/lookandfeel/LookAndFeel.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
// Bits of JUCE's modifier flags. The tables here combine at most one mouse button with Shift, and
// a button of 0 stands for the key press.
constexpr int shift = juce::ModifierKeys::shiftModifier;
constexpr int left = juce::ModifierKeys::leftButtonModifier;
constexpr int right = juce::ModifierKeys::rightButtonModifier;
constexpr int middle = juce::ModifierKeys::middleButtonModifier;

// The glyph tables, as rectangles (x, y, w, h); dots are 2 x 2.
struct GlyphShape
{
    // Bars may cross or touch: the result is a set, so a shared pixel counts once.
    std::vector<juce::Rectangle<int>> bars;
    std::vector<juce::Point<int>> dots;
    std::vector<juce::Rectangle<int>> outlines; // 2 pixels wide, not filled

    // Gives the glyph's pixels in button coordinates by adding origin to each point, ready to
    // compare with what was drawn. An empty shape gives an empty set.
    std::set<std::pair<int, int>> pixels(juce::Point<int> origin) const
    {
        std::set<std::pair<int, int>> result;
        auto add = [&](juce::Rectangle<int> r)
        {
            // getBottom and getRight are one past the last pixel, so a 2 x 2 dot adds exactly four
            // points.
            for (int y = r.getY(); y < r.getBottom(); ++y)
                for (int x = r.getX(); x < r.getRight(); ++x)
                    result.insert({origin.x + x, origin.y + y});
        };
        for (const auto& bar : bars)
            add(bar);
        for (const auto& dot : dots)
            add({dot.x, dot.y, 2, 2});
        for (const auto& outline : outlines)
        {
            // Trims 2 pixels from each side, and what lies inside is left out. For {3, 3, 8, 8}
            // the inner part is {5, 5, 4, 4}, so the outline has 64 - 16 = 48 pixels.
            const auto inner = outline.reduced(2);
            for (int y = outline.getY(); y < outline.getBottom(); ++y)
                for (int x = outline.getX(); x < outline.getRight(); ++x)
                    if (!inner.contains(x, y))
                        result.insert({origin.x + x, origin.y + y});
        }
        return result;
    }
};
} // namespace

// Number, page and order buttons share one code table: 1 for a plain left click or the key, 2 for
// a plain right click and 0 for the others listed. Shift turns both the left and the right click
// into 0.
TEST(TrackHeaderButtons, NumberPageAndOrderButtonsReportTheirClickCodeForEachButtonAndKey)
{
    LookAndFeel lookAndFeel;
    struct Case
    {
        int button, keys, code;
    };
    const Case cases[] = {{left, 0, 1},     {right, 0, 2},  {right, shift, 0},
                          {left, shift, 0}, {middle, 0, 0}, {0, 0, 1}};
    for (const auto& c : cases)
    {
        // All three buttons write into this one vector, in the order they are clicked.
        std::vector<int> codes;
        TrackNumberButton number(3, lookAndFeel);
        number.setOnClickAction([&](TrackNumberClickAction a) { codes.push_back(static_cast<int>(a)); });
        clickOnce(number, c.button, c.keys);
        // The second argument is the page index, counted from 0.
        TrackPageButton page(3, 1, lookAndFeel);
        page.setOnClickAction([&](TrackPageClickAction a) { codes.push_back(static_cast<int>(a)); });
        clickOnce(page, c.button, c.keys);
        TrackPlaybackModeButton order(3);
        order.setOnClickAction([&](PlaybackModeClickAction a) { codes.push_back(static_cast<int>(a)); });
        clickOnce(order, c.button, c.keys);
        // With round brackets this is three copies of the code, not a vector of two values. It
        // also proves that each button called back exactly once, even where the code is 0.
        EXPECT_EQ(codes, std::vector<int>(3, c.code)) << "button " << c.button << ", keys " << c.keys;
    }

    // Without a callback a click does nothing.
    TrackNumberButton silent(1, lookAndFeel);
    clickOnce(silent, left, 0);
}

TEST(TrackHeaderButtons, OtherButtonsRunOnClickForAnyClickAndMixAndFollowNeverToggleThemselves)
{
    LookAndFeel lookAndFeel;
    TrackPluginButton plugin(1, lookAndFeel);
    TrackIconButton icon(0, "Open instrument editor");
    TrackMutationButton mutation(2, "Duplicate track");
    TrackPatternShiftButton shiftButton(true, 1);
    TrackPatternFillButton fill(1, lookAndFeel);
    TrackPageFollowButton follow(1);
    TrackMixButton solo("S", "Solo", LookAndFeel::soloColour());
    // The buttons keep their handlers after the loop, so the count they share outlives it.
    int clicks = 0;
    for (juce::Button* button :
         std::initializer_list<juce::Button*>{&plugin, &icon, &mutation, &shiftButton, &fill, &follow, &solo})
    {
        // Set back for each button, so that a failure is charged to the right one.
        clicks = 0;
        button->onClick = [&clicks] { ++clicks; };
        clickOnce(*button, left, 0);
        // The right button with Shift runs onClick too. These buttons do not sort their clicks
        // into codes as the three above do.
        clickOnce(*button, right, shift);
        clickOnce(*button, 0, 0);
        EXPECT_EQ(clicks, 3) << button->getName();
        // Three clicks is an odd number on purpose of the check: a button that toggled itself
        // would end up on, while after an even number it would be off again and pass unnoticed.
        EXPECT_FALSE(button->getToggleState()) << button->getName();
    }
    // Follow and mix can hold a toggle state, but it is set through setFollowing and setActive,
    // not by the click.
    EXPECT_TRUE(follow.isToggleable());
    EXPECT_TRUE(solo.isToggleable());
    EXPECT_FALSE(fill.isToggleable());

    // The same rule from the other side: one click on a button that is on must not turn it off.
    follow.setFollowing(true);
    solo.setActive(true);
    clickOnce(follow, left, 0);
    clickOnce(solo, left, 0);
    EXPECT_TRUE(follow.getToggleState());
    EXPECT_TRUE(solo.getToggleState());
}

TEST(TrackHeaderButtons, AClickNeverTakesTheKeyboardFocusButTabbingCan)
{
    LookAndFeel lookAndFeel;
    TrackPageButton page(1, 0, lookAndFeel);
    ComponentWindow window(page, 40, 40);
    // Showing the window may hand it the focus; take it away first.
    runMessageLoopUntil([&window] { return window.window().getPeer()->isFocused(); },
                        messageLoopEventTimeoutMs);
    // Runs what is already posted before the focus is taken away, so a focus event still in the
    // queue cannot bring it back before the click.
    runMessageLoopUntilPostedMarkerRuns();
    juce::Component::unfocusAllComponents();
    // The point (20, 20) is the middle of the 40 x 40 button.
    SyntheticInput(window.window()).click({20, 20});
    EXPECT_FALSE(page.hasKeyboardFocus(false));
    // Still willing to take the focus, so Tab can reach it; the click is what must not bring it.
    EXPECT_TRUE(page.getWantsKeyboardFocus());
}

TEST(TrackHeaderButtons, NumberButtonTextsFollowTheSelectionAndTheLatencyNotice)
{
    LookAndFeel lookAndFeel;
    TrackNumberButton number(7, lookAndFeel);
    // Track numbers below 10 are padded to two digits, in the name, the title and the texts built
    // from them.
    EXPECT_EQ(number.getName(), "Track 07");
    EXPECT_EQ(number.getTitle(), "Track 07");
    EXPECT_EQ(number.getDescription(),
              "Select Track 07 settings in the inspector; right-click for the track menu");
    EXPECT_EQ(number.getTooltip(), "Show Track 07 settings; right-click for track menu");

    // The first flag says that the track is selected, the second that the selection is the track
    // itself and not one of its steps. Each combination has its own description.
    number.setSelectionState(true, false);
    EXPECT_EQ(number.getDescription(), "Track 07 contains the selected step; right-click for the track menu");
    number.setSelectionState(true, true);
    EXPECT_EQ(number.getDescription(),
              "Track 07 settings are selected in the inspector; right-click for the track menu");

    // The notice replaces the whole tooltip instead of being added to it.
    number.setLatencyNotice(true);
    EXPECT_EQ(number.getTooltip(),
              "New instrument latency: delay alignment applies after the next transport Stop");
    number.setLatencyNotice(false);
    // Once the notice is gone, with the track's settings still selected, the tooltip is empty and
    // not the text from construction.
    EXPECT_EQ(number.getTooltip(), "");

    EXPECT_EQ(TrackNumberButton(0, lookAndFeel).getTitle(), "Track 00"); // no minimum here
}

TEST(TrackHeaderButtons, SourcePageOrderShiftFillAndFollowButtonsBuildTheirTexts)
{
    LookAndFeel lookAndFeel;

    TrackPluginButton plugin(0, lookAndFeel); // numbers below 1 become 1
    EXPECT_EQ(plugin.getName(), "Choose instrument");
    EXPECT_EQ(plugin.getButtonText(), "NO INSTRUMENT");
    // The name is shown in capitals, and the description and tooltip use that same form.
    plugin.setSourceText("kick 01.wav");
    EXPECT_EQ(plugin.getButtonText(), "KICK 01.WAV");
    EXPECT_EQ(plugin.getTitle(), "Choose instrument for Track 01");
    EXPECT_EQ(plugin.getDescription(),
              "Choose or replace the hosted instrument for Track 01; current: KICK 01.WAV");
    EXPECT_EQ(plugin.getTooltip(), "Choose or replace instrument - Track 01 (current: KICK 01.WAV)");
    // An empty name brings back the placeholder instead of an empty button.
    plugin.setSourceText({});
    EXPECT_EQ(plugin.getButtonText(), "NO INSTRUMENT");
    // The width is that of the text at font height 13, rounded up, because rounding down could cut
    // off the last letter.
    EXPECT_EQ(
        plugin.preferredWidth(),
        static_cast<int>(std::ceil(lookAndFeel.makeFont(13.0f, 0.0f).getStringWidthFloat("NO INSTRUMENT"))));

    // Index 7 is shown as page 8. A page has 32 steps, so its first is 7 * 32 + 1 = 225 and its
    // last 8 * 32 = 256.
    TrackPageButton page(12, 7, lookAndFeel);
    EXPECT_EQ(page.getName(), "Track page");
    EXPECT_EQ(page.getTitle(), "Track 12 page 8");
    EXPECT_EQ(page.getDescription(),
              "Show steps 225-256 of Track 12; while the transport plays, holds this page "
              "until it stops; right-click for the page menu");
    // Kept to show that the page state changes the description but leaves the tooltip alone.
    const auto tooltip = page.getTooltip();
    EXPECT_EQ(tooltip, "Page 8 (steps 225-256) - Track 12 (right-click: menu)");
    // The flags mean shown, playing and beyond the track length, and their phrases appear in that
    // order, between the step range and the hint about holding the page.
    page.setPageState(true, true, true);
    EXPECT_EQ(page.getDescription(),
              "Show steps 225-256 of Track 12; currently shown; contains the playing step; "
              "beyond TR LENGTH, so playback skips it; while the transport plays, holds "
              "this page until it stops; right-click for the page menu");
    EXPECT_EQ(page.getTooltip(), tooltip);
    // A single flag gives a single phrase, and the text goes straight on to the part about the
    // transport.
    page.setPageState(false, true, false);
    EXPECT_TRUE(
        page.getDescription().startsWith("Show steps 225-256 of Track 12; contains the playing step; while"));
    EXPECT_EQ(TrackPageButton(1, -1, lookAndFeel).getPageIndex(), 0);

    TrackPlaybackModeButton order(2);
    EXPECT_EQ(order.getTitle(), "Track 02 playback mode: Forward");
    // Random Fixed is the last in the cycle, so the click is announced as going back to Forward.
    order.setPlaybackMode(PlaybackMode::randomFixed);
    EXPECT_EQ(order.getTitle(), "Track 02 playback mode: Random Fixed");
    EXPECT_EQ(order.getDescription(),
              "Track 02 plays steps Random Fixed; press to select Forward; right-click to choose a mode");
    EXPECT_EQ(order.getTooltip(),
              "Playback mode: Random Fixed - Track 02 (next: Forward; right-click: menu)");
    // 7 is no mode. It is stored as forward, so the getter and the texts agree on one valid value.
    order.setPlaybackMode(static_cast<PlaybackMode>(7));
    EXPECT_EQ(order.getPlaybackMode(), PlaybackMode::forward);
    EXPECT_EQ(order.getTooltip(), "Playback mode: Forward - Track 02 (next: Backward; right-click: menu)");

    // True means right. The wrap is worded for the direction: going left step 01 moves to the end,
    // going right the last step moves to 01.
    TrackPatternShiftButton leftShift(false, 3), rightShift(true, 3);
    EXPECT_EQ(leftShift.getName(), "Shift pattern");
    EXPECT_EQ(leftShift.getTitle(), "Shift Track 03 pattern left");
    EXPECT_EQ(
        leftShift.getDescription(),
        "Shift Track 03 pattern left by one step; step 01 wraps to the last step of the pattern's pages");
    EXPECT_EQ(
        rightShift.getDescription(),
        "Shift Track 03 pattern right by one step; the last step of the pattern's pages wraps to step 01");
    EXPECT_EQ(rightShift.getTooltip(), "Shift pattern right 1 step - Track 03");

    // The fill text says what the click replaces and what it keeps: enabled steps are overwritten,
    // settings and locks stay.
    TrackPatternFillButton fill(3, lookAndFeel);
    EXPECT_EQ(fill.getTitle(), "Fill Track 03 pattern");
    EXPECT_EQ(fill.getDescription(), "Replace Track 03 enabled steps with a quick pattern; per-step settings "
                                     "and synth locks are preserved");
    EXPECT_EQ(fill.getTooltip(), "Fill pattern - Track 03");

    TrackPageFollowButton follow(3);
    EXPECT_EQ(follow.getTitle(), "Track 03 follow the playing page");
    EXPECT_EQ(follow.getTooltip(),
              "Follow the playing page; click a page to hold it until the transport stops");

    // These three get their wording from the caller and use it as the title unchanged; the icon
    // and mutation buttons take a kind as their first argument.
    TrackMixButton mute("M", "Mute track", LookAndFeel::muteColour());
    TrackIconButton icon(1, "Previous sample");
    TrackMutationButton remove(1, "Remove track");
    EXPECT_EQ(mute.getTitle(), "Mute track");
    EXPECT_EQ(icon.getTitle(), "Previous sample");
    EXPECT_EQ(remove.getTitle(), "Remove track");
}

TEST(TrackHeaderButtons, SettersRepaintOnlyWhenWhatTheyShowChanged)
{
    LookAndFeel lookAndFeel;
    struct Case
    {
        const char* name;
        std::unique_ptr<juce::Button> button;
        // "same" sets what a new button already holds, "changed" something else. Both receive the
        // base class and cast to the type of the button in their row.
        std::function<void(juce::Button&)> same, changed;
    };
    // Makes a unique_ptr to the base class own the new button, so the table can hold different
    // types.
    auto as = [](auto* typed) { return std::unique_ptr<juce::Button>(typed); };
    // Filled by push_back, since a row owns its button and cannot be copied out of an initialiser
    // list.
    std::vector<Case> cases;
    cases.push_back(
        {"number selection", as(new TrackNumberButton(1, lookAndFeel)),
         [](juce::Button& b) { static_cast<TrackNumberButton&>(b).setSelectionState(false, false); },
         [](juce::Button& b) { static_cast<TrackNumberButton&>(b).setSelectionState(true, false); }});
    cases.push_back({"number latency", as(new TrackNumberButton(1, lookAndFeel)),
                     [](juce::Button& b) { static_cast<TrackNumberButton&>(b).setLatencyNotice(false); },
                     [](juce::Button& b) { static_cast<TrackNumberButton&>(b).setLatencyNotice(true); }});
    // The changed call sets just the last flag, beyond the track length, so that flag alone must
    // be enough for a repaint.
    cases.push_back(
        {"page", as(new TrackPageButton(1, 0, lookAndFeel)),
         [](juce::Button& b) { static_cast<TrackPageButton&>(b).setPageState(false, false, false); },
         [](juce::Button& b) { static_cast<TrackPageButton&>(b).setPageState(false, false, true); }});
    cases.push_back({"follow", as(new TrackPageFollowButton(1)),
                     [](juce::Button& b) { static_cast<TrackPageFollowButton&>(b).setFollowing(false); },
                     [](juce::Button& b) { static_cast<TrackPageFollowButton&>(b).setFollowing(true); }});
    cases.push_back({"mix", as(new TrackMixButton("S", "Solo", LookAndFeel::soloColour())),
                     [](juce::Button& b) { static_cast<TrackMixButton&>(b).setActive(false); },
                     [](juce::Button& b) { static_cast<TrackMixButton&>(b).setActive(true); }});
    cases.push_back({"order", as(new TrackPlaybackModeButton(1)),
                     [](juce::Button& b)
                     { static_cast<TrackPlaybackModeButton&>(b).setPlaybackMode(PlaybackMode::forward); },
                     [](juce::Button& b)
                     { static_cast<TrackPlaybackModeButton&>(b).setPlaybackMode(PlaybackMode::random); }});
    for (auto& c : cases)
    {
        // Starts counting after construction and ends before the button is destroyed.
        RepaintCounter repaints(*c.button);
        c.same(*c.button);
        EXPECT_EQ(repaints.count(), 0) << c.name;
        c.changed(*c.button);
        // One change may lead to several repaint requests, so the check is for at least one.
        EXPECT_GE(repaints.count(), 1) << c.name;
        repaints.reset();
        // The value is now the stored one, so setting it again must leave the count at 0.
        c.changed(*c.button);
        EXPECT_EQ(repaints.count(), 0) << c.name << ", set twice";
    }

    // An out-of-range order that reads as the stored one is no change either.
    TrackPlaybackModeButton order(1);
    RepaintCounter orderRepaints(order);
    // 200 is read as forward, which a new button already holds. The comparison has to come after
    // that correction, or this call would repaint.
    order.setPlaybackMode(static_cast<PlaybackMode>(200));
    EXPECT_EQ(orderRepaints.count(), 0);

    // The source text repaints on every call, even with the same text.
    TrackPluginButton plugin(1, lookAndFeel);
    RepaintCounter pluginRepaints(plugin);
    plugin.setSourceText("kick");
    plugin.setSourceText("kick");
    EXPECT_GE(pluginRepaints.count(), 2);
}

TEST(TrackHeaderButtons, BoxesTakeTheSurfaceOfTheirStateAndKeepItWhenDisabled)
{
    LookAndFeel lookAndFeel;
    TrackMutationButton plain(0, "Insert");
    TrackPageButton page(1, 0, lookAndFeel);
    TrackMixButton solo("S", "Solo", LookAndFeel::soloColour());
    TrackMixButton mute("M", "Mute", LookAndFeel::muteColour());
    TrackPageFollowButton follow(1);
    // Page, solo, mute and follow are switched on, so their boxes show the lit colours; plain
    // stays unlit for comparison.
    page.setPageState(true, false, false);
    solo.setActive(true);
    mute.setActive(true);
    follow.setFollowing(true);

    struct Case
    {
        juce::Button* button;
        juce::uint32 normal, highlighted, pressed;
    };
    // Lit page and follow buttons share one set of light surfaces, while solo and mute each have
    // their own colour. In the light and the plain rows the steps differ in direction: a lit page
    // gets darker when hovered, a plain box lighter.
    for (const auto& c :
         {Case{&plain, 0xff1c1c1c, 0xff2a2a2a, 0xff383838}, Case{&page, 0xfff2f2f2, 0xffe0e0e0, 0xffc9c9c9},
          Case{&follow, 0xfff2f2f2, 0xffe0e0e0, 0xffc9c9c9}, Case{&solo, 0xffffd60a, 0xffffd920, 0xffdfbb08},
          Case{&mute, 0xffff2d55, 0xffff4064, 0xffdf274a}})
    {
        auto& button = *c.button;
        // The 18-pixel box starts at (24 - 18) / 2 = 3, so its outline is at x 3 and the fill
        // begins at x 4.
        button.setSize(24, 24);
        // The box's left edge, half-way down: inside the fill, clear of text and glyphs.
        auto surface = [&button]
        {
            button.setEnabled(button.isEnabled());
            return Pixels(button).argbAt(4, 12);
        };
        button.setState(juce::Button::buttonNormal);
        EXPECT_EQ(surface(), c.normal) << button.getName();
        button.setState(juce::Button::buttonOver);
        EXPECT_EQ(surface(), c.highlighted) << button.getName();
        button.setState(juce::Button::buttonDown);
        EXPECT_EQ(surface(), c.pressed) << button.getName();
        // The button is still pressed here, and the expected surface is the normal one: being
        // disabled outranks the pressed state.
        button.setEnabled(false);
        EXPECT_EQ(surface(), c.normal) << button.getName() << " disabled";
        // Enabled again, so the button leaves the loop as it came in.
        button.setEnabled(true);
    }

    TrackPatternFillButton fill(1, lookAndFeel);
    // The box of the fill button is 40 wide, not 18, so x 2 to 41 belongs to it: x 40 is still
    // fill and x 1 is empty.
    fill.setSize(44, 24);
    const Pixels fillPixels(fill);
    EXPECT_EQ(fillPixels.argbAt(3, 12), 0xff1c1c1cu); // the 40-pixel box starts at x 2
    EXPECT_EQ(fillPixels.argbAt(40, 12), 0xff1c1c1cu);
    EXPECT_EQ(fillPixels.argbAt(1, 12) >> 24, 0u);
}

TEST(TrackHeaderButtons, EveryGlyphFillsExactlyItsRectanglesFromTheBoxOrGlyphCorner)
{
    struct Case
    {
        const char* name;
        // Makes a new button on each call, since each case is drawn at two sizes.
        std::function<std::unique_ptr<juce::Button>()> make;
        // Selects the corner that the shape is measured from: that of the 18-pixel box, or that of
        // a 16-pixel glyph area for the buttons without a box.
        bool fromBox;
        GlyphShape shape;
    };
    // The inner function captures kind by value, because it is called long after the outer one has
    // returned.
    auto icon = [](int kind)
    { return [kind] { return std::unique_ptr<juce::Button>(new TrackIconButton(kind, "Icon")); }; };
    auto mutation = [](int kind)
    { return [kind] { return std::unique_ptr<juce::Button>(new TrackMutationButton(kind, "Mutation")); }; };
    auto shiftArrow = [](bool toRight)
    { return [toRight] { return std::unique_ptr<juce::Button>(new TrackPatternShiftButton(toRight, 1)); }; };
    auto order = [](int mode)
    {
        return [mode]
        {
            auto button = std::make_unique<TrackPlaybackModeButton>(1);
            // The cast lets a row ask for a mode that does not exist, such as 7.
            button->setPlaybackMode(static_cast<PlaybackMode>(mode));
            // The move turns the pointer to the derived button into one to juce::Button; ownership
            // goes along with it.
            return std::unique_ptr<juce::Button>(std::move(button));
        };
    };
    // Arrows come in mirrored pairs: in the box x becomes 16 - x, so the dot at 5 moves to 11; in
    // the glyph area it becomes 14 - x, so 9 moves to 5. Unknown icon and mutation kinds draw no
    // ink, hence their empty shapes, but an unknown order draws the forward arrow.
    const std::vector<Case> cases{
        {"open editor",
         icon(0),
         true,
         {{{3, 5, 2, 10}, {3, 13, 10, 2}, {4, 5, 6, 2}, {11, 3, 4, 2}, {13, 3, 2, 4}, {9, 5, 4, 2}},
          {{11, 7}, {9, 9}},
          {}}},
        {"previous sample", icon(1), true, {{}, {{5, 8}, {7, 6}, {7, 10}, {9, 4}, {9, 12}}, {}}},
        {"next sample", icon(2), true, {{}, {{11, 8}, {9, 6}, {9, 10}, {7, 4}, {7, 12}}, {}}},
        {"unknown icon", icon(3), true, {}},
        {"insert", mutation(0), true, {{{4, 8, 10, 2}, {8, 4, 2, 10}}, {}, {}}},
        {"remove", mutation(1), true, {{{4, 8, 10, 2}}, {}, {}}},
        {"duplicate", mutation(2), true, {{}, {}, {{3, 3, 8, 8}, {8, 8, 8, 8}}}},
        {"unknown mutation", mutation(-1), true, {}},
        {"shift left", shiftArrow(false), false, {{}, {{9, 3}, {7, 5}, {5, 7}, {7, 9}, {9, 11}}, {}}},
        {"shift right", shiftArrow(true), false, {{}, {{5, 3}, {7, 5}, {9, 7}, {7, 9}, {5, 11}}, {}}},
        {"forward", order(0), false, {{{2, 7, 9, 2}}, {{8, 3}, {10, 5}, {12, 7}, {10, 9}, {8, 11}}, {}}},
        {"reverse", order(1), false, {{{5, 7, 9, 2}}, {{6, 3}, {4, 5}, {2, 7}, {4, 9}, {6, 11}}, {}}},
        {"random",
         order(2),
         false,
         {{{1, 3, 4, 2}, {1, 11, 4, 2}},
          {{5, 3},  {5, 11}, {6, 4},  {6, 10}, {7, 5},  {7, 9},   {8, 6},
           {8, 8},  {9, 7},  {10, 8}, {10, 6}, {11, 9}, {11, 5},  {12, 10},
           {12, 4}, {12, 1}, {14, 3}, {12, 5}, {12, 9}, {14, 11}, {12, 13}},
          {}}},
        {"random fixed",
         order(3),
         false,
         {{{2, 2, 12, 2}, {2, 12, 12, 2}, {2, 4, 2, 8}, {12, 4, 2, 8}},
          {{5, 5}, {9, 4}, {6, 9}, {10, 9}},
          {}}},
        {"mode 7 reads forward",
         order(7),
         false,
         {{{2, 7, 9, 2}}, {{8, 3}, {10, 5}, {12, 7}, {10, 9}, {8, 11}}, {}}},
    };
    // Two sizes: the row's 24 x 24 and an odd size where the box and glyph corners differ by more than 1.
    for (const auto& size : {juce::Point<int>(24, 24), juce::Point<int>(27, 31)})
        for (const auto& c : cases)
        {
            auto button = c.make();
            button->setSize(size.x, size.y);
            // At 24 x 24 the corners are (3, 3) for the box and (4, 4) for the glyph; at 27 x 31
            // they are (4, 6) and (5, 7), with the half pixel dropped.
            const auto origin = c.fromBox ? juce::Point<int>((size.x - 18) / 2, (size.y - 18) / 2)
                                          : juce::Point<int>((size.x - 16) / 2, (size.y - 16) / 2);
            // The sets must be equal over the whole button, so stray ink outside the glyph fails
            // too.
            EXPECT_EQ(inkPixels(Pixels(*button), size.x, size.y), c.shape.pixels(origin))
                << c.name << " at " << size.x << " x " << size.y;
        }
}

TEST(TrackHeaderButtons, InkIsLightOnPlainBlackOnLitAndFadedWhenDisabled)
{
    TrackMutationButton insert(0, "Insert");
    insert.setSize(24, 24);
    // The box corner is at 3, and (5, 8) lies on the horizontal bar alone, away from the crossing.
    EXPECT_EQ(Pixels(insert).argbAt(3 + 5, 3 + 8), 0xfff2f2f2u);
    insert.setEnabled(false);
    // Alpha 82 of 0xf2 over the surface's 0x1c, the same on a bar and where the two bars cross.
    const Pixels faded(insert);
    // In numbers: 28 + 214 * 82 / 255 = 96, with 2 either way for rounding in the blend.
    EXPECT_NEAR(faded.at(3 + 5, 3 + 8).getRed(), 0x1c + (0xf2 - 0x1c) * 82 / 255, 2);
    // If the bars were painted one after the other, the crossing would get two faded coats and
    // come out near 142 instead of 96.
    EXPECT_EQ(faded.argbAt(3 + 8, 3 + 8), faded.argbAt(3 + 5, 3 + 8));

    LookAndFeel lookAndFeel;
    TrackMixButton solo("S", "Solo", LookAndFeel::soloColour());
    solo.setLookAndFeel(&lookAndFeel);
    solo.setSize(24, 24);
    solo.setActive(true);
    const Pixels lit(solo);
    int darkest = 255;
    // Covers 4 to 19 in both directions, which stays inside the box, whose outline is at 3 and 20.
    for (int y = 4; y < 20; ++y)
        for (int x = 4; x < 20; ++x)
            darkest = std::min(darkest, lit.brightnessAt(x, y));
    EXPECT_EQ(darkest, 0); // black text on yellow
    solo.setLookAndFeel(nullptr);
}

TEST(TrackHeaderButtons, PagesShowTheirNumberTheirPlayingRingAndDimWhenBeyondTheLength)
{
    LookAndFeel lookAndFeel;
    TrackPageButton page(1, 2, lookAndFeel);
    page.setSize(24, 24);

    // Draws the page anew on each call, so it follows the state set just before. The area lies
    // inside the box and so leaves out the playing ring, which would otherwise win as the
    // brightest.
    auto brightestInBox = [&page]
    {
        const Pixels pixels(page);
        int brightest = 0;
        for (int y = 4; y < 20; ++y)
            for (int x = 5; x < 20; ++x)
                brightest = std::max(brightest, pixels.brightnessAt(x, y));
        return brightest;
    };
    // The page is not the one shown, so its number is light ink on the dark surface.
    EXPECT_EQ(brightestInBox(), 0xf2);
    page.setPageState(false, false, true);
    // The number turns grey at alpha 140: 28 + 132 * 140 / 255 = 100. The tolerance of 3 covers
    // the blended edges of the text.
    EXPECT_NEAR(brightestInBox(), 0x1c + (0xa0 - 0x1c) * 140 / 255, 3);

    page.setPageState(false, true, false);
    const Pixels playing(page);
    // The ring's left side runs through x 1 to 2, just outside the box.
    EXPECT_EQ(playing.argbAt(1, 12), 0xffffd60au);
    // The ring is symmetrical: 22 is as far from the right edge as 1 is from the left.
    EXPECT_EQ(playing.argbAt(22, 12), 0xffffd60au);
    page.setPageState(false, false, false);
    // With the state cleared the strip around the box is fully transparent again, so the ring
    // leaves nothing behind.
    EXPECT_EQ(Pixels(page).argbAt(1, 12) >> 24, 0u);
}

TEST(TrackHeaderButtons, TheNumberIsGreenAtTrackLevelAndCarriesTheLatencyDotWhileNoticed)
{
    LookAndFeel lookAndFeel;
    TrackNumberButton number(5, lookAndFeel);
    number.setSize(40, 58);

    // The brightest pixel of the number.
    auto inkColour = [&number] { return brightestIn(Pixels(number), number.getLocalBounds()).getARGB(); };
    EXPECT_EQ(inkColour(), 0xfff2f2f2u);
    // Both flags are needed for green: the track is selected and its settings, not a step, are
    // what is selected.
    number.setSelectionState(true, true);
    EXPECT_EQ(inkColour(), 0xff39ff88u);
    // Hovering makes the green lighter and pressing makes it darker.
    number.setState(juce::Button::buttonOver);
    EXPECT_EQ(inkColour(), 0xff75ffaau);
    number.setState(juce::Button::buttonDown);
    EXPECT_EQ(inkColour(), 0xff16c962u);
    // Disabled while still pressed: the number goes back to the normal green, and it does not fade
    // as the glyphs do.
    number.setEnabled(false);
    EXPECT_EQ(inkColour(), 0xff39ff88u); // unchanged when disabled
    number.setEnabled(true);
    number.setState(juce::Button::buttonNormal);

    // The dot is 4 x 4 at (18, 53): its centre pixels are solid.
    EXPECT_NE(Pixels(number).argbAt(19, 54), 0xffffd60au);
    // The dot covers x 18 to 21 and y 53 to 56, centred across the 40-pixel width. The two points
    // read below are in its middle, where a round edge cannot blend them.
    number.setLatencyNotice(true);
    EXPECT_EQ(Pixels(number).argbAt(19, 54), 0xffffd60au);
    EXPECT_EQ(Pixels(number).argbAt(20, 55), 0xffffd60au);
    number.setLatencyNotice(false);
    EXPECT_NE(Pixels(number).argbAt(19, 54), 0xffffd60au);
}

TEST(TrackHeaderButtons, TheFocusedBoxCarriesATwoPixelLightRing)
{
    TrackPatternShiftButton arrow(false, 1);
    ComponentWindow window(arrow, 24, 24);
    runMessageLoopUntil([&window] { return window.window().getPeer()->isFocused(); },
                        messageLoopEventTimeoutMs);
    runMessageLoopUntilPostedMarkerRuns();
    // The window may have passed the focus to the button when it was shown. It is taken away, so
    // that the ring has to come from the grab below.
    juce::Component::unfocusAllComponents();
    // The fill just inside the outline, read while the button has no focus.
    EXPECT_EQ(Pixels(arrow).argbAt(4, 12), 0xff1c1c1cu);
    arrow.grabKeyboardFocus();
    // Without the focus there is no ring to look for, so the test stops here instead of reporting
    // a wrong colour.
    ASSERT_TRUE(arrow.hasKeyboardFocus(false));
    // The 2-pixel stroke is centred on the box's edge at x 3.5: it covers pixel 3 whole.
    EXPECT_EQ(Pixels(arrow).argbAt(3, 12), 0xfff2f2f2u);
}
