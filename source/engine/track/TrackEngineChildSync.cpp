#include "engine/track/TrackEngine.h"

namespace velkora
{

// Placeholder bodies: the child state sync work fills them.
void TrackEngine::syncOpaqueChildState(bool) {}
void TrackEngine::schedulePendingOpaqueStateSync(std::uint32_t) {}
void TrackEngine::absorbCapturedParameterChanges() {}
bool TrackEngine::applyAuthoringValues(const std::vector<HostedPluginRuntime::AuthoringParameterValue>& values)
{
    return values.empty();
}
bool TrackEngine::refreshKnownParameterValues() { return false; }
void TrackEngine::refreshReportedLatency() { updateReportedLatency(); }
void TrackEngine::reportLatencyNow() {}

} // namespace velkora
