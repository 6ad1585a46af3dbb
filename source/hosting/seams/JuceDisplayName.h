#pragma once

#include <cstdlib>

namespace velkora
{

// The display JUCE opens its own connection to, for a connection of ours to the same display.
inline const char* juceDisplayName()
{
    const char* name = std::getenv("DISPLAY");
    return name != nullptr && *name != '\0' ? name : ":0.0";
}

} // namespace velkora
