/*
 * Copies, pastes and clears steps, pages and whole tracks, with one clipboard for each of the
 * three, guarded by its own mutex. A copy takes a snapshot from the track's engine and then stores
 * it; a paste takes its own copy out under the mutex and releases it before the engine is edited
 * inside an edit scope. Page pastes are turned into whole-track step pastes, so page and track
 * pastes both end in pasteTrackCopyInScope. Those two clipboards also need the authoring lock for
 * copying and pasting, and give up when they do not get it.
 */
#include "processor/frame/PluginProcessor.h"

#include "engine/track/TrackEngine.h"
#include "processor/editing/EditScopeGuard.h"

#include <mutex>

namespace velkora
{

namespace
{
constexpr auto stepsKind = static_cast<std::uint8_t>(TrackCopyKind::steps);

// Pages are 0 to 7; a negative page counts as a huge one.
bool isPageIndex(std::int32_t page) noexcept
{
    return static_cast<std::uint32_t>(page) < static_cast<std::uint32_t>(TrackPageImage::maximumPages);
}

// Tests the upper end only, so callers check isPageIndex first; a page inside the clipboard's
// range can still lie beyond a short pattern.
bool isPageInPattern(const TrackEngine& engine, std::int32_t page) noexcept
{
    return page < pageCountForLength(engine.getPatternLength());
}

// Must give the same values as the trackKind the engine writes into its copies, since pastePage
// compares the two.
std::uint8_t trackKindOf(const TrackEngine& engine) noexcept
{
    return engine.isSampleTrack() ? 1 : 0;
}

// Index of a page's step within the whole track: page 2 with i = 3 is two full pages plus 3.
std::size_t pageStep(std::int32_t page, int i) noexcept
{
    return static_cast<std::size_t>(page * TrackPageImage::stepsPerPage + i);
}

} // namespace

//==============================================================================
// The step clipboard: pastes only into the track it was copied from, which it does not keep alive.

bool PluginProcessor::copyStep(std::int32_t track, std::int32_t step, std::uint8_t scope)
{
    const auto runtime = getTrackRuntime(track);
    if (runtime == nullptr)
        return false;
    // The snapshot is taken before the clipboard mutex, and a refused copy returns early, so the
    // previous clipboard content survives a failure.
    auto copy = runtime->engine->copyStepParams(step, scope);
    if (!copy)
        return false;
    StepClipboardImage image{runtime, std::move(*copy)};
    const std::lock_guard<std::mutex> lock(stepClipboardMutex);
    stepClipboard = std::move(image);
    return true;
}

StepClipboardState PluginProcessor::getStepClipboardState(std::int32_t track)
{
    const auto runtime = getTrackRuntime(track);
    if (runtime == nullptr)
        return {};
    const std::lock_guard<std::mutex> lock(stepClipboardMutex);
    // The source is held weakly. Once its track is gone, lock() gives null, which cannot equal the
    // non-null runtime, so a new track at the same index is refused as well.
    if (!stepClipboard || stepClipboard->source.lock() != runtime ||
        !runtime->engine->canPasteStepParams(stepClipboard->copy))
        return {};
    return {stepClipboard->copy.scope, true};
}

bool PluginProcessor::pasteStep(std::int32_t track, std::int32_t step)
{
    const auto runtime = getTrackRuntime(track);
    if (runtime == nullptr)
        return false;
    auto& engine = *runtime->engine;

    std::optional<StepParamsCopy> copy;
    {
        // The check and the copy share one lock, so what was tested is what gets pasted. The mutex
        // is free again before the engine edit, which involves the callback lock.
        const std::lock_guard<std::mutex> lock(stepClipboardMutex);
        if (!stepClipboard || stepClipboard->source.lock() != runtime ||
            !engine.canPasteStepParams(stepClipboard->copy))
            return false;
        copy = stepClipboard->copy;
    }

    const auto before = engine.copyStepParams(step, copy->scope);
    beginEditScope();
    const EditScopeGuard scope(*this, false);
    const bool result = engine.pasteStepParams(step, *copy, getCallbackLock());
    if (result)
    {
        // A paste of what the step already holds is no edit.
        const auto after = engine.copyStepParams(step, copy->scope);
        // A missing snapshot on either side counts as a change, so a successful paste is left
        // unmarked only when both exist and are equal.
        if (!before || !after || !(*before == *after))
            markEdited(false);
    }
    return result;
}

bool PluginProcessor::clearStep(std::int32_t track, std::int32_t step, std::uint8_t scope)
{
    const auto runtime = getTrackRuntime(track);
    if (runtime == nullptr)
        return false;
    auto& engine = *runtime->engine;
    beginEditScope();
    const EditScopeGuard editScope(*this, false);

    // Whether the clear finds anything to remove, decided before it runs.
    bool changes = false;
    // A disabled step with one parameter lock has something to remove under all and synth, but not
    // under internal. An unknown scope leaves changes false, so it is not marked as an edit
    // whatever the engine returns.
    switch (static_cast<ParamsScope>(scope))
    {
    case ParamsScope::all:
        changes = engine.isStepEnabled(step) || engine.getOverriddenStepMask().contains(step) ||
                  engine.getParameterLockedStepMask().contains(step);
        break;
    case ParamsScope::internal:
        changes = engine.getOverriddenStepMask().contains(step);
        break;
    case ParamsScope::synth:
        changes = engine.getParameterLockedStepMask().contains(step);
        break;
    }

    const bool result = engine.clearStepParams(step, scope, getCallbackLock());
    if (result && changes)
        markEdited(false);
    return result;
}

//==============================================================================
// The page clipboard: one page of enabled bits and overrides, for any page of any track of its kind.

bool PluginProcessor::copyPage(std::int32_t track, std::int32_t page)
{
    if (!isPageIndex(page))
        return false;
    // Held until the function returns, so the checks, the snapshot and the store all happen under
    // it.
    const auto authoring = tryAuthoringUnlessRestoring();
    if (!authoring.owns_lock())
        return false;
    const auto runtime = getTrackRuntime(track);
    if (runtime == nullptr || !isPageInPattern(*runtime->engine, page))
        return false;
    const auto copy = runtime->engine->copyTrack(stepsKind);
    if (!copy)
        return false;

    TrackPageImage image;
    image.trackKind = copy->trackKind;
    // The enabled bits are kept as one word per page, so the page number is also the word index.
    image.enabledBits = copy->enabledSteps.words[static_cast<std::size_t>(page)];
    for (int i = 0; i < TrackPageImage::stepsPerPage; ++i)
        image.steps[static_cast<std::size_t>(i)] = copy->steps[pageStep(page, i)];

    const std::lock_guard<std::mutex> lock(pageClipboardMutex);
    pageClipboard = image;
    return true;
}

bool PluginProcessor::pastePage(std::int32_t track, std::int32_t page, const TrackPageImage& image)
{
    if (!isPageIndex(page))
        return false;
    const auto authoring = tryAuthoringUnlessRestoring();
    if (!authoring.owns_lock())
        return false;
    const auto runtime = getTrackRuntime(track);
    if (runtime == nullptr)
        return false;
    auto& engine = *runtime->engine;
    // The page must exist in the target's own pattern: a page copied from a long pattern is
    // refused where the target is too short to reach it.
    if (trackKindOf(engine) != image.trackKind || !isPageInPattern(engine, page))
        return false;

    // The whole target, with only the page's steps replaced: a paste of it changes nothing else, and
    // leaves the target's locks alone.
    auto copy = engine.copyTrack(stepsKind);
    if (!copy)
        return false;
    copy->enabledSteps.words[static_cast<std::size_t>(page)] = image.enabledBits;
    for (int i = 0; i < TrackPageImage::stepsPerPage; ++i)
        copy->steps[pageStep(page, i)] = image.steps[static_cast<std::size_t>(i)];
    if (!engine.canPasteTrackCopy(*copy))
        return false;

    // The runtime goes along with the index so that the scope can tell whether the index still
    // means the same track. Unlike pasteTrack, a page paste asks for no event reset.
    return pasteTrackCopyInScope(track, runtime, *copy, false);
}

bool PluginProcessor::pastePageClipboard(std::int32_t track, std::int32_t page)
{
    std::optional<TrackPageImage> image;
    {
        // The mutex is released before pastePage tries for the authoring lock. copyPage takes the
        // authoring lock first and this mutex second, so holding both here would reverse that
        // order.
        const std::lock_guard<std::mutex> lock(pageClipboardMutex);
        image = pageClipboard;
    }
    return image && pastePage(track, page, *image);
}

// Clears by pasting a default-built image of the track's own kind, so the page checks, the
// authoring lock and the edit marking all come from pastePage. The page clipboard is left as it
// was.
bool PluginProcessor::clearPage(std::int32_t track, std::int32_t page)
{
    const auto runtime = getTrackRuntime(track);
    if (runtime == nullptr)
        return false;
    TrackPageImage empty;
    empty.trackKind = trackKindOf(*runtime->engine);
    return pastePage(track, page, empty);
}

// Says only that a page is held, not that it fits a given track; pastePage may still refuse it for
// its kind or page.
bool PluginProcessor::hasPageClipboard() const
{
    const std::lock_guard<std::mutex> lock(pageClipboardMutex);
    return pageClipboard.has_value();
}

//==============================================================================
// The track clipboard: a whole track's values, with or without its steps, for any track of its kind.

bool PluginProcessor::copyTrack(std::int32_t track, std::uint8_t kind)
{
    const auto authoring = tryAuthoringUnlessRestoring();
    if (!authoring.owns_lock())
        return false;
    const auto runtime = getTrackRuntime(track);
    if (runtime == nullptr)
        return false;
    const auto copy = runtime->engine->copyTrack(kind);
    if (!copy)
        return false;
    const std::lock_guard<std::mutex> lock(trackClipboardMutex);
    trackClipboard = *copy;
    return true;
}

TrackClipboardState PluginProcessor::getTrackClipboardState(std::int32_t track)
{
    const auto authoring = tryAuthoringUnlessRestoring();
    // Failing to get the lock reads as not pasteable, so a false answer may be momentary and does
    // not mean that the clipboard is empty.
    if (!authoring.owns_lock())
        return {};
    const auto runtime = getTrackRuntime(track);
    if (runtime == nullptr)
        return {};
    const std::lock_guard<std::mutex> lock(trackClipboardMutex);
    if (!trackClipboard || !runtime->engine->canPasteTrackCopy(*trackClipboard))
        return {};
    return {trackClipboard->kind, true};
}

bool PluginProcessor::pasteTrack(std::int32_t track)
{
    const auto authoring = tryAuthoringUnlessRestoring();
    if (!authoring.owns_lock())
        return false;
    const auto runtime = getTrackRuntime(track);
    if (runtime == nullptr)
        return false;
    auto& engine = *runtime->engine;

    std::optional<TrackCopy> copy;
    {
        const std::lock_guard<std::mutex> lock(trackClipboardMutex);
        if (!trackClipboard || !engine.canPasteTrackCopy(*trackClipboard))
            return false;
        // Taken under the same lock as the check, so a copyTrack running meanwhile cannot swap in
        // content that was not tested.
        copy = trackClipboard;
    }

    return pasteTrackCopyInScope(track, runtime, *copy, true);
}

bool PluginProcessor::pasteTrackCopyInScope(std::int32_t track, const std::shared_ptr<TrackRuntime>& runtime,
                                            const TrackCopy& copy, bool resetEvents)
{
    // Read before the scope opens and compared afterwards: 4 before and 5 after means a state load
    // came between, and the paste is dropped. The runtime comparison does the same for the track
    // list, where index 2 may by then belong to another track.
    const auto loads = stateLoadCounter.load();
    beginEditScope();
    const EditScopeGuard scope(*this, false);
    // A state read or a track list change may have come in before the scope opened.
    if (stateLoadCounter.load() != loads || restoringState.load() || getTrackRuntime(track) != runtime)
        return false;
    const bool result = runtime->engine->pasteTrackCopy(copy, getCallbackLock(), resetEvents);
    if (result)
        markEdited(false);
    return result;
}

// Marks an edit whenever the engine reports success, without first looking for something to remove
// as clearStep does.
bool PluginProcessor::clearTrack(std::int32_t track, std::uint8_t scope)
{
    const auto runtime = getTrackRuntime(track);
    if (runtime == nullptr)
        return false;
    beginEditScope();
    const EditScopeGuard editScope(*this, false);
    const bool result = runtime->engine->clearTrackParams(scope, getCallbackLock());
    if (result)
        markEdited(false);
    return result;
}

bool PluginProcessor::isTrackParamsEditBlocked(std::int32_t track, std::uint8_t scope) const
{
    const auto runtime = getTrackRuntime(track);
    // A missing track counts as blocked, so a caller needs no separate check before offering the
    // edit.
    return runtime == nullptr || runtime->engine->isParamsEditBlocked(scope);
}

} // namespace velkora
