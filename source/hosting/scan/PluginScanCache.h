#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace velkora
{

// The newest modification time among the parts of a plug-in bundle whose change means new code or
// metadata: the bundle itself, "Contents", "Contents/Info.plist", and each architecture folder with
// the files directly inside it. Missing parts count as the zero time.
juce::Time newestBundleModificationTime(const juce::File& bundle);

// Lists the plug-ins a file contains through every format of formats that may hold it. Scanning loads
// the module and runs its code, so results are kept in one process-wide cache keyed by the exact path
// text and reused while the bundle's newest modification time is unchanged. Relative paths and empty
// results are never cached. Message thread.
std::vector<juce::PluginDescription> scanPluginFile(juce::AudioPluginFormatManager& formats,
                                                    const juce::String& path);

} // namespace velkora
