#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velkora::editortest
{

// Searches the whole tree under the root, the root included, depth first.
juce::Component* findById(juce::Component& root, const juce::String& componentId);
// The component whose bounds, in the root's coordinates, are exactly these; the deepest when several are.
juce::Component* findByBounds(juce::Component& root, juce::Rectangle<int> boundsInRoot);

template <typename Type> Type* findById(juce::Component& root, const juce::String& componentId)
{
    return dynamic_cast<Type*>(findById(root, componentId));
}

// The first component of the type under the root, the root included, depth first, that matches.
template <typename Type>
Type* findOfType(juce::Component& root, const std::function<bool(Type&)>& matches = nullptr)
{
    if (auto* found = dynamic_cast<Type*>(&root); found != nullptr && (matches == nullptr || matches(*found)))
        return found;
    for (auto* child : root.getChildren())
        if (auto* found = findOfType<Type>(*child, matches))
            return found;
    return nullptr;
}

// The centre of a component in the coordinates of its top-level window, where synthetic input aims.
juce::Point<int> centreInWindow(juce::Component& component);

} // namespace velkora::editortest
