#pragma once

namespace velkora::editortest
{

class EditorWindow;

// What the header's screenshot states do to an open editor before it is captured.
// MOD 1 to 4 at 0, 12.5%, 50% and 100%, the output at -INF, each set through its knob.
void setHeaderValues(EditorWindow& window);
// A PLAY change waiting for its bar line, in the lit phase of its blink.
void showPlayPending(EditorWindow& window);
// The play mode switched to TRIGGER by a click.
void switchToTriggerMode(EditorWindow& window);
// The scale menu opened by a click on the scale button (the call-out is written separately).
void openScaleMenu(EditorWindow& window);
// HELP on and the OUTPUT knob's card shown after the pointer rested on it (the card is a window of its own,
// written separately).
void showOutputHelpCard(EditorWindow& window);

} // namespace velkora::editortest
