// What a track row repaints while its playhead trail fades: one box per fading step, no wider than its
// outline, and every pixel that changed lies in them.
#include "editor/trackrow/TrackRowTestSupport.h"
#include "editor/harness/Pixels.h"
#include "editor/harness/RepaintCounter.h"

#include <gtest/gtest.h>

using namespace velkora;
using namespace velkora::editortest;

TEST(TrackRowRepaint, AFadingTrailRepaintsOnlyTheStepsItChanges)
{
    RowFixture f;
    auto& row = *f.row;
    row.setEnabledSteps(stepMaskOf({0, 2, 3}));
    row.setSelectionState(true, 2, stepMaskOf({2}), stepMaskOf({2}));
    RepaintCounter repaints(row);

    // The playhead walks four steps, one refresh each, then leaves; the trail fades out over five refreshes.
    auto tickAndCheck = [&](int tick)
    {
        const Pixels before(row);
        repaints.reset();
        row.tickPlayheadTrail();
        const Pixels after(row);
        EXPECT_EQ(changedPixelsOutside(before.getImage(), after.getImage(), repaints.areas()), 0) << "tick " << tick;
        return repaints.areas();
    };
    int tick = 0;
    for (int step = 0; step < 4; ++step)
    {
        row.setPlayheadAndSynthFocus(step, -1, {});
        tickAndCheck(tick++);
    }
    row.setPlayheadAndSynthFocus(-1, -1, {});
    for (int fade = 0; fade < 6; ++fade)
    {
        const auto areas = tickAndCheck(tick++);
        // The trail's steps with their outlines, nothing of the row around them.
        juce::RectangleList<int> trail;
        for (int slot = 0; slot < 4; ++slot)
            trail.add(row.getStepBounds()[static_cast<size_t>(slot)].expanded(4));
        for (const auto& area : areas)
            EXPECT_TRUE(trail.containsRectangle(area)) << area.toString() << ", fade " << fade;
    }
    EXPECT_TRUE(tickAndCheck(tick).isEmpty()) << "a faded trail repaints nothing";
}
