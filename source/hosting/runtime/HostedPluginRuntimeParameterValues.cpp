#include "hosting/runtime/HostedPluginRuntime.h"

#include <algorithm>

namespace velkora
{

void HostedPluginRuntime::applyRenderParameterValue(RenderParameterBinding::Entry& entry, float value) noexcept
{
    if (entry.renderParameter == nullptr)
        return;
    const ScopedCallingRuntime calling(this);
    entry.renderParameter->setValue(std::clamp(value, 0.0f, 1.0f));
}

// Placeholders until settlement is built.
void HostedPluginRuntime::pumpAuthoringPreview() {}

void HostedPluginRuntime::scheduleAuthoringControlService() {}

} // namespace velkora
