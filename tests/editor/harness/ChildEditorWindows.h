#pragma once

#include "editor/harness/TestWindows.h"

#include <processor/childeditor/HostedEditorWindow.h>
#include <support/ScopedHostingClock.h>

namespace velkora::editortest
{

// Opens the editor window of a track's child and runs the editor's refresh, 20 ms of the test's clock a tick,
// until the window is revealed and its session idle. The window, or null when that never came.
HostedEditorWindow* openRevealedChildWindow(EditorWindow& window, ScopedHostingClock& clock, int track);

} // namespace velkora::editortest
