#include "processor/frame/PluginProcessor.h"

namespace velkora
{

// Placeholder bodies until the track list operations land.
bool PluginProcessor::insertTrack(std::int32_t, bool) { return false; }
bool PluginProcessor::removeTrack(std::int32_t) { return false; }
bool PluginProcessor::duplicateTrack(std::int32_t) { return false; }

} // namespace velkora
