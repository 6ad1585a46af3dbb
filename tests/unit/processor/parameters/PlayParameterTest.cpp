/*
 * Checks that PlayParameter raises the flag it was given only when its value differs from the one
 * before.
 */
#include "processor/parameters/PlayParameter.h"

#include <gtest/gtest.h>

namespace velkora
{
namespace
{

TEST(PlayParameter, FlagsOnlyRealChanges)
{
    std::atomic<bool> changed{false};
    PlayParameter play(changed);
    EXPECT_EQ(play.getParameterID(), "play");
    EXPECT_EQ(play.getName(100), "Play");
    EXPECT_EQ(play.getVersionHint(), 2);
    EXPECT_TRUE(play.get());

    // The parameter starts on, so the first 1.0 changes nothing. Clearing the flag before each
    // step keeps an earlier change from showing up in a later one.
    const std::pair<float, bool> steps[] = {{1.0f, false}, {0.0f, true}, {0.0f, false}, {1.0f, true}};
    for (const auto& [value, flagged] : steps)
    {
        changed = false;
        play.setValueNotifyingHost(value);
        EXPECT_EQ(changed.load(), flagged) << value;
    }
}

} // namespace
} // namespace velkora
