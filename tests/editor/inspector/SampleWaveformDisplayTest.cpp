// The inspector's waveform view: its range rules, what its setters keep and report, real mouse input through
// the window, and what it paints.
#include "editor/harness/Pixels.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <editor/inspector/SampleWaveformDisplay.h>

#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>
#include <support/SampleWaveformFixtures.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
using ViewRange = SampleWaveformDisplay::ViewRange;

constexpr int longSample = 48000 * 60;

TrackEngine::SampleDisplayState stateOf(std::shared_ptr<const SampleWaveform> waveform, double play = -1.0)
{
    return {std::move(waveform), "Sample", play};
}

// A display that counts its paints and the ranges it reports.
class CountingDisplay : public SampleWaveformDisplay
{
public:
    CountingDisplay()
    {
        onViewRangeChanged = [this](ViewRange range) { reported.push_back(range); };
    }

    void paint(juce::Graphics& g) override
    {
        ++paints;
        SampleWaveformDisplay::paint(g);
    }

    int paints = 0;
    std::vector<ViewRange> reported;
};

// The display alone in a window, 300 x 74 as in the inspector, holding a long stereo sample.
struct Shown
{
    Shown(int width = 300, int height = 74)
    {
        display.setWaveform(stateOf(fixtures::syntheticWaveform("long", 2, longSample)));
        window = std::make_unique<ComponentWindow>(display, width, height);
        settle();
    }

    // Lets pending paints happen, until a round paints nothing, and starts the paint count afresh.
    void settle()
    {
        runMessageLoopUntil(
            [this]
            {
                display.paints = 0;
                letRepaintsHappen();
                return display.paints == 0;
            },
            messageLoopEventTimeoutMs);
        display.paints = 0;
    }

    // The paints since the count started, once a repaint asked for had its chance.
    int paintsAfterSettling()
    {
        letRepaintsHappen();
        return display.paints;
    }

    // Whether the display paints again (waited for).
    bool paintsAgain()
    {
        return runMessageLoopUntil([this] { return display.paints > 0; }, messageLoopEventTimeoutMs);
    }

    juce::Point<int> at(int x, int y) const { return {x, y}; }

    CountingDisplay display;
    std::unique_ptr<ComponentWindow> window;
};

void expectRange(ViewRange actual, ViewRange expected, double tolerance = 1e-9)
{
    EXPECT_NEAR(actual.start, expected.start, tolerance);
    EXPECT_NEAR(actual.end, expected.end, tolerance);
}
} // namespace

TEST(SampleWaveformDisplay, ClampsRangesToTheSample)
{
    SampleWaveformDisplay display;
    EXPECT_EQ(display.getComponentID(), "inspector-sample-waveform");
    EXPECT_DOUBLE_EQ(display.minimumViewSpan(), 1.0 / 64.0); // no waveform
    display.setWaveform(stateOf(fixtures::syntheticWaveform("long", 2, longSample)));
    EXPECT_DOUBLE_EQ(display.minimumViewSpan(), 1.0 / 64.0);

    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    struct Case
    {
        ViewRange in, out;
    };
    const Case cases[] = {{{0.9, 1.2}, {0.7, 1.0}},
                          {{-0.5, 0.2}, {0.0, 0.7}},
                          {{0.2, 0.201}, {0.2, 0.2 + 1.0 / 64.0}},
                          {{0.995, 0.996}, {1.0 - 1.0 / 64.0, 1.0}},
                          {{0.3, 0.1}, {0.3, 0.3 + 1.0 / 64.0}},
                          {{-2.0, 3.0}, {0.0, 1.0}},
                          {{0.25, 0.5}, {0.25, 0.5}},
                          {{nan, 0.5}, {0.0, 1.0}},
                          {{0.1, inf}, {0.0, 1.0}},
                          {{-inf, 0.2}, {0.0, 1.0}}};
    for (const auto& c : cases)
        expectRange(display.clampViewRange(c.in), c.out);

    // A sample of 10 frames shows one frame at the least; one of 1000 stops at 1/64.
    display.setWaveform(stateOf(fixtures::syntheticWaveform("short", 1, 10)));
    EXPECT_DOUBLE_EQ(display.minimumViewSpan(), 0.1);
    expectRange(display.clampViewRange({0.5, 0.51}), {0.5, 0.6});
    display.setWaveform(stateOf(fixtures::syntheticWaveform("one", 1, 1)));
    EXPECT_DOUBLE_EQ(display.minimumViewSpan(), 1.0);
}

