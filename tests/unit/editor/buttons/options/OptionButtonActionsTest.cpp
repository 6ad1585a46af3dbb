// The option buttons' click decisions and the sample and note mode names.
#include <editor/buttons/options/OptionButtonActions.h>

#include <gtest/gtest.h>

using namespace velkora;

// One table feeds the same flags to both functions, so each row shows how two kinds of button
// answer one click. The answers can differ: Alt with the left button is not a plain click, yet it
// still resets the sample mode's override.
TEST(OptionButtonActions, ClickDecisionsOfTheOutputSpeedAndSampleModeButtons)
{
    using Sample = SamplePlaybackModeClickAction;
    struct Case
    {
        int flags;
        bool plain; // output runs its callback; speed opens its menu
        Sample sample;
    };
    // The flags are juce::ModifierKeys bits added together: 1 Shift, 2 Ctrl, 4 Alt, 16 left, 32
    // right, 64 middle. 20 is 16 + 4 and resets the override; 22 adds Ctrl and 36 has the right
    // button instead of the left, and both give none.
    const Case cases[] = {
        {16, true, Sample::setMode},        // left
        {0, true, Sample::setMode},         // Return
        {32, true, Sample::openMenu},       // right
        {16 | 8, true, Sample::setMode},    // the command key of other platforms is ignored
        {48, false, Sample::none},          // left + right
        {1, false, Sample::none},           // Return with Shift
        {17, false, Sample::none},          // Shift + left
        {33, false, Sample::none},          // Shift + right
        {4, false, Sample::resetOverride},  // Return with Alt
        {20, false, Sample::resetOverride}, // Alt + left
        {22, false, Sample::none},          // Ctrl + Alt + left
        {36, false, Sample::none},          // Alt + right
        {64, false, Sample::none},          // middle
        {256, false, Sample::none},         // forward
    };
    for (const auto& c : cases)
    {
        const juce::ModifierKeys mods(c.flags);
        EXPECT_EQ(isPlainOptionClick(mods), c.plain) << "flags " << c.flags;
        EXPECT_EQ(samplePlaybackModeClickAction(mods), c.sample) << "flags " << c.flags;
    }
}

// The name and the step treat an unknown mode differently. 4 and 255 are named ONE SHOT, but the
// next mode is 0, not the 1 that follows a real ONE SHOT.
TEST(OptionButtonActions, SampleModesCycleAndUnknownValuesReadAsOneShot)
{
    struct Case
    {
        int mode;
        const char* name;
        int next;
    };
    for (const auto& c :
         {Case{0, "ONE SHOT", 1}, Case{1, "GATE", 2}, Case{2, "LOOP FORWARD", 3},
          Case{3, "LOOP FORWARD & BACKWARD", 0}, Case{4, "ONE SHOT", 0}, Case{255, "ONE SHOT", 0}})
    {
        const auto mode = static_cast<SamplePlaybackMode>(c.mode);
        EXPECT_EQ(samplePlaybackModeName(mode), c.name) << c.mode;
        EXPECT_EQ(static_cast<int>(nextSamplePlaybackMode(mode)), c.next) << c.mode;
    }
}

// On a sample track mode 2 is not valid, so it becomes 0 first, is named RETRIG and advances to 1,
// and TIE wraps straight back to 0. On other tracks the same 2 stays SLIDE, and 3 is the first
// value replaced.
TEST(OptionButtonActions, NoteModesAreMadeValidForTheTrackKindBeforeTheyAreNamedOrAdvanced)
{
    struct Case
    {
        int mode;
        bool sampleTrack;
        int valid;
        const char* name;
        int next;
    };
    for (const auto& c :
         {Case{0, false, 0, "RETRIG", 1}, Case{1, false, 1, "TIE", 2}, Case{2, false, 2, "SLIDE", 0},
          Case{3, false, 0, "RETRIG", 1}, Case{0, true, 0, "RETRIG", 1}, Case{1, true, 1, "TIE", 0},
          Case{2, true, 0, "RETRIG", 1}, Case{200, true, 0, "RETRIG", 1}})
    {
        const auto mode = static_cast<NotePlaybackMode>(c.mode);
        EXPECT_EQ(static_cast<int>(validNotePlaybackMode(mode, c.sampleTrack)), c.valid) << c.mode;
        EXPECT_EQ(notePlaybackModeName(mode, c.sampleTrack), c.name) << c.mode;
        EXPECT_EQ(static_cast<int>(nextNotePlaybackMode(mode, c.sampleTrack)), c.next) << c.mode;
    }
}
