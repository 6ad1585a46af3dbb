#include "processor/samples/SampleFilePath.h"

namespace velkora
{

juce::String sampleFileNameOf(const juce::String& path)
{
    // A plain absolute path, one that File would not change (no "./", "//" or trailing separator), is cut
    // at its last separator without building a File.
    if (path.startsWithChar('/') && !path.endsWithChar('/') && !path.contains("./") && !path.contains("//"))
        return path.substring(path.lastIndexOfChar('/') + 1);
    return juce::File::isAbsolutePath(path) ? juce::File(path).getFileName()
                                            : path.fromLastOccurrenceOf("/", false, false);
}

juce::String sampleFilePathIn(const juce::String& folder, const juce::String& fileName)
{
    const auto separator = juce::File::getSeparatorString();
    return folder.endsWith(separator) ? folder + fileName : folder + separator + fileName;
}

SampleFilePath::SampleFilePath(const juce::String& samplePath)
    : path(samplePath), fileName(sampleFileNameOf(samplePath))
{
}

} // namespace velkora
