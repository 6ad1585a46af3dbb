#include "hosting/runtime/HostedPluginRuntime.h"

namespace velkora
{

bool HostedPluginRuntime::isRestoreWindowOpen() const noexcept
{
    return expectedProgram.load() != -1 && !baselineInvalidated.load();
}

// Placeholders until the restore baseline is built: no window ever opens.
HostedPluginRuntime::RestoreWindowVerdict HostedPluginRuntime::applyRestoreWindowRules(const RestoreWindowReport&)
{
    return RestoreWindowVerdict::handle;
}

void HostedPluginRuntime::armPostRestoreProgramExpectation(int) {}

void HostedPluginRuntime::refreshBaselineStateFromAuthoring(juce::AudioPluginInstance&) {}

void HostedPluginRuntime::invalidateRestoreBaseline(juce::AudioPluginInstance*) {}

} // namespace velkora
