/*
 * Checks the speed menu by flattening it into plain entries and comparing texts, ids, ticks and
 * enabled flags. The modulation sources sit in a submenu, which the flattening does not enter, so
 * the test fetches that menu separately and flattens it in turn.
 */
#include <editor/inspector/InspectorMenus.h>

#include <gtest/gtest.h>

#include <vector>

namespace velkora
{
namespace
{

struct Entry
{
    juce::String text;
    int id;
    bool enabled;
    bool ticked;
};

std::vector<Entry> entries(const juce::PopupMenu& menu)
{
    std::vector<Entry> out;
    // The iterator is not recursive by default, so a submenu counts as one entry, and next() has
    // to run before the first getItem().
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        out.push_back({item.isSeparator ? "---" : item.text, item.itemID, item.isEnabled, item.isTicked});
    }
    return out;
}

TEST(InspectorMenus, StepSpeedMenuOffersModulationOfSpeed)
{
    // MOD 3 already routed to SPEED: its item ticked and disabled, CLEAR MODULATION enabled.
    const auto routed = makeInspectorStepSpeedMenu(StepSpeed::n1_8, 0b100);
    const auto top = entries(routed);
    ASSERT_EQ(top.size(), 25u + 4u);
    EXPECT_EQ(top[25].text, "---");
    EXPECT_EQ(top[26].text, "MODULATION");
    EXPECT_EQ(top[27].text, "ADD MODULATOR");
    EXPECT_EQ(top[28].text, "CLEAR MODULATION");
    EXPECT_EQ(top[28].id, 1109);
    EXPECT_TRUE(top[28].enabled);
    int ticked = 0;
    for (int i = 0; i < 25; ++i)
        if (top[static_cast<std::size_t>(i)].ticked)
        {
            ++ticked;
            EXPECT_EQ(top[static_cast<std::size_t>(i)].text, "1/8");
        }
    EXPECT_EQ(ticked, 1);

    // Entry keeps no submenu pointer, hence a second walk. The pointer found belongs to routed,
    // which must outlive it.
    juce::PopupMenu::MenuItemIterator it(routed);
    const juce::PopupMenu* sources = nullptr;
    while (it.next())
        if (it.getItem().text == "ADD MODULATOR")
            sources = it.getItem().subMenu.get();
    ASSERT_NE(sources, nullptr);
    const auto mods = entries(*sources);
    ASSERT_EQ(mods.size(), 8u);
    for (int source = 0; source < 8; ++source)
    {
        const auto& m = mods[static_cast<std::size_t>(source)];
        EXPECT_EQ(m.text, "M" + juce::String(source + 1));
        EXPECT_EQ(m.id, 1101 + source);
        // Mask 0b100 has bit 2 set, which is source 2, shown as M3 with id 1103.
        EXPECT_EQ(m.ticked, source == 2);
        EXPECT_EQ(m.enabled, source != 2);
    }

    // Nothing routed: nothing to clear.
    EXPECT_FALSE(entries(makeInspectorStepSpeedMenu(StepSpeed::n1_16, 0)).back().enabled);
}

} // namespace
} // namespace velkora
