// The editor's frame: how the processor makes it, the size it opens at and the limits the host resizes it
// within, and what it paints itself.
#include "editor/harness/Pixels.h"
#include "editor/harness/TestWindows.h"

#include <gtest/gtest.h>

#include <limits>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
// Both colours are opaque greys in ARGB order: the background is compared exactly, while the
// outline only sets an upper bound on brightness.
constexpr juce::uint32 background = 0xff0b0b0b;
constexpr juce::uint32 outline = 0xff4c4c4c;
} // namespace

TEST(PluginEditorFrame, HeightFollowsTheTrackCountUpToTheLargestHeight)
{
    struct Case
    {
        int tracks;
        int height;
    };
    // Each track after the first adds 126 pixels: 388 + 3 * 126 = 766 for four and 388 + 4 * 126 =
    // 892 for five. Six would need 1018, so the limit of 900 holds from there on, and counts below
    // one get the height of one track. The two int extremes catch arithmetic that overflows before
    // the limit applies.
    for (const auto& c : {Case{1, 388}, Case{4, 766}, Case{5, 892}, Case{6, 900}, Case{10, 900},
                          Case{std::numeric_limits<int>::max(), 900}, Case{0, 388}, Case{-1, 388},
                          Case{std::numeric_limits<int>::min(), 388}})
        EXPECT_EQ(PluginEditor::preferredHeightForTracks(c.tracks), c.height) << c.tracks << " tracks";
}

TEST(PluginEditorFrame, TheProcessorMakesAnEditorThatOpensSizedForItsTracks)
{
    struct Case
    {
        int tracks;
        int height;
    };
    for (const auto& c : {Case{1, 388}, Case{4, 766}, Case{10, 900}})
    {
        EditorWindow window(ProjectSpec::withInstrumentTracks(c.tracks));
        EXPECT_TRUE(window.processor().hasEditor());
        EXPECT_EQ(window.processor().getActiveEditor(), &window.editor());
        EXPECT_EQ(window.editor().getWidth(), 1600) << c.tracks << " tracks";
        EXPECT_EQ(window.editor().getHeight(), c.height) << c.tracks << " tracks";
        EXPECT_TRUE(window.editor().isOpaque());
    }
}

TEST(PluginEditorFrame, TheHostResizesWithinTheLimitsAndNoCornerResizerShows)
{
    EditorWindow window;
    auto& editor = window.editor();
    EXPECT_TRUE(editor.isResizable());
    for (auto* child : editor.getChildren()) // no corner resizer of its own
        EXPECT_EQ(dynamic_cast<juce::ResizableCornerComponent*>(child), nullptr);

    struct Case
    {
        int width, height, expectedWidth, expectedHeight;
    };
    // Width and height are limited separately: 1000 x 300 is raised to 1280 x 388, 2400 x 1200 is
    // cut to 1920 x 900, and 1700 x 500 stays as asked. One window serves all cases, so each
    // resize starts from the size the case before left.
    for (const auto& c : {Case{1280, 388, 1280, 388}, Case{1920, 900, 1920, 900}, Case{1000, 300, 1280, 388},
                          Case{2400, 1200, 1920, 900}, Case{1700, 500, 1700, 500}})
    {
        window.hostResize(c.width, c.height);
        EXPECT_EQ(editor.getWidth(), c.expectedWidth) << c.width << " x " << c.height;
        EXPECT_EQ(editor.getHeight(), c.expectedHeight) << c.width << " x " << c.height;
    }
}

TEST(PluginEditorFrame, PaintsTheBackgroundAndAFrameInsideTheEdge)
{
    EditorWindow window;
    for (const auto& size : {juce::Point<int>{1600, 388}, juce::Point<int>{1920, 900}})
    {
        window.hostResize(size.x, size.y);
        const Pixels pixels(window.editor());
        const int w = size.x, h = size.y;
        SCOPED_TRACE(juce::String(w) + " x " + juce::String(h));

        EXPECT_EQ(pixels.argbAt(2, 2), background);
        EXPECT_EQ(pixels.argbAt(w / 2, 13), background); // between the frame and the header
        // The last pixel is at w - 1, so w - 3 mirrors the 2 used at the near corner.
        EXPECT_EQ(pixels.argbAt(w - 3, h - 3), background);

        // The frame's left and right edges run down the middle of the height, its top along the width.
        for (const auto& edge :
             {juce::Point<int>{8, h / 2}, juce::Point<int>{w - 8, h / 2}, juce::Point<int>{w / 2, 8}})
        {
            // A range rather than an exact colour lets an edge blended with the background pass:
            // brighter than the corner, but at most 0x4c, or 76. Red stands for the whole outline
            // colour because its three channels are equal.
            EXPECT_GT(pixels.brightnessAt(edge.x, edge.y), pixels.brightnessAt(2, 2)) << edge.toString();
            EXPECT_LE(pixels.brightnessAt(edge.x, edge.y), juce::Colour(outline).getRed()) << edge.toString();
        }
    }
}

TEST(PluginEditorFrame, ASizeBelowTheFrameInsetPaintsOnlyTheBackground)
{
    EditorWindow window;
    window.editor().setSize(12, 12); // a plain setSize skips the limits
    const Pixels pixels(window.editor());
    // With edges 8 in from either side, as sampled above, a width of 12 leaves 12 - 16 = -4 for
    // the frame.
    EXPECT_EQ(pixels.argbAt(1, 1), background);
    EXPECT_EQ(pixels.argbAt(10, 1), background);
}
