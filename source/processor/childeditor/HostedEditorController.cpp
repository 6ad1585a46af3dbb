#include "processor/childeditor/HostedEditorController.h"

#include "processor/frame/PluginProcessor.h"

namespace velkora
{

HostedEditorController::HostedEditorController(PluginProcessor& owner, Callbacks&& callbacksToUse)
    : processor(owner), callbacks(std::move(callbacksToUse))
{
}

// Placeholder bodies until the controller lands.
bool HostedEditorController::open(int, Session&) { return false; }
void HostedEditorController::updateSession(int, Session&, std::uint64_t, std::uint64_t&) {}
bool HostedEditorController::close(Session&, bool) { return false; }
bool HostedEditorController::releaseSession(Session&) { return false; }

} // namespace velkora
