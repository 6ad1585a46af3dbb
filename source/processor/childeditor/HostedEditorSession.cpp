/*
 * Passes the session's questions and commands to the engine of the runtime it holds, and finishes
 * a mounted editor session when its holder is destroyed or overwritten. The engine is looked up
 * anew on each call, so a runtime whose engine does not exist yet behaves like an empty session. A
 * nonzero sessionToken means a finish is still owed, and moving or finishing sets it back to zero
 * so that it is not asked for twice.
 */
#include "processor/childeditor/HostedEditorSession.h"

#include "engine/track/TrackEngine.h"
#include "processor/childeditor/HostedEditorWindow.h"

#include <utility>

namespace velkora
{

// Defined here because the header only forward-declares HostedEditorWindow, and the unique_ptr
// needs the complete type to destroy it.
HostedEditorSession::HostedEditorSession() = default;

HostedEditorSession::~HostedEditorSession()
{
    finishHeldSession();
}

HostedEditorSession::HostedEditorSession(HostedEditorSession&& other) noexcept
    : HostedEditorSessionFields(std::move(other))
{
    // Moving an integer leaves the source's value in place, unlike the two pointers, so the token
    // is cleared by hand and only one object holds it.
    other.sessionToken = 0;
}

HostedEditorSession& HostedEditorSession::operator=(HostedEditorSession&& other) noexcept
{
    // Without this test, a self-assignment would close the window and finish the session it was
    // meant to keep.
    if (this != &other)
    {
        // Must come before the fields are overwritten: the finish needs the old token together
        // with the old runtime.
        finishHeldSession();
        HostedEditorSessionFields::operator=(std::move(other));
        other.sessionToken = 0;
    }
    return *this;
}

void HostedEditorSession::finishHeldSession() noexcept
{
    // As a close does: the editor goes first, then the finish undoes what the child did as it went. The
    // first call only starts the finish; the runtime completes it by itself after its grace period.
    window.reset();
    // The token is zeroed before the engine is called: 7 is passed on, 0 stays behind, and a
    // second call does nothing.
    if (sessionToken != 0)
        finishEditorSession(std::exchange(sessionToken, 0));
}

namespace
{
// The engine of the session's runtime; null without a runtime or before its engine exists.
TrackEngine* engineOf(const HostedEditorSession& session) noexcept
{
    return session.runtime != nullptr ? session.runtime->engine.get() : nullptr;
}
} // namespace

// Each asks the held runtime's engine; a session holding none gets the answer a missing track gives.

bool HostedEditorSession::isAuthoringSettled() const
{
    auto* engine = engineOf(*this);
    // Without an engine there is nothing to wait for, so the answer is true, not false as in the
    // other yes-or-no queries.
    return engine == nullptr || engine->getRuntime().isAuthoringSettled();
}

bool HostedEditorSession::hasEngine() const
{
    return engineOf(*this) != nullptr;
}

bool HostedEditorSession::hasLoadedChild() const
{
    auto* engine = engineOf(*this);
    return engine != nullptr && engine->getRuntime().hasLoadedChild();
}

std::uint64_t HostedEditorSession::getChildToken() const
{
    const auto* engine = engineOf(*this);
    return engine != nullptr ? engine->getChildInstallCount() : 0;
}

juce::AudioPluginInstance* HostedEditorSession::getAuthoringInstance() const
{
    auto* engine = engineOf(*this);
    // The plain pointer does not keep the instance alive; a caller must not hold on to it across a
    // change of child.
    return engine != nullptr ? engine->getRuntime().getAuthoringInstance().get() : nullptr;
}

std::uint64_t HostedEditorSession::getParameterCaptureState() const
{
    auto* engine = engineOf(*this);
    return engine != nullptr ? engine->getRuntime().getParameterCaptureState() : 0xffffffffull;
}

void HostedEditorSession::refreshChildState() const
{
    if (auto* engine = engineOf(*this))
        engine->refreshChildState();
}

std::uint64_t HostedEditorSession::mountEditorSession(bool longWait) const
{
    auto* engine = engineOf(*this);
    // The 0 given without an engine equals sessionToken's empty value, so storing it leaves no
    // finish owed.
    return engine != nullptr ? engine->mountEditorSession(longWait) : 0;
}

HostedPluginRuntime::EditorMountStatus
HostedEditorSession::settleEditorMountBaseline(std::uint64_t token) const
{
    auto* engine = engineOf(*this);
    return engine != nullptr ? engine->settleEditorMountBaseline(token)
                             : HostedPluginRuntime::EditorMountStatus{};
}

bool HostedEditorSession::markEditorEdited(std::uint64_t token) const
{
    auto* engine = engineOf(*this);
    return engine != nullptr && engine->markEditorEdited(token);
}

bool HostedEditorSession::commitEditorSession(std::uint64_t token, std::uint64_t editorRevision,
                                              std::uint64_t authoringRevision) const
{
    auto* engine = engineOf(*this);
    return engine != nullptr && engine->commitEditorSession(token, editorRevision, authoringRevision);
}

bool HostedEditorSession::finishEditorSession(std::uint64_t token) const
{
    auto* engine = engineOf(*this);
    return engine != nullptr && engine->finishEditorSession(token);
}

std::unique_ptr<juce::AudioProcessorEditor>
HostedEditorSession::createCurrentEditor(std::uint64_t token) const
{
    auto* engine = engineOf(*this);
    return engine != nullptr ? engine->createCurrentEditor(token) : nullptr;
}

} // namespace velkora
