#pragma once

#include <hosting/seams/DisplayButtonQuery.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkora::editortest
{

// Input made by the display server, as from the user's own mouse and keyboard (the XTEST extension), on a
// connection of its own. A press goes to the window under the pointer and keys to the window with the input
// focus; every program hears them in the order the server made them, between the reports of focus it makes
// as windows ask for the focus. Each call returns once the server has made its events. JUCE reads them the
// next time its loop runs, with whatever else the server sent it by then (deliverQueuedReports).
class ServerInput
{
public:
    ServerInput();
    // Lets go of whatever this input still holds: the server keeps a key down for every client.
    ~ServerInput();

    ServerInput(const ServerInput&) = delete;
    ServerInput& operator=(const ServerInput&) = delete;

    // Left-button clicks at a point of the screen, `clicks` in quick succession, the pointer moved there in
    // the same instant.
    void click(juce::Point<int> onScreen, int clicks = 1);
    // The pointer moved to a point of the screen, no button pressed.
    void moveTo(juce::Point<int> onScreen);
    // The left button pressed where the pointer is, and held until releaseButton.
    void pressButton();
    void releaseButton();
    // Runs JUCE's loop until the server holds no mouse button: a click made has gone on to the windows,
    // however long a window manager held it. False when it still holds one after the harness's bound.
    bool waitUntilNoButtonHeld();
    // The same with Ctrl held, which stays held until releaseCtrl: the user lets it go once the window has
    // come forward, and a key let go before the window has the input focus is told to the window that had it.
    void ctrlClick(juce::Point<int> onScreen, int clicks = 1);
    void releaseCtrl();
    // Printable ASCII characters, with Shift where the keyboard needs it.
    void type(const juce::String& text);
    void pressReturn();

private:
    void tapKey(unsigned long keySym, bool shifted);
    void setKey(unsigned long keySym, bool down);
    void setButton(bool down);
    void sync();

    void* display = nullptr;
    bool ctrlHeld = false;
    bool buttonHeld = false;
    DisplayButtonQuery buttons;
};

} // namespace velkora::editortest
