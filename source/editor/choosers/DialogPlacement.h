#pragma once

#include <juce_graphics/juce_graphics.h>

namespace velkora
{

// Where a dialog window of the given size opens over its owner, in screen coordinates: centred over the
// part of `owner` within `userArea` (over all of it when none is there), then moved wholly within
// `userArea` less a margin, as JUCE's own placement keeps one. A dialog larger than that space is made as
// large as it, so that none of it, its buttons included, lies off the screen. Pure.
juce::Rectangle<int> dialogBoundsOver(juce::Rectangle<int> owner, juce::Rectangle<int> userArea, int width,
                                      int height) noexcept;

} // namespace velkora
