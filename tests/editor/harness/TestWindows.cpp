#include "editor/harness/TestWindows.h"

#include "editor/harness/ComponentSearch.h"
#include "editor/harness/HostFrame.h"
#include "editor/harness/JuceDisplayEvents.h"

#include <editor/help/HelpTooltipWindow.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>

#include <memory>
#include <stdexcept>

#include <poll.h>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace velkora::editortest
{

void showOnDesktop(juce::Component& window, juce::Point<int> topLeft)
{
    window.setTopLeftPosition(topLeft);
    window.addToDesktop(0);
    window.setVisible(true);
    window.toFront(true);
    runMessageLoopUntil([&window] { return window.getPeer() != nullptr && window.isShowing(); },
                        messageLoopEventTimeoutMs);
    // Let the server map the window, so that keyboard focus can go to it.
    runMessageLoopUntil([&window] { return window.getPeer()->isFocused(); }, messageLoopEventTimeoutMs);
}

EditorWindow::EditorWindow(const ProjectSpec& project, WindowForm form, juce::Point<int> topLeft)
    : pluginProcessor(makeProcessor(project)), windowForm(form), windowTopLeft(topLeft)
{
    openEditor();
}

void EditorWindow::openEditor()
{
    if (pluginEditor != nullptr)
        throw std::logic_error("The editor is open already");
    auto* created = pluginProcessor->createEditorIfNeeded();
    pluginEditor.reset(dynamic_cast<PluginEditor*>(created));
    if (pluginEditor == nullptr)
    {
        delete created;
        throw std::logic_error("The processor made no PluginEditor");
    }
    if (windowForm == WindowForm::inHostFrame)
        host = std::make_unique<HostFrame>(*pluginEditor, windowTopLeft);
    else
        showOnDesktop(*pluginEditor, windowTopLeft);
}

EditorWindow::~EditorWindow()
{
    closeEditor();
    pluginProcessor.reset();
}

juce::Component& EditorWindow::topLevel()
{
    return host != nullptr ? host->clientComponent() : *pluginEditor;
}

juce::Point<int> EditorWindow::centreOnScreen(juce::Component& component)
{
    return windowOnScreen(topLevel()) + centreInWindow(component);
}

void EditorWindow::closeEditor(CloseOrder order)
{
    if (pluginEditor != nullptr)
    {
        if (order == CloseOrder::offScreenFirst)
            topLevel().removeFromDesktop();
        pluginProcessor->editorBeingDeleted(pluginEditor.get());
        pluginEditor.reset();
    }
    host.reset();
}

void EditorWindow::hostResize(int width, int height)
{
    pluginEditor->setBoundsConstrained(pluginEditor->getBounds().withSize(width, height));
}

void EditorWindow::tick()
{
    static_cast<juce::Timer&>(*pluginEditor).timerCallback();
    pluginEditor->handleUpdateNowIfNeeded();
}

ComponentWindow::ComponentWindow(juce::Component& content, int width, int height, WindowForm form)
{
    holder.setOpaque(false);
    holder.setSize(width, height);
    content.setBounds(holder.getLocalBounds());
    holder.addAndMakeVisible(content);
    if (form == WindowForm::inHostFrame)
        host = std::make_unique<HostFrame>(holder, juce::Point<int>());
    else
        showOnDesktop(holder);
}

juce::Point<int> ComponentWindow::toScreen(juce::Point<int> inWindow)
{
    return windowOnScreen(*holder.getTopLevelComponent()) + inWindow;
}

ComponentWindow::~ComponentWindow()
{
    if (host != nullptr)
        host.reset();
    else
        holder.removeFromDesktop();
    holder.removeAllChildren();
}

void focusAndPointAt(juce::Component& window, juce::Point<int> positionInWindow)
{
    if (auto* peer = window.getPeer())
    {
        peer->grabFocus();
        runMessageLoopUntil([peer] { return peer->isFocused(); }, messageLoopEventTimeoutMs);
    }
    pointAt(window, positionInWindow);
}

namespace
{
Window nativeWindowOf(juce::ComponentPeer& peer)
{
    return static_cast<Window>(reinterpret_cast<juce::pointer_sized_uint>(peer.getNativeHandle()));
}

// The harness's own connection to the display, for its questions and messages to JUCE's windows.
Display* harnessDisplay()
{
    static const std::unique_ptr<Display, int (*)(Display*)> connection(XOpenDisplay(nullptr),
                                                                        &XCloseDisplay);
    return connection.get();
}

void movePointerTo(juce::Component& window, juce::Point<int> onScreen)
{
    juce::Desktop::setMousePosition(onScreen);
    runMessageLoopUntil([onScreen] { return juce::Desktop::getMousePosition() == onScreen; },
                        messageLoopEventTimeoutMs);
    deliverQueuedReports(window);
}
} // namespace

// Xlib reads whatever events wait on the connection while it waits for a reply (the pointer queries
// here, JUCE's own paint checks), and JUCE dispatches X events only when the connection's socket has
// data. So the motion and leave reports of a pointer move can sit in Xlib's queue until some later event
// wakes the loop: in the middle of a synthetic drag, where a stale motion report carries the drag back to
// the pointer's old position. A window's focus report can wait there too, for as long as nothing else
// comes. This sends the window a message that JUCE ignores, from a second connection; the server has
// written it by the time that connection's round trip returns, and the loop that wakes for it dispatches
// everything queued before it. A round trip of JUCE's can take the message itself into the queue before
// the loop wakes, so it goes again until JUCE holds nothing undispatched.
void deliverQueuedReports(juce::Component& window)
{
    auto* peer = window.getPeer();
    auto* display = harnessDisplay();
    if (peer == nullptr || display == nullptr)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = nativeWindowOf(*peer);
    event.xclient.message_type = XInternAtom(display, "VELKORA_TEST_WAKE", False);
    event.xclient.format = 32;
    constexpr int wakeIntervalMs = 50;
    const auto deadline =
        juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(messageLoopEventTimeoutMs);
    do
    {
        XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
        XSync(display, False);
    } while (!runMessageLoopUntil([] { return !juceHoldsUndispatchedXEvents(); }, wakeIntervalMs) &&
             juce::Time::getMillisecondCounter() < deadline);
}

juce::Point<int> windowOnScreen(juce::Component& topLevel)
{
    auto* peer = topLevel.getPeer();
    auto* display = harnessDisplay();
    if (peer == nullptr || display == nullptr)
        throw std::logic_error("The window to find on the screen is not on the display");
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display, nativeWindowOf(*peer), DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y};
}

