// The hosting tests run on JUCE's message thread, as a host's UI thread would.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
