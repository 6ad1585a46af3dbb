// How the look-and-feel lays out, places and draws a help card. JUCE 7's text layout measures its own way,
// so these tests check relations (the largest size that fits, the placement around the pointer), not
// heights in pixels.
#include <editor/lookandfeel/LookAndFeel.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

using namespace velkora;

namespace
{
const juce::String titled = "STEP\n\nRelease a left-click to switch a step on or off. Drag at least 3 pixels to "
                            "paint the same state across steps instead.\n\nGreen marks internal step overrides.";

struct GlyphRun
{
    float height;
    juce::Colour colour;
};

// Every run that carries glyphs, in order.
std::vector<GlyphRun> runsOf(const juce::TextLayout& layout)
{
    std::vector<GlyphRun> runs;
    for (int l = 0; l < layout.getNumLines(); ++l)
        for (const auto* run : layout.getLine(l).runs)
            if (!run->glyphs.isEmpty())
                runs.push_back({run->font.getHeight(), run->colour});
    return runs;
}

// The size step s of a layout: its body runs are s + 1 pixels high.
float stepOf(const juce::TextLayout& layout)
{
    return runsOf(layout).back().height - 1.0f;
}
} // namespace

TEST(HelpCardLayout, ATitleAndBodySplitAtTheFirstBlankLineAndOneParagraphIsAllBody)
{
    LookAndFeel lookAndFeel;
    const auto accent = juce::Colour(0xffc39cff), text = juce::Colour(0xfff2f2f2);

    // The title's runs (with the blank line after it) come first, in the accent at s + 3; then the body,
    // its own blank line included, at s + 1.
    const auto runs = runsOf(layoutTooltipCard(lookAndFeel, titled, 400.0f, 10000.0f));
    const auto firstBody =
        std::find_if(runs.begin(), runs.end(), [&](const GlyphRun& r) { return r.colour != accent; });
    ASSERT_NE(firstBody, runs.begin());
    ASSERT_NE(firstBody, runs.end());
    for (auto run = runs.begin(); run != firstBody; ++run)
        EXPECT_FLOAT_EQ(run->height, 17.0f);
    for (auto run = firstBody; run != runs.end(); ++run)
    {
        EXPECT_EQ(run->colour, text);
        EXPECT_FLOAT_EQ(run->height, 15.0f);
    }

    for (const auto& paragraph : {juce::String("One paragraph of help without a title."),
                                  juce::String("Ends with one line break\nand goes on.")})
        for (const auto& run : runsOf(layoutTooltipCard(lookAndFeel, paragraph, 400.0f, 10000.0f)))
        {
            EXPECT_EQ(run.colour, text);
            EXPECT_FLOAT_EQ(run.height, 15.0f);
        }

    // A text that begins with the blank line has an empty title, still followed by the blank line.
    const auto untitled = layoutTooltipCard(lookAndFeel, "\n\nBody only.", 400.0f, 10000.0f);
    const auto untitledRuns = runsOf(untitled);
    ASSERT_FALSE(untitledRuns.empty());
    EXPECT_EQ(untitledRuns.back().colour, text);
    EXPECT_FLOAT_EQ(untitledRuns.back().height, 15.0f);
    EXPECT_GT(untitled.getHeight(), layoutTooltipCard(lookAndFeel, "Body only.", 400.0f, 10000.0f).getHeight());
}

TEST(HelpCardLayout, TheSizeIsTheLargestThatFitsAndNeverBelowTheSmallest)
{
    LookAndFeel lookAndFeel;
    const float width = 260.0f;
    const auto largest = layoutTooltipCard(lookAndFeel, titled, width, 10000.0f);
    EXPECT_FLOAT_EQ(stepOf(largest), 14.0f);

    // Every limit from nothing to the largest layout's height: which size each one takes, and how tall.
    std::map<float, float> heightOfStep;
    std::vector<std::pair<float, float>> chosen; // limit, step
    for (float limit = 0.0f; limit <= largest.getHeight() + 2.0f; limit += 1.0f)
    {
        const auto layout = layoutTooltipCard(lookAndFeel, titled, width, limit);
        const auto step = stepOf(layout);
        EXPECT_GE(step, 10.0f) << limit;
        EXPECT_LE(step, 14.0f) << limit;
        EXPECT_EQ(std::fmod(step * 2.0f, 1.0f), 0.0f) << "half-pixel steps: " << step;
        if (step > 10.0f)
            EXPECT_LE(layout.getHeight(), limit) << "a size above the smallest only when it fits";
        heightOfStep[step] = layout.getHeight();
        chosen.emplace_back(limit, step);
    }
    EXPECT_GT(heightOfStep.size(), 3u) << "the limits span several sizes";
    EXPECT_EQ(heightOfStep.begin()->first, 10.0f) << "a limit too small for every size takes the smallest";

    // The largest: no bigger size seen anywhere fits the limit that chose a smaller one.
    for (const auto& [limit, step] : chosen)
        for (const auto& [bigger, height] : heightOfStep)
            if (bigger > step)
                EXPECT_GT(height, limit) << "limit " << limit << " took " << step << " though " << bigger << " fits";
}

