/*
 * Searches component trees depth first, by id or by bounds, giving null when nothing matches, and
 * finds the point where input should aim at a component.
 */
#include "editor/harness/ComponentSearch.h"

namespace velkora::editortest
{
namespace
{
juce::Component* findByBoundsBelow(juce::Component& root, juce::Component& candidate,
                                   juce::Rectangle<int> boundsInRoot)
{
    // Children are tried before the candidate itself, so a child that exactly fills its parent
    // wins over it.
    for (auto* child : candidate.getChildren())
        if (auto* found = findByBoundsBelow(root, *child, boundsInRoot))
            return found;
    return root.getLocalArea(&candidate, candidate.getLocalBounds()) == boundsInRoot ? &candidate : nullptr;
}
} // namespace

juce::Component* findById(juce::Component& root, const juce::String& componentId)
{
    // Here the parent is tried first, so it wins over a descendant with the same id.
    if (root.getComponentID() == componentId)
        return &root;
    for (auto* child : root.getChildren())
        if (auto* found = findById(*child, componentId))
            return found;
    return nullptr;
}

juce::Component* findByBounds(juce::Component& root, juce::Rectangle<int> boundsInRoot)
{
    return findByBoundsBelow(root, root, boundsInRoot);
}

juce::Point<int> centreInWindow(juce::Component& component)
{
    return component.getTopLevelComponent()->getLocalArea(&component, component.getLocalBounds()).getCentre();
}

} // namespace velkora::editortest
