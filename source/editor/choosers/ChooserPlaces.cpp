/*
 * Finds starting places for file dialogs and maps a picked path to its plug-in bundle, asking the
 * file system only which folders exist.
 */
#include "editor/choosers/ChooserPlaces.h"

namespace velkora
{

juce::File sampleChooserStart(const juce::String& sourcePath)
{
    // juce::File expects an absolute path, so a relative one is not passed on; whether the sample
    // still exists is not checked.
    if (sourcePath.isNotEmpty() && juce::File::isAbsolutePath(sourcePath))
        return juce::File(sourcePath);
    return juce::File::getSpecialLocation(juce::File::userMusicDirectory);
}

juce::File firstExistingFolder(const juce::Array<juce::File>& candidates, const juce::File& fallback)
{
    for (const auto& folder : candidates)
        if (folder.isDirectory())
            return folder;
    return fallback;
}

juce::File instrumentChooserStart()
{
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    return firstExistingFolder({home.getChildFile(".vst3"), juce::File("/usr/lib/vst3"),
                                juce::File("/usr/local/lib/vst3")},
                               home);
}

juce::File pluginBundleOf(const juce::File& chosen)
{
    // The nearest bundle on the way up; a hidden folder such as "~/.vst3" holds bundles and is none.
    for (auto folder = chosen; folder.getFullPathName().isNotEmpty(); folder = folder.getParentDirectory())
    {
        // From "~/.vst3/Synth.vst3/Contents/x" the walk stops at "Synth.vst3"; ".vst3" has nothing
        // before its extension and is passed over.
        if (folder.hasFileExtension(".vst3") && folder.getFileNameWithoutExtension().isNotEmpty() &&
            folder.isDirectory())
            return folder;
        // The root is its own parent, so without this the walk would not end.
        if (folder.isRoot())
            break;
    }
    return chosen;
}

} // namespace velkora
