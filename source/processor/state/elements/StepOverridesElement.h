#pragma once

#include "engine/steps/StepPatternSnapshot.h"
#include "engine/steps/TrackStepModel.h"
#include "engine/timing/TimingTables.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace velkora
{

// The STEP_OVERRIDES element of a saved track: one STEP per step that carries an override.
class StepOverridesElement
{
public:
    // Writes only what the reader accepts back: on instrument tracks the sample-only overrides (start,
    // fades, mode) are not saved, so a step holding only those is left out, and a ladder index outside
    // the ladder is saved as free; on sample tracks a length above one step (beyond what the sample
    // voice plays) is saved as one step.
    static std::unique_ptr<juce::XmlElement> create(const StepPatternSnapshot& snapshot, bool isSampleTrack);

    // Applies the element's steps to the model; the failure message, or nothing on success.
    // beatsPerStep is the track's step duration, used to fit old instrument length syncs.
    static std::optional<juce::String> read(const juce::XmlElement& element, int schemaVersion,
                                            bool isSampleTrack, double beatsPerStep, TrackStepModel& model);
};

} // namespace velkora