OtherProgramWindow::OtherProgramWindow(juce::Rectangle<int> windowBounds) : bounds(windowBounds)
{
    auto* connection = XOpenDisplay(nullptr);
    if (connection == nullptr)
        throw std::runtime_error("No display for another program's window");
    display = connection;
    const auto window = XCreateSimpleWindow(connection, DefaultRootWindow(connection), bounds.getX(),
                                            bounds.getY(), static_cast<unsigned>(bounds.getWidth()),
                                            static_cast<unsigned>(bounds.getHeight()), 0, 0, 0);
    windowId = window;
    XSelectInput(connection, window, StructureNotifyMask);
    XMapWindow(connection, window);
    XFlush(connection);

    // The focus goes only to a window the server shows.
    const auto deadline =
        juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(messageLoopEventTimeoutMs);
    XEvent event{};
    while (!XCheckTypedWindowEvent(connection, window, MapNotify, &event))
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= deadline)
        {
            XDestroyWindow(connection, window);
            XCloseDisplay(connection);
            throw std::runtime_error("Another program's window was never shown");
        }
        pollfd readable{ConnectionNumber(connection), POLLIN, 0};
        poll(&readable, 1, static_cast<int>(deadline - now));
    }
}

OtherProgramWindow::~OtherProgramWindow()
{
    auto* connection = static_cast<Display*>(display);
    XDestroyWindow(connection, static_cast<Window>(windowId));
    XCloseDisplay(connection);
}

void OtherProgramWindow::hide()
{
    auto* connection = static_cast<Display*>(display);
    XUnmapWindow(connection, static_cast<Window>(windowId));
    XSync(connection, False);
}

