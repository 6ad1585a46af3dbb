#include "engine/track/TrackEngine.h"

namespace velkora
{

// Placeholder bodies: the child loading work fills them.
void TrackEngine::loadPluginFromFile(const juce::File&) {}
void TrackEngine::continueLoadPluginFromFile(const juce::File&) {}
void TrackEngine::completeChildLoad(const HostedPluginRuntime::LoadResult&, bool) {}
bool TrackEngine::prepareParameterLockCatalog(bool, bool) { return false; }
void TrackEngine::setPendingMarkers(std::vector<PendingMarker>) {}
void TrackEngine::releasePendingMarkers(bool) {}

} // namespace velkora