TEST(SampleWaveformDisplay, MapsPositionsAndPixels)
{
    SampleWaveformDisplay display;
    display.setSize(300, 74);
    display.setWaveform(stateOf(fixtures::syntheticWaveform("long", 2, longSample)));
    ViewRange range{0.25, 0.75};
    display.setViewRange(range);
    const juce::Rectangle<float> area(10.0f, 0.0f, 200.0f, 50.0f);
    EXPECT_FLOAT_EQ(display.positionToX(0.5, area), 110.0f);
    EXPECT_FLOAT_EQ(display.positionToX(1.0, area), 310.0f); // not clamped
    EXPECT_FLOAT_EQ(display.positionToX(std::nan(""), area), 10.0f);
    EXPECT_DOUBLE_EQ(display.xToPosition(150.0f), 0.5);
    EXPECT_DOUBLE_EQ(display.xToPosition(-40.0f), 0.25); // clamped into the view
    EXPECT_DOUBLE_EQ(display.xToPosition(900.0f), 0.75);
    EXPECT_DOUBLE_EQ(display.xToPosition(std::numeric_limits<float>::quiet_NaN()), 0.25);
    display.setSize(0, 74);
    EXPECT_DOUBLE_EQ(display.xToPosition(150.0f), 0.25);
}

TEST(SampleWaveformDisplay, ReportsOnlyRealChangesOfTheView)
{
    Shown shown;
    auto& display = shown.display;

    ViewRange wanted{0.9, 1.2};
    display.setViewRange(wanted);
    expectRange(wanted, {0.7, 1.0}); // the clamped range comes back in the argument
    ViewRange again{0.7, 1.0 + 1e-12};
    display.setViewRange(again);
    ASSERT_EQ(display.reported.size(), 1u);
    expectRange(display.reported[0], {0.7, 1.0});
    EXPECT_TRUE(shown.paintsAgain());

    // The quiet form stores without reporting.
    ViewRange restored{0.1, 0.3};
    display.setViewRangeQuietly(restored);
    display.setViewRangeQuietly(restored);
    EXPECT_EQ(display.reported.size(), 1u);
    expectRange(display.getViewRange(), {0.1, 0.3});

    // Setters that change nothing paint nothing.
    display.setRegion(0, 10.0, 50.0, false);
    shown.settle();
    const auto waveform = display.getWaveform();
    display.setWaveform(stateOf(waveform, -1.0 + 1e-12));
    display.setViewRangeQuietly(restored);
    display.setRegion(0, 10.0, 50.0, false);
    display.setRegion(12, 10.0, 50.0, false); // the transposition never moves the frames
    display.setRegionVisible(true);
    display.setFadeOverlay(-5.0, std::nan(""), false, juce::Colour(0x00000000)); // clamps to 0, 0: as it was
    EXPECT_EQ(shown.paintsAfterSettling(), 0);

    // Each real change paints.
    for (const auto& change :
         std::vector<std::function<void()>>{
             [&] { display.setFadeOverlay(150.0, 20.0, true, juce::Colours::orange); },
             [&] { display.setRegion(0, 10.0, 50.0, true); }, [&] { display.setRegionVisible(false); },
             [&] { display.setWaveform(stateOf(waveform, 0.2)); }}) // a play line inside the view
    {
        shown.settle();
        change();
        EXPECT_TRUE(shown.paintsAgain());
    }
    shown.settle();
    display.setFadeOverlay(100.0, 20.0, true, juce::Colours::orange); // 150 was taken as 100
    EXPECT_EQ(shown.paintsAfterSettling(), 0);
    EXPECT_EQ(display.reported.size(), 1u);
}

TEST(SampleWaveformDisplay, AnotherSampleResetsTheViewAndTheSameSampleKeepsIt)
{
    Shown shown;
    auto& display = shown.display;
    ViewRange zoomed{0.4, 0.5};
    display.setViewRange(zoomed);
    display.reported.clear();

    // A new summary of the same sample, and a moved play position, keep the view.
    display.setWaveform(stateOf(fixtures::syntheticWaveform("long", 2, longSample), 0.45));
    expectRange(display.getViewRange(), {0.4, 0.5});
    EXPECT_DOUBLE_EQ(display.getPlayPosition(), 0.45);

    // Another sample: the whole of it, the drag ended, nothing reported.
    shown.window->window().toFront(true);
    SyntheticInput input(shown.window->window());
    input.press({150, 30});
    input.moveTo({200, 30});
    EXPECT_TRUE(display.isDragging());
    display.setWaveform(stateOf(fixtures::syntheticWaveform("other", 1, longSample)));
    EXPECT_FALSE(display.isDragging());
    expectRange(display.getViewRange(), {0.0, 1.0});
    input.moveTo({260, 30});
    input.release({260, 30});
    expectRange(display.getViewRange(), {0.0, 1.0});
    display.reported.clear();

    // No waveform counts as an empty id; clearing resets the view and the play position.
    ViewRange zoomedAgain{0.2, 0.3};
    display.setViewRange(zoomedAgain);
    display.setWaveform(stateOf(display.getWaveform(), 0.25));
    display.clearWaveform();
    EXPECT_EQ(display.getWaveform(), nullptr);
    expectRange(display.getViewRange(), {0.0, 1.0});
    EXPECT_DOUBLE_EQ(display.getPlayPosition(), -1.0);
    EXPECT_EQ(display.reported.size(), 1u); // only the explicit set above
}

