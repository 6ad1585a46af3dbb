#pragma once

#include "engine/sequencing/OrderTimeline.h"
#include "engine/sequencing/StepEventBuffer.h"
#include "engine/steps/StepMask.h"
#include "engine/steps/StepPatternSnapshot.h"
#include "engine/steps/StepTypes.h"
#include "engine/timing/BlockSegment.h"

namespace velkora
{

// Fills the buffer with one segment's note events for one track and carries the generator's state on
// to the next segment. stepMask holds the steps that may trigger; fixedVelocity 0 keeps each step's
// velocity. Audio thread; allocates nothing.
StepEventBuffer& generateStepEvents(StepEventBuffer& buffer, const BlockSegment& segment, double beatsPerStep,
                                    const StepMask& stepMask, const StepPatternSnapshot& snapshot,
                                    const OrderTimeline& timeline, NotePlaybackMode noteMode,
                                    int fixedVelocity, bool isSampleTrack);

// The sample offset in this segment at which the sounding note will end, following tie chains; the
// largest 32-bit value when there is none within reach.
int soundingNoteEndOffset(const StepEventBuffer& buffer, const BlockSegment& segment,
                          const StepMask& stepMask, const StepPatternSnapshot& snapshot,
                          const OrderTimeline& timeline, int rampLength);

// The sample, counted from the segment's first one at ppq, on which a beat position falls: the nearest
// one, the later one for a position half-way between two. Every step event and every step change of
// the render is placed by it, so they all land on the same sample whatever the block boundaries.
double sampleOffsetOf(double beat, double ppq, double samplesPerBeat);

// A step's note length in basis points of one step (10000 is one step, 1290000 holds the note).
double stepNoteLengthBasisPoints(const StepPatternSnapshot& snapshot, bool isSampleTrack, double beatsPerStep,
                                 int step);

} // namespace velkora
