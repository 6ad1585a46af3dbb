#pragma once

#include <juce_core/juce_core.h>

namespace velkora
{

// Where the editor's file dialogs start and what their answers name.

// The sample dialog: the track's current sample when its source path is absolute, else the user's music
// folder.
juce::File sampleChooserStart(const juce::String& sourcePath);

// The instrument dialog: the first of the given folders that exists as a folder, else the fallback.
juce::File firstExistingFolder(const juce::Array<juce::File>& candidates, const juce::File& fallback);
// The folders where Linux keeps VST 3 plug-ins, the user's own first; the home folder when none exists.
juce::File instrumentChooserStart();

// A VST 3 bundle is a folder: a file or folder picked inside one ("Name.vst3/Contents/...") stands for
// the bundle itself; anything else stands for itself.
juce::File pluginBundleOf(const juce::File& chosen);

} // namespace velkora