TEST(SampleWaveformDisplay, WheelZoomsAroundThePointer)
{
    Shown shown;
    auto& display = shown.display;
    SyntheticInput input(shown.window->window());

    // X11 reports 0.195 per notch up: the span shrinks by 2^-0.195, and the position under the pointer
    // stays under it.
    const double before = display.xToPosition(75.0f);
    input.wheel({75, 30}, 0.195f);
    const auto range = display.getViewRange();
    EXPECT_NEAR(range.end - range.start, std::exp2(-0.195), 1e-6);
    EXPECT_NEAR(display.xToPosition(75.0f), before, 1e-6);
    ASSERT_EQ(display.reported.size(), 1u);

    // Down zooms out again, clamped at the whole sample; a zero delta does nothing.
    input.wheel({75, 30}, -0.195f);
    expectRange(display.getViewRange(), {0.0, 1.0}, 1e-6);
    input.wheel({75, 30}, 0.0f);
    input.wheel({75, 30}, -2.0f);
    EXPECT_EQ(display.reported.size(), 2u);

    // Many notches in stop at the narrowest span.
    for (int i = 0; i < 60; ++i)
        input.wheel({225, 30}, 0.195f);
    EXPECT_NEAR(display.getViewRange().end - display.getViewRange().start, 1.0 / 64.0, 1e-9);

    // Without frames the wheel does nothing.
    display.clearWaveform();
    display.reported.clear();
    input.wheel({75, 30}, 0.195f);
    EXPECT_TRUE(display.reported.empty());
}

TEST(SampleWaveformDisplay, DragPansOrZoomsByItsFirstMovement)
{
    Shown shown;
    auto& display = shown.display;
    SyntheticInput input(shown.window->window());
    ViewRange middle{0.25, 0.5};
    display.setViewRange(middle);
    display.reported.clear();

    // Under 3 pixels both ways: nothing.
    input.press({150, 30});
    input.moveTo({152, 32});
    EXPECT_EQ(display.getDragMode(), SampleWaveformDisplay::DragMode::undecided);
    expectRange(display.getViewRange(), {0.25, 0.5});

    // Diagonal, wider than high: pan, kept when the movement later turns vertical. Content follows the mouse.
    input.moveTo({180, 20});
    EXPECT_EQ(display.getDragMode(), SampleWaveformDisplay::DragMode::pan);
    expectRange(display.getViewRange(), {0.25 - 30.0 / 300.0 * 0.25, 0.5 - 30.0 / 300.0 * 0.25});
    input.moveTo({150, 200});
    EXPECT_EQ(display.getDragMode(), SampleWaveformDisplay::DragMode::pan);
    expectRange(display.getViewRange(), {0.25, 0.5}); // each step from the mouse-down state
    // A full-width drag right moves one span left, clamped at the start.
    input.moveTo({450, 30});
    expectRange(display.getViewRange(), {0.0, 0.25});
    input.release({450, 30});
    EXPECT_FALSE(display.isDragging());

    // Vertical: zoom around the pressed position, doubling per 80 pixels down, halving per 80 up.
    ViewRange wide{0.25, 0.75};
    display.setViewRange(wide);
    input.wait(600);
    input.press({60, 10});
    input.moveTo({60, 90});
    EXPECT_EQ(display.getDragMode(), SampleWaveformDisplay::DragMode::zoom);
    expectRange(display.getViewRange(), {0.0, 1.0}); // 0.35 anchored, clamped
    input.moveTo({60, -70});
    const double anchor = 0.25 + 60.0 / 300.0 * 0.5;
    expectRange(display.getViewRange(), {anchor - 0.2 * 0.25, anchor + 0.8 * 0.25});
    input.release({60, -70});

    // Without frames a press starts no drag.
    display.clearWaveform();
    input.wait(600);
    input.press({150, 30});
    EXPECT_FALSE(display.isDragging());
    input.release({150, 30});
}

