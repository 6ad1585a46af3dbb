// The waveform view's play line as the refresh moves it: the view asks to repaint the columns the line leaves
// and takes, and every pixel that changed lies in them.
#include "editor/harness/Pixels.h"
#include "editor/harness/RepaintCounter.h"
#include "editor/harness/TestWindows.h"

#include <editor/inspector/SampleWaveformDisplay.h>

#include <support/SampleWaveformFixtures.h>

#include <gtest/gtest.h>

#include <limits>

using namespace velkora;
using namespace velkora::editortest;

TEST(SampleWaveformRepaint, AMovingPlayLineRepaintsTheColumnsItLeavesAndTakesAndNothingElse)
{
    SampleWaveformDisplay display;
    const auto waveform = fixtures::syntheticWaveform("long", 2, 48000 * 60);
    display.setWaveform({waveform, "Sample", -1.0});
    display.setRegion(0, 10.0, 60.0, true);
    ComponentWindow window(display, 300, 74);
    RepaintCounter repaints(display);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Move
    {
        double position;
        int columns; // repainted: the line's old and new columns, where drawn
    };
    // From none onto the sample, along it (also onto the region's edges and the ends), off it and back.
    for (const auto& move : {Move{0.25, 1}, Move{0.2501, 2}, Move{0.1, 2}, Move{0.7, 2}, Move{0.0, 2},
                             Move{1.0, 2}, Move{nan, 1}, Move{0.5, 1}, Move{-1.0, 1}})
    {
        const Pixels before(display);
        repaints.reset();
        display.setWaveform({waveform, "Sample", move.position});
        const Pixels after(display);
        EXPECT_EQ(changedPixelsOutside(before.getImage(), after.getImage(), repaints.areas()), 0)
            << "move to " << move.position;
        EXPECT_LE(repaints.count(), move.columns)
            << "move to " << move.position;
        for (const auto& area : repaints.areas())
            EXPECT_EQ(area.getWidth(), 1) << "move to " << move.position;
    }

    // Another sample is drawn whole.
    repaints.reset();
    display.setWaveform({fixtures::syntheticWaveform("other", 1, 48000), "Other", 0.5});
    EXPECT_EQ(repaints.areas().getBounds(), display.getLocalBounds());
}
