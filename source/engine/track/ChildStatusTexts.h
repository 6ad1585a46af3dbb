#pragma once

#include <juce_core/juce_core.h>

namespace velkora::childStatusText
{

// The track's status texts of child operations that more than one of them sets.
inline constexpr const char* noChild = "No child instrument loaded";
inline constexpr const char* busy = "Another child plug-in operation is still in progress.";

inline juce::String loaded(const juce::String& name)
{
    return "Loaded " + name;
}
inline juce::String restoring(const juce::String& name)
{
    return "Restoring " + name + "...";
}
inline juce::String loadFailed(const juce::String& message)
{
    return "Load failed: " + message;
}

} // namespace velkora::childStatusText