TEST(SampleWaveformDisplay, DoubleClickShowsTheWholeSample)
{
    Shown shown;
    auto& display = shown.display;
    SyntheticInput input(shown.window->window());
    ViewRange zoomed{0.5, 0.6};
    display.setViewRange(zoomed);
    display.reported.clear();
    input.doubleClick({100, 30});
    expectRange(display.getViewRange(), {0.0, 1.0});
    ASSERT_EQ(display.reported.size(), 1u);
    EXPECT_FALSE(display.isDragging());
}

namespace
{
// The display painted at 300 x 74 on its own, with the given set-up.
struct Painted
{
    explicit Painted(const std::function<void(SampleWaveformDisplay&)>& setUp, int width = 300,
                     int height = 74)
    {
        display.setSize(width, height);
        setUp(display);
        const auto image = display.createComponentSnapshot(display.getLocalBounds(), true, 1.0f);
        pixels = image;
    }

    juce::uint32 argb(int x, int y) const { return pixels.getPixelAt(x, y).getARGB(); }
    bool isWave(int x, int y) const
    {
        return pixels.getPixelAt(x, y).getBrightness() > 0.6f && pixels.getPixelAt(x, y).getGreen() > 150 &&
               std::abs(int(pixels.getPixelAt(x, y).getRed()) - int(pixels.getPixelAt(x, y).getBlue())) < 8;
    }

    SampleWaveformDisplay display;
    juce::Image pixels;
};

const juce::uint32 surface = 0xff1c1c1c;
} // namespace

TEST(SampleWaveformDisplay, PaintsTheFrameOnlyWithoutASample)
{
    Painted empty([](SampleWaveformDisplay&) {});
    EXPECT_EQ(empty.argb(150, 37), surface);
    EXPECT_EQ(empty.argb(150, 0), 0xff4c4c4c);
    Painted tiny([](SampleWaveformDisplay& d)
                 { d.setWaveform(stateOf(fixtures::syntheticWaveform("s", 2, 1000))); },
                 300, 3);
    EXPECT_EQ(tiny.argb(150, 1), surface);
}

TEST(SampleWaveformDisplay, PaintsChannelsRegionMarkersAndPlayLine)
{
    Painted stereo(
        [](SampleWaveformDisplay& d)
        {
            d.setWaveform(stateOf(fixtures::syntheticWaveform("s", 2, longSample), 0.5));
            d.setRegion(0, 0.0, 25.0, true);
        });
    // The left channel's wave above its zero line, the right channel's (quieter) in the lower band.
    EXPECT_TRUE(stereo.isWave(3, 14));
    EXPECT_FALSE(stereo.isWave(3, 40));
    EXPECT_TRUE(stereo.isWave(3, 52));
    // The play line at 150, in the playhead's yellow.
    EXPECT_EQ(stereo.argb(150, 2), 0xffffd60a);
    // The region: the green marker at the left edge (0 to 2) and at its end (75: 74 to 76); green tint
    // inside, none after it.
    EXPECT_EQ(stereo.argb(0, 3), 0xff39ff88);
    EXPECT_EQ(stereo.argb(1, 3), 0xff39ff88);
    EXPECT_EQ(stereo.argb(74, 3), 0xff39ff88);
    EXPECT_EQ(stereo.argb(75, 3), 0xff39ff88);
    const auto tinted = stereo.pixels.getPixelAt(40, 1);
    EXPECT_GT(tinted.getGreen(), tinted.getRed() + 4);
    EXPECT_EQ(stereo.argb(200, 1) & 0xffffff, surface & 0xffffff);

    // One channel fills the height around its middle; region hidden: no tint, no markers; no play line.
    Painted mono(
        [](SampleWaveformDisplay& d)
        {
            d.setWaveform(stateOf(fixtures::syntheticWaveform("m", 1, longSample)));
            d.setRegion(0, 0.0, 25.0, true);
            d.setRegionVisible(false);
        });
    EXPECT_TRUE(mono.isWave(3, 30));
    EXPECT_EQ(mono.argb(1, 3) & 0xffffff, surface & 0xffffff);
    EXPECT_NE(mono.argb(150, 2), 0xffffd60a);

    // A region ending at the right edge of the view puts its marker at w - 2 to w; one of zero length
    // draws its markers but no tint.
    Painted edge(
        [](SampleWaveformDisplay& d)
        {
            d.setWaveform(stateOf(fixtures::syntheticWaveform("s", 2, longSample)));
            d.setRegion(0, 50.0, 50.0, false);
        });
    EXPECT_EQ(edge.argb(298, 3), 0xfff2f2f2);
    EXPECT_EQ(edge.argb(299, 3), 0xfff2f2f2);
    EXPECT_EQ(edge.argb(149, 3), 0xfff2f2f2);
    EXPECT_EQ(edge.argb(150, 3), 0xfff2f2f2);
    Painted empty(
        [](SampleWaveformDisplay& d)
        {
            d.setWaveform(stateOf(fixtures::syntheticWaveform("s", 2, longSample)));
            d.setRegion(0, 50.0, 0.0, false);
            d.setFadeOverlay(10.0, 10.0, true, juce::Colours::orange);
        });
    EXPECT_EQ(empty.argb(150, 3), 0xfff2f2f2);
    EXPECT_EQ(empty.argb(100, 72) & 0xffffff, surface & 0xffffff);
}

