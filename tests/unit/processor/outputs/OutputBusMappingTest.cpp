/*
 * Tests how output buses are laid out in one channel buffer and how that layout reaches its
 * readers. firstChannels computes the mapping from channel counts and activation bits without
 * needing an object. An OutputBusMapping object keeps the bits set by setActive, which take effect
 * at the next publish, and readers pin a published slot with acquire until they pass it to
 * release.
 */
#include "processor/outputs/OutputBusMapping.h"

#include <gtest/gtest.h>

#include <string>

namespace velkora
{
namespace
{

// Channel counts for a pool of 16 buses, with 0 for a disabled one. Bus numbers index the vector
// unchecked, so they must lie in 0 to 15.
std::vector<int> poolCounts(std::initializer_list<std::pair<int, int>> enabled)
{
    std::vector<int> counts(16, 0);
    for (const auto& [bus, channels] : enabled)
        counts[static_cast<std::size_t>(bus)] = channels;
    return counts;
}

std::vector<int> expectedMapping(std::initializer_list<std::pair<int, int>> pairs)
{
    // -1 stands for a bus that has no channel pair to play on.
    std::vector<int> mapping(16, -1);
    for (const auto& [bus, channel] : pairs)
        mapping[static_cast<std::size_t>(bus)] = channel;
    return mapping;
}

TEST(OutputBusMapping, EachActiveStereoBusStartsAfterTheChannelsOfTheBusesBeforeIt)
{
    std::vector<bool> all(16, true);
    std::vector<bool> mainAndOut3(16, false);
    mainAndOut3[0] = mainAndOut3[3] = true;
    // Holds a single bit, so buses from 1 up have no bit at all.
    std::vector<bool> mainOnly{true};

    struct Case
    {
        std::string name;
        std::vector<int> channelCounts;
        std::vector<bool> activation;
        bool checkActivation;
        std::vector<int> mapping;
    };
    // A start is the sum of the counts before it, heard or not: counts 2, 1, 2 put bus 2 at
    // channel 3, and an inactive stereo bus 1 still pushes bus 3 to channel 4.
    const Case cases[] = {
        {"MAIN alone", poolCounts({{0, 2}}), mainOnly, true, expectedMapping({{0, 0}})},
        {"OUT 3 alone beside MAIN", poolCounts({{0, 2}, {3, 2}}), mainAndOut3, true,
         expectedMapping({{0, 0}, {3, 2}})},
        {"OUT 1 and OUT 3", poolCounts({{0, 2}, {1, 2}, {3, 2}}), all, true,
         expectedMapping({{0, 0}, {1, 2}, {3, 4}})},
        {"a mono bus has no pair but takes its channel", poolCounts({{0, 2}, {1, 1}, {2, 2}}), all, true,
         expectedMapping({{0, 0}, {2, 3}})},
        {"a stereo bus the host did not activate", poolCounts({{0, 2}, {1, 2}, {3, 2}}), mainAndOut3, true,
         expectedMapping({{0, 0}, {3, 4}})},
        {"activation counts only under VST 3", poolCounts({{0, 2}, {1, 2}}), mainOnly, false,
         expectedMapping({{0, 0}, {1, 2}})},
        {"a bus beyond the activation bits is inactive", poolCounts({{0, 2}, {1, 2}}), mainOnly, true,
         expectedMapping({{0, 0}})},
        {"an activated but disabled bus", poolCounts({{0, 2}}), all, true, expectedMapping({{0, 0}})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OutputBusMapping::firstChannels(c.channelCounts, c.activation, c.checkActivation),
                  c.mapping)
            << c.name;
}

TEST(OutputBusMapping, PublishesWhatTheAudioThreadReadsAndKeepsItWhileBothSpareSlotsArePinned)
{
    OutputBusMapping mapping;
    EXPECT_TRUE(mapping.isBusActive(0));
    EXPECT_FALSE(mapping.isBusActive(1));

    // The result tells whether a bit changed: setting it again, or naming a bus outside the 16,
    // returns false.
    EXPECT_TRUE(mapping.setActive(1, true, 16));
    EXPECT_FALSE(mapping.setActive(1, true, 16));
    EXPECT_FALSE(mapping.setActive(16, true, 16));
    EXPECT_FALSE(mapping.setActive(-1, true, 16));
    EXPECT_TRUE(mapping.isActivationSet(1));
    EXPECT_FALSE(mapping.isActivationSet(2));
    EXPECT_FALSE(mapping.isBusActive(1)); // nothing published yet

    mapping.publish({2, 2}, true);
    EXPECT_TRUE(mapping.isBusActive(1));
    EXPECT_FALSE(mapping.isBusActive(2));
    EXPECT_FALSE(mapping.isBusActive(-1));

    // Readers hold the two slots published before the current one: a further publish finds no slot, and
    // what the editor asks about stays what the audio thread reads.
    mapping.publish({2}, false);
    const int first = mapping.acquire();
    mapping.publish({2, 2}, false);
    const int second = mapping.acquire();
    mapping.publish({2, 2, 2}, false);
    // The pinned slots hold {2} and {2, 2} and the current one {2, 2, 2}, so these four counts are
    // dropped and bus 3 stays inactive.
    mapping.publish({2, 2, 2, 2}, false);
    EXPECT_TRUE(mapping.isBusActive(2));
    EXPECT_FALSE(mapping.isBusActive(3));
    mapping.release(first);
    mapping.release(second);
    // A dropped mapping has to be published again, which works now that both pins are gone.
    mapping.publish({2, 2, 2, 2}, false);
    EXPECT_TRUE(mapping.isBusActive(3));
}

} // namespace
} // namespace velkora
