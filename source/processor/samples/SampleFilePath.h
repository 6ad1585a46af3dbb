#pragma once

#include <juce_core/juce_core.h>

namespace velkora
{

// The file name of a path: the text after its last separator. A path that is not absolute here (one
// saved on another system) is cut at its last slash.
juce::String sampleFileNameOf(const juce::String& path);

// The path of a file name from a folder's listing within that folder: the folder, one separator and the
// name as it is. File::getChildFile takes a name that starts with "~" for a home folder, so a name from
// outside is never joined through it.
juce::String sampleFilePathIn(const juce::String& folder, const juce::String& fileName);

// A sample's path with its file name, found once when the path is set: the folder browse state compares
// the name on every refresh of the editor, and finding it walks the whole path.
class SampleFilePath
{
public:
    SampleFilePath() = default;
    explicit SampleFilePath(const juce::String& path);

    const juce::String& getPath() const noexcept { return path; }
    const juce::String& getFileName() const noexcept { return fileName; }
    bool isEmpty() const noexcept { return path.isEmpty(); }

private:
    juce::String path;
    juce::String fileName;
};

} // namespace velkora
