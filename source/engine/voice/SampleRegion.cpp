/*
 * Works out which frames of a sample a note reads and at what pitch ratio. The percentages give a
 * first region, which the two synced functions then overwrite in place. The synced start has to
 * run before the synced length: it rewrites both ends, and the length counts from the startFrame
 * it leaves.
 */
#include "engine/voice/SampleRegion.h"

#include <algorithm>
#include <cmath>

namespace velkora
{
namespace
{

double percentShare(double percent)
{
    return std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) / 100.0 : 0.0;
}

} // namespace

SampleRegion computeSampleRegion(int frames, int semitones, double startPercent, double lengthPercent)
{
    const double ratio = std::exp2(static_cast<double>(semitones) / 12.0);
    if (frames <= 0 || !std::isfinite(ratio) || ratio <= 0.0)
        return {0.0, 0.0, ratio};

    const double total = static_cast<double>(frames);
    const double s = percentShare(startPercent);
    const double l = percentShare(lengthPercent);
    // The end is cut, not the start: 1000 frames with start 75 % and length 50 % give 750 to 1000.
    return {total * s, std::min(total * (s + l), total), ratio};
}

void applySyncedSampleStart(SampleRegion& region, int frames, double sourceRate, double startSeconds,
                            double lengthPercent)
{
    if (!(std::isfinite(startSeconds) && startSeconds >= 0.0 && std::isfinite(sourceRate) &&
          sourceRate > 0.0))
        return;
    const double total = static_cast<double>(std::max(frames, 0));
    region.startFrame = std::min(sourceRate * startSeconds, total);
    region.endFrame = std::min(total * percentShare(lengthPercent) + region.startFrame, total);
}

void applySyncedSampleLength(SampleRegion& region, int frames, double framesPerSecond, double lengthSeconds,
                             bool addOneFrame)
{
    // A length of 0 leaves the end as it is, whereas a synced start of 0 is applied.
    if (!(std::isfinite(lengthSeconds) && lengthSeconds > 0.0 && std::isfinite(framesPerSecond) &&
          framesPerSecond > 0.0))
        return;
    const double extra = addOneFrame ? 1.0 : 0.0;
    region.endFrame =
        std::min(framesPerSecond * lengthSeconds + region.startFrame + extra, static_cast<double>(frames));
}

} // namespace velkora
