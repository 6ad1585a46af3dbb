#include "processor/childeditor/HostedEditorSession.h"

#include "processor/childeditor/HostedEditorWindow.h"

namespace velkora
{

HostedEditorSession::HostedEditorSession() = default;
HostedEditorSession::~HostedEditorSession() = default;
HostedEditorSession::HostedEditorSession(HostedEditorSession&&) noexcept = default;
HostedEditorSession& HostedEditorSession::operator=(HostedEditorSession&&) noexcept = default;

// Placeholder bodies until the controller lands: the fixed answers of a session without an engine.
bool HostedEditorSession::isAuthoringSettled() const { return true; }
bool HostedEditorSession::hasEngine() const { return false; }
bool HostedEditorSession::hasLoadedChild() const { return false; }
std::uint64_t HostedEditorSession::getChildToken() const { return 0; }
juce::AudioPluginInstance* HostedEditorSession::getAuthoringInstance() const { return nullptr; }
std::uint64_t HostedEditorSession::getParameterCaptureState() const { return 0xffffffffull; }
void HostedEditorSession::refreshChildState() const {}
std::uint64_t HostedEditorSession::mountEditorSession(bool) const { return 0; }
HostedPluginRuntime::EditorMountStatus HostedEditorSession::settleEditorMountBaseline(std::uint64_t) const
{
    return {};
}
bool HostedEditorSession::markEditorEdited(std::uint64_t) const { return false; }
bool HostedEditorSession::commitEditorSession(std::uint64_t, std::uint64_t, std::uint64_t) const { return false; }
bool HostedEditorSession::finishEditorSession(std::uint64_t) const { return false; }
std::unique_ptr<juce::AudioProcessorEditor> HostedEditorSession::createCurrentEditor(std::uint64_t) const
{
    return {};
}

} // namespace velkora
