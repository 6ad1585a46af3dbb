#include "hosting/runtime/HostedPluginRuntime.h"

namespace velkora
{

// Placeholders until parameter learn is built.
void HostedPluginRuntime::noteLearnGestureStart(int, std::uint64_t) {}
void HostedPluginRuntime::noteLearnValueChange(int, std::uint64_t) {}
void HostedPluginRuntime::noteLearnStateChange(std::uint64_t) {}
void HostedPluginRuntime::resetParameterLearnForMapping() {}
void HostedPluginRuntime::endParameterLearnForDetach() {}
void HostedPluginRuntime::noteParameterInfoChange() {}

} // namespace velkora
