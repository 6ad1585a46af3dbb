#pragma once

namespace velkora
{

// The part of a sample that one note plays, in source frames, and its pitch ratio.
struct SampleRegion
{
    double startFrame = 0.0;
    double endFrame = 0.0; // exclusive
    double playbackRatio = 1.0;
};

// Start and length as shares (0 to 100 %) of the whole sample; the end is cut at the sample's end.
// Non-finite percentages count as 0. The ratio is 2^(semitones / 12).
SampleRegion computeSampleRegion(int frames, int semitones, double startPercent, double lengthPercent);

// A start synced to the tempo: moves the region to startSeconds of source material, keeping the
// length share. Nothing for a negative or non-finite start or an unusable source rate.
void applySyncedSampleStart(SampleRegion& region, int frames, double sourceRate, double startSeconds,
                            double lengthPercent);

// A length synced to the tempo: a duration of playback at framesPerSecond (source rate x pitch
// ratio); one frame more when the loop turns at both ends. Nothing for unusable values.
void applySyncedSampleLength(SampleRegion& region, int frames, double framesPerSecond, double lengthSeconds,
                             bool addOneFrame);

} // namespace velkora