TEST(HelpCardBounds, TheCardSitsBesideThePointerInsideTheReducedArea)
{
    LookAndFeel lookAndFeel;
    const auto tip = juce::String("TIP\n\nShort.");
    const juce::Rectangle<int> screen(0, 0, 1600, 900);
    const auto area = screen.reduced(8);

    struct Case
    {
        juce::Rectangle<int> parent;
        juce::Point<int> pointer;
        const char* name;
    };
    for (const auto& c : {Case{screen, {1200, 700}, "right, lower: left of and above the pointer"},
                          Case{screen, {200, 100}, "left, upper: right of and below the pointer"},
                          Case{screen, {1200, 100}, "right, upper"},
                          Case{screen, {200, 700}, "left, lower"},
                          Case{screen, {800, 450}, "the centre counts as left and upper"},
                          Case{screen.withX(1920), {1920 + 801, 451}, "a second screen: its own centre"}})
    {
        SCOPED_TRACE(c.name);
        const auto bounds = lookAndFeel.getTooltipBounds(tip, c.pointer, c.parent);
        EXPECT_EQ(bounds.getWidth(), 520);
        const bool right = c.pointer.x > c.parent.getCentreX(), lower = c.pointer.y > c.parent.getCentreY();
        if (right)
            EXPECT_EQ(bounds.getRight(), c.pointer.x - 12);
        else
            EXPECT_EQ(bounds.getX(), c.pointer.x + 24);
        if (lower)
            EXPECT_EQ(bounds.getBottom(), c.pointer.y - 6);
        else
            EXPECT_EQ(bounds.getY(), c.pointer.y + 6);
        EXPECT_TRUE(c.parent.reduced(8).contains(bounds));
    }

    // The height is the text's plus the padding, and the same text is the same height anywhere.
    const auto a = lookAndFeel.getTooltipBounds(tip, {200, 100}, screen);
    const auto layout = layoutTooltipCard(lookAndFeel, tip, 520.0f - 24.0f, area.getHeight() - 24.0f);
    EXPECT_EQ(a.getHeight(), static_cast<int>(std::ceil(layout.getHeight())) + 24);
    EXPECT_EQ(lookAndFeel.getTooltipBounds(tip, {1200, 700}, screen).getHeight(), a.getHeight());
}

TEST(HelpCardBounds, NarrowAndShortScreensAndPointersNearTheEdge)
{
    LookAndFeel lookAndFeel;
    const auto tip = juce::String("TIP\n\nShort.");

    // Narrower than 520 plus the margins: as wide as the reduced area.
    const juce::Rectangle<int> narrow(0, 0, 500, 800);
    const auto narrowCard = lookAndFeel.getTooltipBounds(tip, {100, 100}, narrow);
    EXPECT_EQ(narrowCard.getWidth(), 484);
    EXPECT_EQ(narrowCard.getX(), 8);
    EXPECT_EQ(lookAndFeel.getTooltipBounds(tip, {100, 100}, {0, 0, 536, 800}).getWidth(), 520);

    // A pointer near an edge pushes the card back inside.
    const juce::Rectangle<int> screen(0, 0, 700, 600);
    const auto pushed = lookAndFeel.getTooltipBounds(tip, {340, 100}, screen);
    EXPECT_EQ(pushed.getRight(), 692);
    EXPECT_EQ(pushed.getWidth(), 520);
    const juce::Rectangle<int> strip(0, 0, 700, 100);
    const auto low = lookAndFeel.getTooltipBounds(tip, {100, 55}, strip); // lower half, no room above
    EXPECT_EQ(low.getY(), 8);
    EXPECT_GE(low.getBottom(), 55 - 6);

    // A text too tall for the screen: the card is as tall as the area and the text at its smallest size.
    juce::String longText = "LONG\n\n";
    for (int i = 0; i < 80; ++i)
        longText << "A sentence of help that goes on. ";
    const juce::Rectangle<int> shortScreen(0, 0, 1600, 200);
    const auto tall = lookAndFeel.getTooltipBounds(longText, {100, 50}, shortScreen);
    EXPECT_EQ(tall.getHeight(), 184);
    EXPECT_TRUE(shortScreen.reduced(8).contains(tall));
    EXPECT_FLOAT_EQ(stepOf(layoutTooltipCard(lookAndFeel, longText, 496.0f, 160.0f)), 10.0f);
}

TEST(HelpCardDrawing, AWellWithAnOutlineAndTheTextInsideThePadding)
{
    LookAndFeel lookAndFeel;
    const int w = 300, h = 120;
    juce::Image image(juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g(image);
        lookAndFeel.drawTooltip(g, titled, w, h);
    }
    const auto well = juce::Colour(0xff080808);
    EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0) << "rounded corner";
    for (const auto& edge : {juce::Point<int>{0, h / 2}, juce::Point<int>{w - 1, h / 2}, juce::Point<int>{w / 2, 0},
                             juce::Point<int>{w / 2, h - 1}})
    {
        const auto pixel = image.getPixelAt(edge.x, edge.y);
        EXPECT_NEAR(pixel.getRed(), 0x4c, 1) << "outline at " << edge.toString();
        EXPECT_EQ(pixel.getAlpha(), 255) << "outline at " << edge.toString();
    }

    // Nothing but the well in the 12-pixel padding; the title in the accent above, the body below.
    bool titleSeen = false, bodySeen = false;
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x)
        {
            const auto pixel = image.getPixelAt(x, y);
            const bool inPadding = x < 12 || y < 12 || x >= w - 12 || y >= h - 12;
            const bool nearCorner = (x < 6 || x >= w - 6) && (y < 6 || y >= h - 6);
            if (nearCorner)
                continue;
            if (inPadding)
            {
                ASSERT_EQ(pixel, well) << x << ", " << y;
                continue;
            }
            titleSeen = titleSeen || (pixel == juce::Colour(0xffc39cff) && y < 40);
            bodySeen = bodySeen || (pixel == juce::Colour(0xfff2f2f2) && y > 30);
        }
    EXPECT_TRUE(titleSeen);
    EXPECT_TRUE(bodySeen);
}
