/*
 * Feeds stored basis points through setModulationSourceFromState into one float parameter and
 * checks the value it ends up with.
 */
#include "processor/parameters/ModulationSourceState.h"

#include <gtest/gtest.h>

#include <limits>

namespace velkora
{
namespace
{

TEST(ModulationSourceState, ClampsSnapsAndSkipsNonFiniteValues)
{
    juce::AudioParameterFloat source(juce::ParameterID{"modulationSource1", 1}, "MOD 1",
                                     juce::NormalisableRange<float>(0.0f, 1.0f, 0.0001f), 0.25f);
    struct Case
    {
        double basisPoints;
        float value;
    };
    // The cases share the parameter, so order matters: 1234.56 is 0.123456, which snaps to 0.1235
    // on the 0.0001 grid, and NaN and infinity must then leave that value standing.
    const Case cases[] = {{5000.0, 0.5f},
                          {12345.0, 1.0f},
                          {-20.0, 0.0f},
                          {1234.56, 0.1235f},
                          {std::numeric_limits<double>::quiet_NaN(), 0.1235f},
                          {std::numeric_limits<double>::infinity(), 0.1235f},
                          {0.0, 0.0f}};
    for (const auto& c : cases)
    {
        setModulationSourceFromState(source, c.basisPoints);
        EXPECT_NEAR(source.get(), c.value, 1e-6f) << c.basisPoints;
    }
}

} // namespace
} // namespace velkora
