#include "processor/childeditor/HostedPluginReplacer.h"

#include "processor/frame/PluginProcessor.h"

namespace velkora
{

HostedPluginReplacer::HostedPluginReplacer(PluginProcessor& owner, HostedEditorController& editorController,
                                           Callbacks&& callbacksToUse)
    : processor(owner), controller(editorController), callbacks(std::move(callbacksToUse))
{
}

// Placeholder bodies until the replacer lands.
void HostedPluginReplacer::requestReplacement(int, const juce::String&, Request&, HostedEditorController::Session&) {}
void HostedPluginReplacer::continueReplacement(int, Request&, HostedEditorController::Session&) {}
void HostedPluginReplacer::abandonRequest(Request&, HostedEditorController::Session&) {}

} // namespace velkora
