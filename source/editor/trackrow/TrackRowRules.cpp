/*
 * Stateless helpers that turn raw track values into what a row can show: lengths, pages and steps
 * are forced into the row's 8 pages of 32 steps, and step sets are built and compared as masks
 * with one 32-bit word per page.
 */
#include "editor/trackrow/TrackRowRules.h"

#include <algorithm>

namespace velkora
{

int clampRowPatternLength(int length) noexcept
{
    return std::clamp(length, 1, maximumRowPages * stepsPerRowPage);
}

int pageCountForSpan(int pageSpan) noexcept
{
    // Adding 31 before the division rounds up: 32 gives 1, 33 gives 64 / 32 = 2.
    return (clampRowPatternLength(pageSpan) + stepsPerRowPage - 1) / stepsPerRowPage;
}

int validStepOrNone(int step) noexcept
{
    return step >= 0 && step < maximumRowPages * stepsPerRowPage ? step : -1;
}

StepMask stepMaskOf(std::initializer_list<int> steps) noexcept
{
    StepMask mask;
    for (const int step : steps)
        mask.add(step); // ignores anything outside 0 to 255
    return mask;
}

StepMask shownSelection(bool trackSelected, int focusStep, const StepMask& selection) noexcept
{
    if (!trackSelected)
        return {};
    if (!selection.isEmpty())
        return selection;
    // A focus step of -1 leaves the mask empty, so nothing is shown as selected.
    return stepMaskOf({focusStep});
}

StepMask differingSteps(const StepMask& a, const StepMask& b) noexcept
{
    StepMask result;
    for (size_t i = 0; i < result.words.size(); ++i)
        result.words[i] = a.words[i] ^ b.words[i];
    return result;
}

StepMask stepRange(int from, int to) noexcept
{
    StepMask result;
    for (int step = std::max(from, 0); step < std::min(to, maximumRowPages * stepsPerRowPage); ++step)
        result.add(step);
    return result;
}

std::uint32_t pageBits(const StepMask& mask, int page) noexcept
{
    return page >= 0 && page < maximumRowPages ? mask.words[static_cast<size_t>(page)] : 0u;
}

int firstSlotBeyondLength(int trackLength, int page) noexcept
{
    // For length 40, page 0 gives 40 (no slot beyond), page 1 gives 8 and page 2 gives 0 (the
    // whole page).
    return std::max(0, trackLength - page * stepsPerRowPage);
}

bool isSupportedSampleDrop(const juce::StringArray& files, bool sampleTrack)
{
    return sampleTrack && files.size() == 1 &&
           juce::File::createFileWithoutCheckingPath(files[0]).hasFileExtension(".wav;.aif;.aiff;.flac");
}

} // namespace velkora