void OtherProgramWindow::show()
{
    auto* connection = static_cast<Display*>(display);
    XMapWindow(connection, static_cast<Window>(windowId));
    XSync(connection, False);
    // A window manager maps it in its own time.
    runMessageLoopUntil(
        [this, connection]
        {
            XWindowAttributes attributes{};
            return XGetWindowAttributes(connection, static_cast<Window>(windowId), &attributes) != 0 &&
                   attributes.map_state == IsViewable;
        },
        messageLoopEventTimeoutMs);
}

void OtherProgramWindow::raise()
{
    auto* connection = static_cast<Display*>(display);
    XRaiseWindow(connection, static_cast<Window>(windowId));
    XSync(connection, False);
}

void OtherProgramWindow::takeFocusFrom(juce::Component& window)
{
    // A report that the window got the focus may still wait in JUCE's queue; read after the focus has gone,
    // it would make JUCE ignore the loss as well.
    deliverQueuedReports(window);
    takeFocusNow();
    deliverQueuedReports(window);
}

void OtherProgramWindow::takeFocusNow()
{
    auto* connection = static_cast<Display*>(display);
    XSetInputFocus(connection, static_cast<Window>(windowId), RevertToParent, CurrentTime);
    XSync(connection, False);
}

void OtherProgramWindow::giveFocusBack(juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        throw std::logic_error("The window to give the focus back to is not on the desktop");
    auto* connection = static_cast<Display*>(display);
    XSetInputFocus(connection, nativeWindowOf(*peer), RevertToParent, CurrentTime);
    XSync(connection, False);
    deliverQueuedReports(window);
}

void pointAt(juce::Component& window, juce::Point<int> positionInWindow)
{
    movePointerTo(window, window.localPointToGlobal(positionInWindow));
}

void pointOutside(juce::Component& window)
{
    movePointerTo(window, window.getScreenBounds().getBottomRight() + juce::Point<int>(200, 200));
}

juce::CallOutBox* findShownCallout()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::CallOutBox*>(desktop.getComponent(i)); box && box->isVisible())
            return box;
    return nullptr;
}

bool waitUntilNoCallout()
{
    const bool closed =
        runMessageLoopUntil([] { return findShownCallout() == nullptr; }, messageLoopEventTimeoutMs);
    runMessageLoopUntilPostedMarkerRuns();
    return closed;
}

juce::CallOutBox* waitForFocusedCallout()
{
    // The box itself takes the focus when its window gets it; the posted focusing message then gives it to
    // the menu's search field or list.
    runMessageLoopUntil(
        []
        {
            auto* box = findShownCallout();
            auto* focused = juce::Component::getCurrentlyFocusedComponent();
            return box != nullptr && focused != nullptr && box->isParentOf(focused) &&
                   (dynamic_cast<juce::TextEditor*>(focused) != nullptr ||
                    dynamic_cast<juce::ListBox*>(focused) != nullptr);
        },
        messageLoopEventTimeoutMs);
    return findShownCallout();
}

juce::CallOutBox* waitForOpenedMenu()
{
    for (int round = 0; round < 3 && findShownCallout() == nullptr; ++round)
        runMessageLoopUntilPostedMarkerRuns();
    return findShownCallout() != nullptr ? waitForFocusedCallout() : nullptr;
}

void letRepaintsHappen()
{
    runMessageLoopUntilRunningTimersFired(100);
    runMessageLoopUntilRunningTimersFired(100);
}

void letAHelpCardHaveItsChance()
{
    // JUCE's tooltip windows look at the pointer on a 123 ms timer and time the rest with the real clock.
    constexpr int tooltipPollMs = 123;
    runMessageLoopUntilRunningTimersFired(tooltipPollMs);
    const auto rested = juce::Time::getMillisecondCounter();
    runMessageLoopUntil(
        [rested]
        { return juce::Time::getMillisecondCounter() - rested > (juce::uint32)HelpTooltipWindow::delayMs; },
        messageLoopEventTimeoutMs);
    runMessageLoopUntilRunningTimersFired(tooltipPollMs);
    runMessageLoopUntilRunningTimersFired(tooltipPollMs);
}

} // namespace velkora::editortest
