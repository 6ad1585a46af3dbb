/*
 * Opens a track's child editor and drives it until revealed, each round advancing the test's
 * clock, ticking the editor and then running posted messages.
 */
#include "editor/harness/ChildEditorWindows.h"

#include <support/MessageLoopEvents.h>

namespace velkora::editortest
{

HostedEditorWindow* openRevealedChildWindow(EditorWindow& window, ScopedHostingClock& clock, int track)
{
    if (!window.editor().openHostedEditor(track))
        return nullptr;
    auto& session = window.editor().sessionForTrack(track)->editorSession;
    const auto revealed = [&session]
    {
        return !session.active && session.window != nullptr && session.window->isVisible() &&
               session.window->getAlpha() == 1.0f;
    };
    // At most 300 rounds of 20 ms, so 6 seconds of the test's clock.
    for (int i = 0; i < 300 && !revealed(); ++i)
    {
        clock.advance(20.0);
        window.tick();
        runMessageLoopUntilPostedMarkerRuns();
    }
    return revealed() ? session.window.get() : nullptr;
}

} // namespace velkora::editortest
