#pragma once

#include <juce_core/juce_core.h>

#include <stdexcept>
#include <stdlib.h>
#include <string>

namespace velkora
{

// A new, empty folder under the temporary folder, made here: CTest runs the tests of one suite as processes
// side by side, and a name only looked up (File::getNonexistentChildFile) can be taken by two of them, the
// first to finish then deleting the other's files. mkdtemp makes the folder and takes its name in one step.
inline juce::File makeUniqueTempFolder(const juce::String& prefix)
{
    auto pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                       .getChildFile(prefix + "XXXXXX")
                       .getFullPathName()
                       .toStdString();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("No temporary folder could be made for " + prefix.toStdString());
    return juce::File(pattern);
}

} // namespace velkora
