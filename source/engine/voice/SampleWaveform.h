#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace velkora
{

// Display summary of a decoded sample: per channel, the smallest and largest sample of each point at
// two resolutions. Immutable once made and shared by pointer to const.
struct SampleWaveform
{
    struct Range
    {
        float minimum = 0.0f;
        float maximum = 0.0f;
    };

    static constexpr int maxOverviewPoints = 2048;
    static constexpr int maxDetailPoints = 131072;

    // Frame j of `frames` belongs to point floor(j x points / frames).
    static int pointOfFrame(std::int64_t frame, std::int64_t frames, std::int64_t points)
    {
        return static_cast<int>(frame * points / frames);
    }

    juce::String id;
    int frames = 0;
    double sampleRate = 0.0;
    int channels = 0;
    int overviewPoints = 0;
    // Entries beyond overviewPoints and the second channel of a mono sample stay 0.
    std::array<std::array<Range, maxOverviewPoints>, 2> overview{};
    int detailPoints = 0;
    // The second vector stays empty for a mono sample.
    std::array<std::vector<Range>, 2> detail;
};

} // namespace velkora
