/*
 * Makes mouse and keyboard input through XTEST on a private connection. The small helpers only
 * queue fake events in Xlib's buffer, and the public calls end with a sync that makes the server
 * process them in order. Two flags remember whether the button and Ctrl are down, so that the
 * release calls can be repeated and the destructor can undo what is left.
 */
#include "editor/harness/ServerInput.h"

#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>

#include <stdexcept>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace velkora::editortest
{
namespace
{
Display* connectionOf(void* display)
{
    return static_cast<Display*>(display);
}
} // namespace

ServerInput::ServerInput()
{
    auto* connection = XOpenDisplay(nullptr);
    if (connection == nullptr)
        throw std::runtime_error("No display for the server's input");
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(connection, &eventBase, &errorBase, &major, &minor))
    {
        // The destructor does not run when a constructor throws, so the connection is closed here.
        XCloseDisplay(connection);
        throw std::runtime_error("The display has no XTEST extension");
    }
    display = connection;
}

ServerInput::~ServerInput()
{
    // The releases need the connection, so they come before it is closed.
    releaseButton();
    releaseCtrl();
    XCloseDisplay(connectionOf(display));
}

void ServerInput::sync()
{
    XSync(connectionOf(display), False);
}

void ServerInput::setButton(bool down)
{
    XTestFakeButtonEvent(connectionOf(display), Button1, down ? True : False, CurrentTime);
}

void ServerInput::setKey(unsigned long keySym, bool down)
{
    auto* connection = connectionOf(display);
    const auto code = XKeysymToKeycode(connection, static_cast<KeySym>(keySym));
    if (code == 0)
        throw std::runtime_error("The keyboard has no key for a symbol the test types");
    XTestFakeKeyEvent(connection, code, down ? True : False, CurrentTime);
}

void ServerInput::moveTo(juce::Point<int> onScreen)
{
    // Screen -1 means the screen the pointer is on now.
    XTestFakeMotionEvent(connectionOf(display), -1, onScreen.x, onScreen.y, CurrentTime);
    sync();
}

void ServerInput::pressButton()
{
    buttonHeld = true;
    setButton(true);
    sync();
}

void ServerInput::releaseButton()
{
    if (!buttonHeld)
        return;
    buttonHeld = false;
    setButton(false);
    sync();
}

bool ServerInput::waitUntilNoButtonHeld()
{
    return runMessageLoopUntil(
        [this]
        {
            const auto held = buttons.query();
            // No answer from the query counts as still held, so the loop goes on waiting.
            return held && !held->left && !held->middle && !held->right;
        },
        messageLoopEventTimeoutMs);
}

void ServerInput::click(juce::Point<int> onScreen, int clicks)
{
    XTestFakeMotionEvent(connectionOf(display), -1, onScreen.x, onScreen.y, CurrentTime);
    for (int i = 0; i < clicks; ++i)
    {
        setButton(true);
        setButton(false);
    }
    // One sync for the whole batch: two clicks go out as motion, press, release, press, release,
    // with no round trip between them.
    sync();
}

void ServerInput::ctrlClick(juce::Point<int> onScreen, int clicks)
{
    if (!ctrlHeld)
        setKey(XK_Control_L, true);
    // Set only after the key press was queued, so a throw from setKey leaves nothing to release.
    ctrlHeld = true;
    click(onScreen, clicks);
}

void ServerInput::releaseCtrl()
{
    if (!ctrlHeld)
        return;
    ctrlHeld = false;
    setKey(XK_Control_L, false);
    sync();
}

void ServerInput::tapKey(unsigned long keySym, bool shifted)
{
    if (shifted)
        setKey(XK_Shift_L, true);
    setKey(keySym, true);
    setKey(keySym, false);
    if (shifted)
        setKey(XK_Shift_L, false);
}

void ServerInput::type(const juce::String& text)
{
    auto* connection = connectionOf(display);
    for (auto character : text)
    {
        if (character < 0x20 || character > 0x7e)
            throw std::logic_error("Only printable ASCII is typed");
        // The keysyms of printable ASCII are the characters' own codes.
        const auto keySym = static_cast<KeySym>(character);
        const auto code = XKeysymToKeycode(connection, keySym);
        // Shift is needed when the key's unshifted symbol is another one: on a US layout the key
        // for 'A' gives 'a' unshifted. A code of 0 leaves this false, so setKey throws before
        // Shift goes down.
        const bool shifted = code != 0 && XkbKeycodeToKeysym(connection, code, 0, 0) != keySym;
        tapKey(keySym, shifted);
    }
    sync();
}

void ServerInput::pressReturn()
{
    tapKey(XK_Return, false);
    sync();
}

} // namespace velkora::editortest
