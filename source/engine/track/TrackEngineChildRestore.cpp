#include "engine/track/TrackEngine.h"

namespace velkora
{

// Placeholder bodies: the child restore work fills them (restoreChildFromState moves here).
bool TrackEngine::canRetryInterruptedLoad() { return false; }
void TrackEngine::retryInterruptedLoad() {}
void TrackEngine::unloadChild() {}
void TrackEngine::startChildRestoreLoad(const juce::PluginDescription&, const juce::MemoryBlock&,
                                        const juce::String&)
{
}

} // namespace velkora
