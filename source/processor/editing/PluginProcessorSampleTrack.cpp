/*
 * Edits the playback mode, syncs, fades and start of a track or its steps, and reads sample
 * details back. A setter first refuses bad arguments, then hands runSampleTrackAuthoring a rule
 * set, a callback that reads the state before the edit, and a callback that makes the edit. An
 * empty optional from the read refuses the edit, while a value from it serves as the state to
 * compare with. Step edits take their outcome from the engine's change report, and track edits
 * compare old and new values. The getters skip all this and ask the track's engine directly.
 */
#include "processor/frame/PluginProcessor.h"

#include "engine/steps/StepValueRules.h"
#include "engine/track/TrackEngine.h"
#include "processor/editing/AuthoringShapes.h"

#include <optional>

namespace velkora
{
namespace
{
// Playback mode edits use this set, start sync edits the next one, and length sync, fade and start
// edits the last, since those three also apply to instrument tracks.
constexpr PluginProcessor::SampleTrackRules sampleOnly{true, false};
constexpr PluginProcessor::SampleTrackRules sampleOnlyRechecked{true, true};
constexpr PluginProcessor::SampleTrackRules anyTrackRechecked{false, true};

// A start sync is -1 or any index; the engine checks it against its own table.
bool isValidSyncIndex(int index) noexcept
{
    return index >= -1;
}

// The instrument tracks' limit on a length sync (the end of their ladder), which the engine would also
// refuse: read before the scope, so that a refused index opens none. Sample tracks take any index the
// engine accepts.
std::optional<bool> readLengthSyncAllowed(TrackEngine& engine, int index)
{
    // The answer is either true or empty, never false, so callers test only whether it holds a
    // value.
    if (!engine.isSampleTrack() && index > maxInstrumentLengthSync)
        return std::nullopt;
    return true;
}

// The two flags differ when a track setter is given the value already there: with 3 before and 3
// wanted the outcome is accepted but not edited, with 4 wanted it is both, and a refusal by the
// engine is neither.
struct SampleEditOutcome
{
    bool accepted = false;
    bool edited = false;
};

// A masked step edit: accepted and edited exactly when the engine reports a change.
template <typename Edit> auto maskedEdit(Edit edit)
{
    // The second argument is ignored, because the engine itself reports whether a step changed.
    // The read callbacks paired with this therefore return a plain true, or empty to refuse.
    return [edit](TrackEngine& engine, auto&&) -> SampleEditOutcome
    {
        const bool changed = edit(engine);
        return {changed, changed};
    };
}

// A track value edit: accepted as the engine says, edited when it took a value other than before.
template <typename Set> auto valueEdit(Set set, std::int64_t wanted)
{
    // The signed 64-bit type holds both the -1 of a sync and the full range of an unsigned fade,
    // so one comparison serves them all without a wrapped value.
    return [set, wanted](TrackEngine& engine, std::int64_t before) -> SampleEditOutcome
    {
        const bool accepted = set(engine);
        return {accepted, accepted && before != wanted};
    };
}
} // namespace

bool PluginProcessor::clearStepSamplePlaybackMode(int track, const StepMask& steps)
{
    if (steps.isEmpty())
        return false;
    return runSampleTrackAuthoring(
        track, sampleOnly, [](TrackEngine&) { return std::optional<bool>(true); },
        maskedEdit([&steps](TrackEngine& engine) { return engine.clearStepsSamplePlaybackMode(steps); }));
}

bool PluginProcessor::setStepSamplePlaybackMode(int track, const StepMask& steps, SamplePlaybackMode mode)
{
    if (!isValidSamplePlaybackMode(mode) || steps.isEmpty())
        return false;
    return runSampleTrackAuthoring(
        track, sampleOnly, [](TrackEngine&) { return std::optional<bool>(true); },
        maskedEdit([&steps, mode](TrackEngine& engine)
                   { return engine.setStepsSamplePlaybackMode(steps, static_cast<std::uint8_t>(mode)); }));
}

bool PluginProcessor::setTrackSamplePlaybackMode(int track, SamplePlaybackMode mode)
{
    if (!isValidSamplePlaybackMode(mode))
        return false;
    // Narrowed only after the mode passed its check, and used both for the engine call and for the
    // comparison with the mode read before.
    const auto value = static_cast<std::uint8_t>(mode);
    return runSampleTrackAuthoring(
        track, sampleOnly,
        [](TrackEngine& engine) { return std::optional<std::int64_t>(engine.getSamplePlaybackMode()); },
        valueEdit([value](TrackEngine& engine) { return engine.setSamplePlaybackMode(value); }, value));
}

bool PluginProcessor::setStepLengthSync(int track, const StepMask& steps, int syncIndex)
{
    if (!isValidLengthSyncIndex(syncIndex) || steps.isEmpty())
        return false;
    // The index is checked twice: above for being a length sync at all, and here against the limit
    // that depends on the kind of track, which needs the engine.
    return runSampleTrackAuthoring(
        track, anyTrackRechecked,
        [syncIndex](TrackEngine& engine) { return readLengthSyncAllowed(engine, syncIndex); },
        maskedEdit([&steps, syncIndex](TrackEngine& engine)
                   { return engine.setStepsLengthSync(steps, syncIndex); }));
}

bool PluginProcessor::setTrackLengthSync(int track, int syncIndex)
{
    if (!isValidLengthSyncIndex(syncIndex))
        return false;
    return runSampleTrackAuthoring(
        track, anyTrackRechecked,
        [syncIndex](TrackEngine& engine) -> std::optional<std::int64_t>
        {
            // Tests for an empty optional, not for a false value inside it. The earlier sync is
            // read only once the index is allowed on this track.
            if (!readLengthSyncAllowed(engine, syncIndex))
                return std::nullopt;
            return engine.copyStepModel().trackLengthSync();
        },
        valueEdit([syncIndex](TrackEngine& engine) { return engine.setTrackLengthSync(syncIndex); },
                  syncIndex));
}

bool PluginProcessor::setStepStartSync(int track, const StepMask& steps, int syncIndex)
{
    if (!isValidSyncIndex(syncIndex) || steps.isEmpty())
        return false;
    return runSampleTrackAuthoring(
        track, sampleOnlyRechecked, [](TrackEngine&) { return std::optional<bool>(true); },
        maskedEdit([&steps, syncIndex](TrackEngine& engine)
                   { return engine.setStepsStartSync(steps, syncIndex); }));
}

bool PluginProcessor::setTrackStartSync(int track, int syncIndex)
{
    if (!isValidSyncIndex(syncIndex))
        return false;
    return runSampleTrackAuthoring(
        track, sampleOnlyRechecked,
        [](TrackEngine& engine) { return std::optional<std::int64_t>(engine.getTrackStartSync()); },
        valueEdit([syncIndex](TrackEngine& engine) { return engine.setTrackStartSync(syncIndex); },
                  syncIndex));
}

bool PluginProcessor::setTrackFade(int track, StepParameterKind kind, int basisPoints)
{
    // The sign is tested before the cast, since -1 would otherwise turn into 4294967295 before
    // reaching the range check. Kinds other than the two fades are refused here too.
    if ((kind != StepParameterKind::fadeIn && kind != StepParameterKind::fadeOut) || basisPoints < 0 ||
        !isValidFadeBasisPoints(static_cast<std::uint32_t>(basisPoints)))
        return false;
    const auto value = static_cast<std::uint32_t>(basisPoints);
    return runSampleTrackAuthoring(
        track, anyTrackRechecked,
        [kind](TrackEngine& engine) { return std::optional<std::int64_t>(engine.getTrackFade(kind)); },
        valueEdit([kind, value](TrackEngine& engine) { return engine.setTrackFade(kind, value); }, value));
}

bool PluginProcessor::setTrackStart(int track, int millionths)
{
    // Holds two values because a start edit can alter both, so valueEdit with its single number
    // does not fit.
    struct Before
    {
        std::uint32_t start = 0;
        std::int32_t sync = -1;
    };
    // A negative start becomes one the engine refuses.
    const auto value =
        millionths < 0 ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(millionths);
    return runSampleTrackAuthoring(
        track, anyTrackRechecked,
        [](TrackEngine& engine) {
            return std::optional<Before>(
                Before{engine.getTrackStartMillionths(), engine.getTrackStartSync()});
        },
        [value](TrackEngine& engine, const Before& before) -> SampleEditOutcome
        {
            // Setting a start ends a start sync, which is a change even at the same start.
            const bool accepted = engine.setTrackStartMillionths(value);
            // With start 250000 and sync 2, setting 250000 again counts as an edit because the
            // sync ends; with sync -1 the same call is accepted but changes nothing.
            return {accepted, accepted && (before.start != value || before.sync != -1)};
        });
}

//==============================================================================
TrackEngine::SampleDisplayState PluginProcessor::getSampleDisplayState(int track) const
{
    const auto runtime = getTrackRuntime(track);
    // The shared runtime held here keeps the engine alive during the call, even if the track is
    // removed meanwhile.
    return runtime != nullptr ? runtime->engine->getSampleDisplayState() : TrackEngine::SampleDisplayState{};
}

juce::String PluginProcessor::getSampleName(int track) const
{
    const auto runtime = getTrackRuntime(track);
    return runtime != nullptr ? runtime->engine->getSampleName() : juce::String();
}

juce::String PluginProcessor::getSampleSourcePath(int track) const
{
    const auto runtime = getTrackRuntime(track);
    return runtime != nullptr ? runtime->engine->getSampleSourcePath() : juce::String();
}

int PluginProcessor::getTrackFade(int track, StepParameterKind kind) const
{
    const auto runtime = getTrackRuntime(track);
    // A missing track gives 0, which a caller cannot tell from a real fade of 0; the start getter
    // below does the same.
    return runtime != nullptr ? static_cast<int>(runtime->engine->getTrackFade(kind)) : 0;
}

int PluginProcessor::getTrackStartMillionths(int track) const
{
    const auto runtime = getTrackRuntime(track);
    return runtime != nullptr ? static_cast<int>(runtime->engine->getTrackStartMillionths()) : 0;
}

} // namespace velkora