TEST(SampleWaveformDisplay, DrawsZeroLinesPerChannel)
{
    // A silent sample shows only the zero lines: at the middles of the two bands (18.5 and 55.5 round to 19
    // and 56), or of the whole height for one channel; a third channel is not drawn.
    const auto silent = [](int channels)
    {
        auto waveform = std::make_shared<SampleWaveform>(*fixtures::syntheticWaveform("s", channels, 4096));
        for (auto& channel : waveform->overview)
            channel.fill({});
        for (auto& channel : waveform->detail)
            std::fill(channel.begin(), channel.end(), SampleWaveform::Range{});
        return waveform;
    };
    for (const auto& [channels, lines] :
         std::vector<std::pair<int, std::vector<int>>>{{1, {37}}, {2, {19, 56}}, {3, {19, 56}}})
    {
        Painted painted(
            [&](SampleWaveformDisplay& d)
            {
                d.setWaveform(stateOf(silent(channels)));
                d.setRegionVisible(false);
            });
        for (int y = 2; y < 72; ++y)
        {
            const bool line = std::find(lines.begin(), lines.end(), y) != lines.end();
            EXPECT_EQ(painted.argb(150, y) == 0xffa0a0a0, line) << channels << " channels, row " << y;
        }
    }
}

TEST(SampleWaveformDisplay, DrawsTheFadeEnvelopeInsideTheRegion)
{
    const auto colour = juce::Colour(0xff4cc9ff);
    Painted faded(
        [&](SampleWaveformDisplay& d)
        {
            d.setWaveform(stateOf(fixtures::syntheticWaveform("s", 1, longSample)));
            d.setRegion(0, 0.0, 100.0, false);
            d.setFadeOverlay(50.0, 0.0, true, colour);
        });
    // A fade in over the first half: the envelope rises from the bottom left to the top at the middle.
    // Below the line the area is tinted blue, above it not.
    const auto below = faded.pixels.getPixelAt(100, 70);
    const auto above = faded.pixels.getPixelAt(40, 5);
    EXPECT_GT(below.getBlue(), below.getRed() + 4);
    EXPECT_LE(std::abs(int(above.getBlue()) - int(above.getRed())), 4);
    // The stroke crosses column 75 half way up.
    bool stroked = false;
    for (int y = 30; y <= 44; ++y)
        stroked = stroked || (faded.pixels.getPixelAt(75, y).getBlue() > 180 &&
                              faded.pixels.getPixelAt(75, y).getRed() < 150);
    EXPECT_TRUE(stroked);
}

TEST(SampleWaveformDisplay, ReadsTheFineSummaryOnlyWhenZoomedPastTheCoarseOne)
{
    // A summary whose coarse points are silent and whose fine points are loud shows which one was read.
    auto waveform = std::make_shared<SampleWaveform>(*fixtures::syntheticWaveform("s", 1, longSample));
    for (auto& point : waveform->overview[0])
        point = {};
    const auto paintedAt = [&](ViewRange range)
    {
        Painted painted(
            [&](SampleWaveformDisplay& d)
            {
                d.setWaveform(stateOf(waveform));
                d.setRegionVisible(false);
                d.setViewRangeQuietly(range);
            });
        int waveColumns = 0;
        for (int x = 0; x < 300; ++x)
            waveColumns += painted.isWave(x, 30) ? 1 : 0;
        return waveColumns;
    };
    EXPECT_EQ(paintedAt({0.0, 1.0}), 0);     // 2048 coarse points over 300 columns
    EXPECT_EQ(paintedAt({0.0, 0.25}), 0);    // 512 points over 300 columns
    EXPECT_GT(paintedAt({0.0, 0.125}), 100); // 256 points: fewer than the columns, so the fine summary
}
