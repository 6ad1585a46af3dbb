// How each menu is presented: titles with two-digit track numbers, search, anchor and size.
#include "editor/menus/MenuPresentations.h"

#include <gtest/gtest.h>

using namespace velkora;

// Each row calls one presentation function and compares the five fields it fills, so a change to a
// menu's look has to be made in this table too. The functions that take numbers build their titles
// from them, and for the step speed the flag changes the anchor and leaves the title and size
// alone.
TEST(MenuPresentations, EachMenuHasItsTitleSearchAnchorAndSize)
{
    namespace p = menuPresentations;
    struct Case
    {
        MenuPresentation presentation;
        const char* title;
        bool search, atMouse;
        int width, rows;
    };
    // Only the track number is padded to two digits: track 3 reads 03, while page 8 stays 8.
    // Longer numbers are not cut, as track 128 shows.
    for (const auto& c : {Case{p::samplePlaybackMode(), "SAMPLE MODE", false, true, 400, 10},
                          Case{p::recorder(), "REC", false, true, 320, 10},
                          Case{p::step(3, 17), "TRACK 03  /  STEP 17", false, true, 420, 10},
                          Case{p::step(12, 256), "TRACK 12  /  STEP 256", false, true, 420, 10},
                          Case{p::midiInput(), "MIDI INPUT", false, true, 300, 10},
                          Case{p::audioOutput(), "OUTPUT", false, true, 300, 10},
                          Case{p::track(1), "TRACK 01", false, true, 400, 10},
                          Case{p::track(128), "TRACK 128", false, true, 400, 10},
                          Case{p::scale(), "SCALE", true, false, 420, 10},
                          Case{p::stepSpeed(false), "SPEED", false, false, 340, 29},
                          Case{p::stepSpeed(true), "SPEED", false, true, 340, 29},
                          Case{p::noteMode(), "NOTE MODE", false, true, 340, 10},
                          Case{p::page(9, 8), "TRACK 09  /  PAGE 8", false, true, 400, 10},
                          Case{p::patternFill(), "FILL", false, false, 360, 10},
                          Case{p::playbackOrder(), "PLAY MODE", false, true, 340, 10},
                          Case{p::addTrack(), "ADD TRACK", false, true, 340, 10},
                          Case{p::knobParameter(), "PARAMETER", false, true, 390, 10}})
    {
        // The trace adds the title to a failure of any check below. The two SPEED rows share a
        // title, so there the anchor value tells them apart.
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.presentation.title, c.title);
        EXPECT_EQ(c.presentation.showSearch, c.search);
        EXPECT_EQ(c.presentation.atMousePosition, c.atMouse);
        EXPECT_EQ(c.presentation.width, c.width);
        EXPECT_EQ(c.presentation.visibleRows, c.rows);
    }
}
