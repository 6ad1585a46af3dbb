// JUCE's connection to the display, through the X headers JUCE offers to the modules built on it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "hosting/seams/JuceDisplayQueue.h"

#include <poll.h>

namespace velkora
{
namespace
{
::Display* juceDisplay()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr ? system->getDisplay() : nullptr;
}

// Xlib's queue, oldest first. A release of a held button ahead of every press of a mouse button JUCE tracks
// ends JUCE's press; one behind such a press is the new click's. A press of a held button ahead of every
// release of that button shows the held press's release went unheard: the server presses a button only
// once it has released it.
struct QueueScan
{
    unsigned int heldButtons = 0; // bit n for X button n
    unsigned int releasedButtons = 0;
    bool pressSeen = false;
    bool releaseFirst = false;
    bool heldPressedAgain = false;
};

bool tracked(unsigned int button)
{
    return button >= Button1 && button <= Button3;
}

// Leaves every event where it is.
Bool noteHeldButtons(::Display*, XEvent* event, XPointer state)
{
    auto& scan = *reinterpret_cast<QueueScan*>(state);
    if (event->type != ButtonPress && event->type != ButtonRelease)
        return False;
    const auto button = event->xbutton.button;
    if (!tracked(button))
        return False;
    const auto bit = 1u << button;
    if (event->type == ButtonPress)
    {
        if ((scan.heldButtons & bit) != 0 && (scan.releasedButtons & bit) == 0)
            scan.heldPressedAgain = true;
        scan.pressSeen = true;
    }
    else if ((scan.heldButtons & bit) != 0)
    {
        scan.releaseFirst = scan.releaseFirst || !scan.pressSeen;
        scan.releasedButtons |= bit;
    }
    return False;
}

// JUCE's loop reads its connection only when the socket has data, and a round trip on the connection (ours,
// or JUCE's own while it paints) reads whatever came before the reply into Xlib's queue. Events left there
// wait for the next data on the socket. This gives the socket some while any wait: a message to one of
// JUCE's windows, of a type JUCE ignores, makes its loop read the connection and dispatch the queue in its
// next turn. A round trip of JUCE's may take the message into the queue too, so it goes again on the next
// tick while events wait unannounced.
class QueuedEventsWake : public juce::Timer, private juce::DeletedAtShutdown
{
public:
    ~QueuedEventsWake() override { clearSingletonInstance(); }

    // Display locked.
    void wakeWhileQueued(::Display* display)
    {
        ticksLeft = maximumTicks;
        sendWake(display);
        startTimer(tickMs);
    }

    JUCE_DECLARE_SINGLETON(QueuedEventsWake, false)

private:
    static constexpr int tickMs = 5;
    static constexpr int maximumTicks = 200; // a queue that never drains is not woken for ever

    void timerCallback() override
    {
        auto* display = juceDisplay();
        if (display == nullptr || --ticksLeft <= 0)
        {
            stopTimer();
            return;
        }
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        if (XEventsQueued(display, QueuedAlready) == 0)
        {
            stopTimer();
            return;
        }
        pollfd socket{ConnectionNumber(display), POLLIN, 0};
        if (poll(&socket, 1, 0) <= 0)
            sendWake(display);
    }

    void sendWake(::Display* display)
    {
        auto* peer = juce::ComponentPeer::getNumPeers() > 0 ? juce::ComponentPeer::getPeer(0) : nullptr;
        if (peer == nullptr)
            return;
        const auto window =
            static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle()));
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.display = display;
        message.xclient.window = window;
        if (wakeType == 0)
            wakeType = XInternAtom(display, "VELKORA_WAKE", False);
        message.xclient.message_type = wakeType;
        message.xclient.format = 32;
        XSendEvent(display, window, False, NoEventMask, &message);
        XFlush(display);
    }

    int ticksLeft = 0;
    Atom wakeType = 0;
};

JUCE_IMPLEMENT_SINGLETON(QueuedEventsWake)

QueueScan scanFor(const juce::ModifierKeys& held)
{
    QueueScan scan;
    auto* display = juceDisplay();
    if (display == nullptr)
        return scan;
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    // Every event the server sent the connection before answering is in Xlib's queue by now.
    XSync(display, False);
    // Buttons as JUCE maps them from a pointer of three or more.
    if (held.isLeftButtonDown())
        scan.heldButtons |= 1u << Button1;
    if (held.isMiddleButtonDown())
        scan.heldButtons |= 1u << Button2;
    if (held.isRightButtonDown())
        scan.heldButtons |= 1u << Button3;
    XEvent unused;
    XCheckIfEvent(display, &unused, noteHeldButtons, reinterpret_cast<XPointer>(&scan));
    if (XEventsQueued(display, QueuedAlready) > 0)
        QueuedEventsWake::getInstance()->wakeWhileQueued(display);
    return scan;
}
} // namespace

bool JuceDisplayQueue::holdsTheReleaseOf(const juce::ModifierKeys& held)
{
    return scanFor(held).releaseFirst;
}

bool JuceDisplayQueue::holdsANewPressOf(const juce::ModifierKeys& held)
{
    return scanFor(held).heldPressedAgain;
}

} // namespace velkora
