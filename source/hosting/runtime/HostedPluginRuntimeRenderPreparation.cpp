#include "hosting/runtime/HostedPluginRuntime.h"

namespace velkora
{

HostedPluginRuntime::RenderPreparationToken HostedPluginRuntime::getRenderPreparationToken() const
{
    const juce::ScopedLock lock(runtimeLock);
    return {renderIdentity.load(), preparationSerialCounter};
}

// Placeholder until the preparation handshake is built: nothing is acknowledged.
void HostedPluginRuntime::completeRenderPreparation(RenderPreparationToken) {}

void HostedPluginRuntime::publishHostPosition(const juce::Optional<juce::AudioPlayHead::PositionInfo>&) noexcept {}

} // namespace velkora
