// The menus a track row builds itself, and what each menu's command ids mean.
#include <editor/menus/PopupMenuConversion.h>
#include <editor/trackrow/TrackRowMenus.h>

#include <gtest/gtest.h>

using namespace velkora;

TEST(TrackRowMenus, ThePageMenuOffersPasteOnlyWithACopiedPageAndCarriesItsHints)
{
    for (const bool clipboard : {false, true})
    {
        const auto items = toMenuModelItems(makePageMenu(clipboard));
        // The separator counts as an item, so three commands make four entries. The assertion ends
        // the test before a shorter list could be indexed out of range.
        ASSERT_EQ(items.size(), 4u);
        EXPECT_EQ(items[0].commandId, 1);
        EXPECT_EQ(items[0].text, "COPY PAGE");
        EXPECT_TRUE(items[0].enabled);
        EXPECT_EQ(items[0].detail, "Copy this page's triggers and step values");
        EXPECT_EQ(items[1].commandId, 2);
        EXPECT_EQ(items[1].text, "PASTE PAGE");
        EXPECT_EQ(items[1].enabled, clipboard);
        // The hint changes together with the enabled state, so a disabled paste item tells the
        // user why it cannot be used.
        EXPECT_EQ(items[1].detail,
                  clipboard ? "Paste the copied page here, replacing this page" : "No page copied yet");
        EXPECT_EQ(items[2].kind, MenuModel::ItemKind::separator);
        EXPECT_EQ(items[3].commandId, 3);
        EXPECT_EQ(items[3].text, "CLEAR PAGE");
        EXPECT_TRUE(items[3].enabled);
        EXPECT_EQ(items[3].detail, "Clear this page's triggers and step values");
    }

    const auto addTrack = toMenuModelItems(makeAddTrackMenu());
    ASSERT_EQ(addTrack.size(), 2u);
    EXPECT_EQ(addTrack[0].text, "INSTRUMENT");
    EXPECT_EQ(addTrack[1].text, "SAMPLE");
    // Both track kinds are plain commands: they can be chosen in any state, and carry neither a
    // tick nor a hint.
    for (const auto& item : addTrack)
    {
        EXPECT_TRUE(item.enabled);
        EXPECT_FALSE(item.ticked);
        EXPECT_TRUE(item.detail.isEmpty());
    }
}

TEST(TrackRowMenus, CommandIdsMapToTheirActionsAndOthersToNothing)
{
    // Command ids start at 1 because a JUCE popup menu reports 0 when it is dismissed without a
    // choice. Renumbering an item means changing the menu and its mapping together.
    EXPECT_EQ(pageMenuActionForCommand(1), TrackPageMenuAction::copyPage);
    EXPECT_EQ(pageMenuActionForCommand(2), TrackPageMenuAction::pastePage);
    EXPECT_EQ(pageMenuActionForCommand(3), TrackPageMenuAction::clearPage);
    // For the fill presets and playback modes the first and last ids are checked, which fixes both
    // ends of each range.
    EXPECT_EQ(patternFillPresetForCommand(1), PatternFillPreset::everyFourth);
    EXPECT_EQ(patternFillPresetForCommand(6), PatternFillPreset::random);
    EXPECT_EQ(playbackModeForCommand(1), PlaybackMode::forward);
    EXPECT_EQ(playbackModeForCommand(4), PlaybackMode::randomFixed);
    EXPECT_EQ(addTrackMutationForCommand(1), TrackMutationAction::addInstrumentTrackAfter);
    EXPECT_EQ(addTrackMutationForCommand(2), TrackMutationAction::addSampleTrackAfter);
    // 7 is the first id past the six fill presets. The other menus are shorter, so for them it is
    // swapped for their own first unused id: 4 for the page menu, 5 for playback modes and 3 for
    // adding a track.
    for (const int id : {0, -1, 7, 100})
    {
        EXPECT_FALSE(pageMenuActionForCommand(id == 7 ? 4 : id).has_value()) << id;
        EXPECT_FALSE(patternFillPresetForCommand(id).has_value()) << id;
        EXPECT_FALSE(playbackModeForCommand(id == 7 ? 5 : id).has_value()) << id;
        EXPECT_FALSE(addTrackMutationForCommand(id == 7 ? 3 : id).has_value()) << id;
    }
}
