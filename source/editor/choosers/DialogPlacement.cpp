#include "editor/choosers/DialogPlacement.h"

#include <algorithm>

namespace velkora
{
namespace
{
// The margin JUCE keeps between a dialog it centres and its monitor's edges.
constexpr int screenMargin = 12;

// The start of a span of `length` centred on `centre`, within [low, high]; at `low` when it cannot fit.
int placeSpan(int centre, int length, int low, int high)
{
    return std::max(low, std::min(centre - length / 2, high - length));
}
} // namespace

juce::Rectangle<int> dialogBoundsOver(juce::Rectangle<int> owner, juce::Rectangle<int> userArea, int width,
                                      int height) noexcept
{
    const auto room = userArea.reduced(screenMargin);
    const auto visible = owner.getIntersection(userArea);
    const auto centre = (visible.isEmpty() ? owner : visible).getCentre();
    width = std::min(width, room.getWidth());
    height = std::min(height, room.getHeight());
    return {placeSpan(centre.x, width, room.getX(), room.getRight()),
            placeSpan(centre.y, height, room.getY(), room.getBottom()), width, height};
}

} // namespace velkora
