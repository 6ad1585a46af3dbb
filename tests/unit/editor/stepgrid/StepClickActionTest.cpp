// How buttons and keys map to a step's action, for clicks and chords alike.
#include <editor/stepgrid/StepClickAction.h>

#include <gtest/gtest.h>

using namespace velkora;

TEST(StepClickAction, EveryFlagWordMapsToItsActionAndAnythingElseToNone)
{
    struct Case
    {
        int flags;
        StepClickAction action;
    };
    const Case cases[] = {
        {0, StepClickAction::toggleTrigger},        // keyboard activation
        {16, StepClickAction::toggleTrigger},       // left
        {18, StepClickAction::toggleLockEditStep},  // Ctrl + left
        {20, StepClickAction::selectStep},          // Alt + left
        {21, StepClickAction::toggleSelection},     // Alt + Shift + left
        {32, StepClickAction::showStepMenu},        // right
        {34, StepClickAction::clearParameterLocks}, // Ctrl + right
        {36, StepClickAction::clearStepValues},     // Alt + right
        {48, StepClickAction::selectStep},          // left + right
        {49, StepClickAction::toggleSelection},     // Shift + left + right
        {64, StepClickAction::selectStep},          // middle
        {65, StepClickAction::toggleSelection},     // Shift + middle
        // The command key (8) of other platforms is dropped before deciding.
        {16 | 8, StepClickAction::toggleTrigger},
        {32 | 8, StepClickAction::showStepMenu},
        // Everything the table does not name.
        {17, StepClickAction::none},  // Shift + left
        {6, StepClickAction::none},   // Ctrl + Alt
        {1, StepClickAction::none},   // Shift alone
        {50, StepClickAction::none},  // left + right + Ctrl
        {22, StepClickAction::none},  // Ctrl + Alt + left
        {33, StepClickAction::none},  // Shift + right
        {80, StepClickAction::none},  // left + middle
        {128, StepClickAction::none}, // back
        {256, StepClickAction::none}, // forward
        {16 | 128, StepClickAction::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stepClickActionForModifiers(juce::ModifierKeys(c.flags)), c.action) << "flags " << c.flags;
}

TEST(StepClickAction, AChordIsAMiddleButtonOrLeftAndRightTogether)
{
    struct Case
    {
        int flags;
        bool chord;
    };
    for (const auto& c : {Case{16, false}, Case{32, false}, Case{48, true}, Case{50, true}, Case{64, true},
                          Case{65, true}, Case{16 | 128, false}, Case{0, false}})
        EXPECT_EQ(isStepChord(juce::ModifierKeys(c.flags)), c.chord) << "flags " << c.flags;
}
