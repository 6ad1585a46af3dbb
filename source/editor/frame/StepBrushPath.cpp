#include "editor/frame/StepBrushPath.h"

#include "editor/stepgrid/StepClickAction.h"

#include <algorithm>
#include <cmath>

namespace velkora
{

int StepBrushPath::pointCount(juce::Point<float> from, juce::Point<float> to) noexcept
{
    const auto distance = from.getDistanceFrom(to);
    if (!std::isfinite(distance))
        return 1;
    // A drag is never longer than a screen; the cap only keeps a wild position from looping for long.
    return std::clamp(static_cast<int>(std::ceil(distance / spacing)), 1, 100000);
}

juce::Point<int> StepBrushPath::point(juce::Point<float> from, juce::Point<float> to, int index, int count) noexcept
{
    const auto t = static_cast<float>(index) / static_cast<float>(std::max(1, count));
    const auto p = from + (to - from) * t;
    return {juce::roundToInt(p.x), juce::roundToInt(p.y)};
}

bool isSelectionBrushPress(const juce::ModifierKeys& modifiers) noexcept
{
    constexpr int altShiftLeft = juce::ModifierKeys::altModifier | juce::ModifierKeys::shiftModifier |
                                 juce::ModifierKeys::leftButtonModifier;
    return (modifiers.getRawFlags() & stepDecisionMask) == altShiftLeft;
}

} // namespace velkora
