/*
 * Starts with one listed track and asks for parameter learning on indexes outside the list, where
 * beginning gives token 0 and cancelling fails, while polling and finishing hand back the caller's
 * token in an otherwise empty status.
 */
#include "processor/frame/PluginProcessor.h"

#include <gtest/gtest.h>

namespace velkora
{
namespace
{

TEST(PluginProcessorParameterLearn, ATrackThatIsGoneGivesTheFixedAnswers)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    PluginProcessor processor;
    ASSERT_EQ(processor.getTrackCount(), 1);

    // With one track listed, -1 lies below the range, 1 is the first index past it and 7 is well
    // past it.
    for (const int gone : {-1, 1, 7})
    {
        SCOPED_TRACE(gone);
        EXPECT_TRUE(processor.isTrackAuthoringSettled(gone));
        EXPECT_EQ(processor.beginTrackParameterLearn(gone), 0u);
        EXPECT_FALSE(processor.cancelTrackParameterLearn(gone, 9));

        struct Case
        {
            std::uint64_t token;
            std::uint8_t state;
        };
        // The state depends on the token: 9 comes back with state 4, while 0 comes back with state
        // 0.
        for (const auto& each : {Case{9, 4}, Case{0, 0}})
            for (const auto& status : {processor.pollTrackParameterLearn(gone, each.token),
                                       processor.finishTrackParameterLearn(gone, each.token)})
            {
                EXPECT_EQ(status.state, each.state);
                EXPECT_EQ(status.token, each.token);
                EXPECT_EQ(status.kind, 0);
                EXPECT_EQ(status.index, -1);
                EXPECT_TRUE(status.parameterId.isEmpty());
                EXPECT_TRUE(status.name.isEmpty());
            }
    }

    // The listed track without a child has nothing to learn from.
    EXPECT_EQ(processor.beginTrackParameterLearn(0), 0u);
}

} // namespace
} // namespace velkora
