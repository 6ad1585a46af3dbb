#include "processor/frame/PluginProcessor.h"

namespace velkora
{

// Placeholder bodies until the clipboards land.
bool PluginProcessor::copyStep(std::int32_t, std::int32_t, std::uint8_t) { return false; }
bool PluginProcessor::pasteStep(std::int32_t, std::int32_t) { return false; }
bool PluginProcessor::clearStep(std::int32_t, std::int32_t, std::uint8_t) { return false; }
StepClipboardState PluginProcessor::getStepClipboardState(std::int32_t) { return {}; }
bool PluginProcessor::copyPage(std::int32_t, std::int32_t) { return false; }
bool PluginProcessor::pastePage(std::int32_t, std::int32_t, const TrackPageImage&) { return false; }
bool PluginProcessor::pastePageClipboard(std::int32_t, std::int32_t) { return false; }
bool PluginProcessor::clearPage(std::int32_t, std::int32_t) { return false; }
bool PluginProcessor::hasPageClipboard() const { return false; }
bool PluginProcessor::copyTrack(std::int32_t, std::uint8_t) { return false; }
bool PluginProcessor::pasteTrack(std::int32_t) { return false; }
TrackClipboardState PluginProcessor::getTrackClipboardState(std::int32_t) { return {}; }
bool PluginProcessor::clearTrack(std::int32_t, std::uint8_t) { return false; }
bool PluginProcessor::isTrackParamsEditBlocked(std::int32_t, std::uint8_t) const { return true; }

} // namespace velkora
