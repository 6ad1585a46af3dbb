/*
 * Works out what the inspector's knobs show for one track: the stored value, the value after
 * modulation, and whether the selected steps differ. summariseInspectorValues drives it. It hands
 * each value's accessors and modulation rule to one of two walks, summarise for plain values and
 * summariseSync for musical indexes, and both compare the selected steps with the focused one. For
 * LENGTH and START the two results are then joined into a single mixed flag by selectionMixed.
 * Nothing is kept between calls, so each result depends on the input alone.
 */
#include "editor/frame/InspectorValueSummary.h"

#include "engine/steps/StepIndex.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace velkora
{
namespace
{
// Instrument lengths are counted in basis points of a step, so 5000 is half a step and 25000 is
// two and a half.
constexpr std::int32_t oneStepBasisPoints = 10000;
constexpr std::int32_t fullStart = 1000000;
constexpr std::int32_t fullFade = 10000;
constexpr std::int32_t lowestCut = 20;
constexpr std::int32_t highestCut = 20000;
// A free instrument length ends at most this many steps of the effective speed when it is longer than
// one step.
constexpr double longestInstrumentSteps = 128.0;

// Values above the signed range are held at 2147483647; a bare cast would turn 4294967295 into -1.
std::int32_t toInt(std::uint32_t value) noexcept
{
    return static_cast<std::int32_t>(std::min<std::uint32_t>(value, std::numeric_limits<std::int32_t>::max()));
}

// False for -1 and for a step past the pattern; callers then fall back to the track value.
bool isFocused(int step) noexcept
{
    return step >= 0 && step < stepsPerPattern;
}

// Calls f(step) for each selected step in order, by the mask's set bits: the inspector summarises on every
// refresh, and a selection is mostly a few steps of the pattern.
template <typename Function>
void forEachSelectedStep(const StepMask& mask, Function f)
{
    for (std::size_t word = 0; word < mask.words.size(); ++word)
        for (auto bits = mask.words[word]; bits != 0; bits &= bits - 1)
        {
            // The lowest set bit gives the step, and bits &= bits - 1 then clears it. Bit 3 of
            // word 1 is step 32 + 3 = 35.
            const int step = static_cast<int>(word * 32) + std::countr_zero(bits);
            // Bits past the end of the pattern are skipped, so the accessors only get steps that
            // exist.
            if (step < stepsPerPattern)
                f(step);
        }
}

// The same walk for every knob: v(i) the stored value at step i (override, else track value), o(i) whether
// step i overrides it, and how the track value is moved by its modulation.
template <typename Value, typename Overrides, typename Modulate>
InspectorValueSummary summarise(const InspectorSummaryInput& input, Value v, Overrides o, Modulate modulate)
{
    const bool focused = isFocused(input.focusStep);
    // Index -1 asks the accessors for the track value, so an out-of-range focus is turned into -1
    // before it reaches the model.
    const int at = focused ? input.focusStep : -1;

    InspectorValueSummary summary;
    summary.base = v(at);
    // The override is asked for only when a step is focused. An overridden step plays as stored,
    // and the track value plays modulated.
    summary.effective = focused && o(at) ? summary.base : modulate(summary.base);
    forEachSelectedStep(input.selectedSteps,
                        [&](int step)
                        {
                            const bool overridden = o(step);
                            const auto value = v(step);
                            summary.anyOverride = summary.anyOverride || overridden;
                            const auto effective = overridden ? value : modulate(value);
                            // Both values are compared. Suppose the focused step overrides with
                            // 100 and another step inherits a track value of 100 that modulation
                            // moves to 110: the stored values agree, but the steps play 100 and
                            // 110, so the selection is mixed. With nothing selected, both flags
                            // stay false.
                            summary.mixed = summary.mixed || value != summary.base || effective != summary.effective;
                        });
    return summary;
}

struct SyncWalk
{
    InspectorSyncSummary summary;
    // Stays true until a selected step turns out to be free, so it is also true for an empty
    // selection. That does no harm in selectionMixed, because both mixed flags are false then.
    bool allSynced = true;
};

// The musical index's walk: s(i) the index at step i, so(i) whether the step overrides the value, and how
// an index plays given its override flag.
template <typename Index, typename Overrides, typename Effective>
SyncWalk summariseSync(const InspectorSummaryInput& input, Index s, Overrides so, Effective effectiveOf)
{
    const bool focused = isFocused(input.focusStep);
    const int at = focused ? input.focusStep : -1;

    SyncWalk walk;
    walk.summary.base = s(at);
    // Unlike summarise, the override flag is passed to the rule and not decided here, because an
    // instrument length is limited even when the step overrides it.
    walk.summary.effective = effectiveOf(walk.summary.base, focused && so(at));
    forEachSelectedStep(input.selectedSteps,
                        [&](int step)
                        {
                            const auto index = s(step);
                            walk.allSynced = walk.allSynced && index != -1;
                            walk.summary.mixed = walk.summary.mixed || index != walk.summary.base ||
                                                 effectiveOf(index, so(step)) != walk.summary.effective;
                        });
    return walk;
}

// Where a musical index is in force (on every selected step, or on the track), only its own disagreement
// counts; otherwise the free value's does too.
bool selectionMixed(const InspectorSummaryInput& input, const SyncWalk& walk, const InspectorValueSummary& value)
{
    // With a step focused, one free step among the selected ones is enough to bring the free
    // values into the comparison. Without a focused step, the track's own index decides.
    const bool syncInForce = isFocused(input.focusStep) ? walk.allSynced : walk.summary.base != -1;
    return syncInForce ? walk.summary.mixed : value.mixed || walk.summary.mixed;
}

// The two track kinds use different units and rules, so a length from one must not be read as the
// other. Sample lengths go through the model's fine value and applyLengthModulation, instrument
// lengths through basis points.
InspectorValueSummary summariseLength(const InspectorSummaryInput& input, float amount)
{
    const auto& model = input.model;
    const auto overrides = [&model](int step) { return model.hasStepLengthOverride(step); };
    if (input.sampleTrack)
        return summarise(
            input, [&model](int step) { return toInt(model.effectiveLengthFine(step)); }, overrides,
            [amount](std::int32_t v) { return applyLengthModulation(v, amount); });
    // Lengths of more than one step are not moved by modulation.
    return summarise(
        input, [&model](int step) { return toInt(model.effectiveLengthBasisPoints(step)); }, overrides,
        [amount](std::int32_t v)
        {
            // A stored 8000 is modulated with the limits 0 and 10000, while 25000 is returned
            // unchanged.
            return v <= oneStepBasisPoints
                       ? applyBipolarModulationInt(v, amount, 0, oneStepBasisPoints,
                                                   static_cast<float>(oneStepBasisPoints))
                       : v;
        });
}

// Sample tracks modulate only indexes that are not overridden. Instrument tracks also cap the
// index by the speed the track plays at, so this needs the modulated step speed and not just the
// stored one.
SyncWalk summariseLengthSync(const InspectorSummaryInput& input, float amount, StepSpeed effectiveSpeed)
{
    const auto& model = input.model;
    const auto index = [&model](int step) { return model.effectiveLengthSync(step); };
    const auto overrides = [&model](int step) { return model.stepLengthSyncOverride(step).has_value(); };
    if (input.sampleTrack)
        return summariseSync(input, index, overrides,
                             [amount](std::int32_t s, bool overridden)
                             { return overridden ? s : modulateLengthPresetIndex(s, amount); });

    const double beats = stepSpeedInfo(input.stepSpeed).beats;
    const double effectiveBeats = stepSpeedInfo(effectiveSpeed).beats;
    return summariseSync(input, index, overrides,
                         [amount, beats, effectiveBeats](std::int32_t s, bool overridden)
                         {
                             // A free length leaves here, before the length test, the modulation
                             // and the cap, and so stays -1.
                             if (s == -1)
                                 return s;
                             // Judged on the stored index and the stored speed. The answer is kept
                             // because it decides both whether modulation applies and which cap is
                             // used below.
                             const bool longer = isInstrumentLengthLongerThan(s, beats);
                             if (!overridden && !longer)
                                 s = modulateInstrumentLengthIndex(s, amount);
                             // The cap uses the effective speed. If a step plays as 0.25 beats, an
                             // index of up to one step is capped at 0.25 beats and a longer one at
                             // 128 x 0.25 = 32 beats. Overridden indexes are capped too.
                             const double limit = (longer ? longestInstrumentSteps : 1.0) * effectiveBeats;
                             return std::min(s, instrumentLengthIndexForBeats(limit));
                         });
}

// The limits and the full scale are separate arguments because they need not match: NOTE has the
// limits 0 to 127 but a full scale of 48.
template <typename Value, typename Overrides>
InspectorValueSummary summariseRange(const InspectorSummaryInput& input, Value v, Overrides o, float amount,
                                     std::int32_t min, std::int32_t max, float fullScale)
{
    return summarise(input, v, o,
                     [=](std::int32_t value) { return applyBipolarModulationInt(value, amount, min, max, fullScale); });
}

InspectorValueSummary summariseFade(const InspectorSummaryInput& input, StepParameterKind kind, float amount)
{
    const auto& model = input.model;
    return summariseRange(
        input, [&model, kind](int step) { return toInt(model.effectiveFade(step, kind)); },
        [&model, kind](int step) { return model.stepFadeOverride(step, kind).has_value(); }, amount, 0, fullFade,
        static_cast<float>(fullFade));
}

// Cuts are frequencies, so they take the logarithmic form of the modulation, with the limits 20
// and 20000 Hz.
InspectorValueSummary summariseCut(const InspectorSummaryInput& input, StepToneKind kind, float amount)
{
    const auto& model = input.model;
    return summarise(
        input, [&model, kind](int step) { return toInt(model.effectiveCutHz(kind, step)); },
        [&model, kind](int step) { return model.hasStepCutOverride(kind, step); },
        [amount](std::int32_t v) { return applyLogBipolarModulationInt(v, amount, lowestCut, highestCut, 10.0f); });
}
} // namespace

InspectorSummaries summariseInspectorValues(const InspectorSummaryInput& input) noexcept
{
    const auto& model = input.model;
    const auto amount = [&input](ModulationDestination destination)
    { return input.modulation.amountFor(destination); };

    InspectorSummaries out;
    // Must come before the LENGTH index walk, which reads this speed for its cap.
    out.effectiveStepSpeed = modulateStepSpeed(input.stepSpeed, amount(ModulationDestination::SPEED));

    out.note = summariseRange(
        input, [&model](int step) { return toInt(model.effectiveNote(step)); },
        [&model](int step) { return model.hasStepNoteOverride(step); }, amount(ModulationDestination::NOTE), 0,
        127, 48.0f);
    out.length = summariseLength(input, amount(ModulationDestination::LENGTH));
    // The lower limit is 1, not 0, which makes the full scale 127 - 1 = 126.
    out.velocity = summariseRange(
        input, [&model](int step) { return toInt(model.effectiveVelocity(step)); },
        [&model](int step) { return model.hasStepVelocityOverride(step); },
        amount(ModulationDestination::VELOCITY), 1, 127, 126.0f);
    out.probability = summariseRange(
        input, [&model](int step) { return toInt(model.effectiveProbability(step)); },
        [&model](int step) { return model.hasStepProbabilityOverride(step); },
        amount(ModulationDestination::PROBABILITY), 0, 100, 100.0f);
    out.lowCut = summariseCut(input, StepToneKind::lowCut, amount(ModulationDestination::LOWCUT));
    out.highCut = summariseCut(input, StepToneKind::highCut, amount(ModulationDestination::HIGHCUT));

    const auto lengthWalk = summariseLengthSync(input, amount(ModulationDestination::LENGTH), out.effectiveStepSpeed);
    out.lengthSync = lengthWalk.summary;
    // Needs both results: out.length for the free values and the walk for the indexes.
    out.lengthMixed = selectionMixed(input, lengthWalk, out.length);

    // On an instrument track this block is skipped and the fields keep their defaults, 0 for the
    // values and -1 for the START index.
    if (input.sampleTrack)
    {
        const float startAmount = amount(ModulationDestination::START);
        out.start = summariseRange(
            input, [&model](int step) { return toInt(model.effectiveStartMillionths(step)); },
            [&model](int step) { return model.hasStepStartOverride(step); }, startAmount, 0, fullStart,
            static_cast<float>(fullStart));
        out.fadeIn = summariseFade(input, StepParameterKind::fadeIn, amount(ModulationDestination::FADEIN));
        out.fadeOut = summariseFade(input, StepParameterKind::fadeOut, amount(ModulationDestination::FADEOUT));

        // START has no cap by step speed, so an override is passed through and the rest are only
        // modulated.
        const auto startWalk = summariseSync(
            input, [&model](int step) { return model.effectiveStartSync(step); },
            [&model](int step) { return model.stepStartSyncOverride(step).has_value(); },
            [startAmount](std::int32_t s, bool overridden)
            { return overridden ? s : modulateStartSyncIndex(s, startAmount); });
        out.startSync = startWalk.summary;
        out.startMixed = selectionMixed(input, startWalk, out.start);
    }

    const int at = isFocused(input.focusStep) ? input.focusStep : -1;
    out.samplePlaybackMode = model.effectiveSamplePlaybackMode(at);
    // The playback mode is not modulated, so comparing stored modes is enough. On an instrument
    // track the mode is still read, but both flags stay false.
    if (input.sampleTrack)
        forEachSelectedStep(input.selectedSteps,
                            [&](int step)
                            {
                                out.samplePlaybackModeMixed = out.samplePlaybackModeMixed ||
                                                              model.effectiveSamplePlaybackMode(step) !=
                                                                  out.samplePlaybackMode;
                                out.samplePlaybackModeOverridden =
                                    out.samplePlaybackModeOverridden || model.hasStepSamplePlaybackModeOverride(step);
                            });
    return out;
}

double inspectorTempo(int hostTempoMilliBpm) noexcept
{
    // The host tempo comes in thousandths of a BPM: 128500 gives 128.5, and zero or a negative
    // value gives 120.
    return hostTempoMilliBpm > 0 ? hostTempoMilliBpm / 1000.0 : 120.0;
}

int inspectorScaleIndex(int storedScaleIndex) noexcept
{
    // 1 and 192 are kept; 0, 193 and negative values all become 0.
    return storedScaleIndex >= 1 && storedScaleIndex <= 192 ? storedScaleIndex : 0;
}

} // namespace velkora
