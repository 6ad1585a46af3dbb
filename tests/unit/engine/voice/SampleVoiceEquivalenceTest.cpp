#include "reference/ReferenceRenders.h"
#include "support/ChildProcessRunner.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace velkora
{
namespace
{

// The render as the reference tool makes it with the voice's old per-sample render in place of the
// library's.
std::vector<float> referenceRender(const std::string& name)
{
    const juce::TemporaryFile output(".raw");
    const auto result = runChildProcess(VELKORA_REFERENCE_RENDER_TOOL,
                                        {name, output.getFile().getFullPathName().toStdString()}, {}, 120000);
    if (!result.exited || result.exitCode != 0)
    {
        ADD_FAILURE() << "the reference tool failed: " << result.error << result.output;
        return {};
    }
    juce::MemoryBlock bytes;
    if (!output.getFile().loadFileAsData(bytes))
        return {};
    std::vector<float> rendered(bytes.getSize() / sizeof(float));
    bytes.copyTo(rendered.data(), 0, rendered.size() * sizeof(float));
    return rendered;
}

// The voice that renders in runs plays what the per-sample voice played: a busy project through the
// track render, and random walks over the voice's interface, compared sample by sample.
TEST(SampleVoiceEquivalence, RendersMatchTheOldPerSampleVoice)
{
    for (const std::string name : {"busy-project", "voice-walk-1", "voice-walk-2", "voice-walk-3"})
    {
        SCOPED_TRACE(name);
        const auto expected = referenceRender(name);
        const auto actual = reference::renderByName(name);
        ASSERT_FALSE(expected.empty());
        ASSERT_EQ(actual.size(), expected.size());

        double largest = 0.0;
        std::size_t where = 0;
        std::size_t sounding = 0;
        for (std::size_t i = 0; i < actual.size(); ++i)
        {
            ASSERT_TRUE(std::isfinite(actual[i])) << "at " << i;
            const double difference = std::abs(static_cast<double>(actual[i]) - expected[i]);
            if (difference > largest)
            {
                largest = difference;
                where = i;
            }
            sounding += expected[i] != 0.0f ? 1u : 0u;
        }
        EXPECT_LE(largest, 1e-6) << "at sample " << where << ": " << actual[where] << " against "
                                 << expected[where];
        // A good share of what was compared is sound, not silence.
        EXPECT_GT(sounding, actual.size() / 8);
        std::printf("%s: %zu samples, %zu sounding, largest difference %g\n", name.c_str(), actual.size(),
                    sounding, largest);
    }
}

} // namespace
} // namespace velkora
