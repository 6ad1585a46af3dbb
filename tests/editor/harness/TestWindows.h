#pragma once

#include "editor/harness/TestProject.h"

#include <editor/frame/PluginEditor.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace velkora::editortest
{

class HostFrame;

// How a component shows: as a window of its own on the desktop, or as a VST 3 host on Linux shows a plug-in's
// editor (see HostFrame), which is what a test of focus needs.
enum class WindowForm
{
    ownWindow,
    inHostFrame,
};

// The plug-in's editor as a host shows it: a processor holding the test's project, and the editor it
// makes through createEditorIfNeeded, on the desktop with its top left at `topLeft`. The editor goes before
// the processor, as a host closes the window before it releases the instance.
class EditorWindow
{
public:
    explicit EditorWindow(const ProjectSpec& project = {}, WindowForm form = WindowForm::ownWindow,
                          juce::Point<int> topLeft = {});
    ~EditorWindow();

    PluginProcessor& processor() { return *pluginProcessor; }
    PluginEditor& editor() { return *pluginEditor; }
    // The component on the desktop: the editor, or the VST 3 client's component around it.
    juce::Component& topLevel();
    // The host's window around the editor; null in a window of its own.
    HostFrame* hostFrame() noexcept { return host.get(); }
    // A component's centre on the screen, where the display server has the window (a window manager may have
    // moved it from where it was asked to go).
    juce::Point<int> centreOnScreen(juce::Component& component);

    // The host's resize, through the editor's size check (its limits hold).
    void hostResize(int width, int height);

    // One tick of the refresh timer, then the asynchronous update it may have asked for.
    void tick();

    // The host closes the editor and keeps the processor, as when the user closes the plug-in's window.
    // Most hosts take the window off the screen first; JUCE's VST 3 client on Linux deletes the editor
    // while it still shows.
    enum class CloseOrder
    {
        offScreenFirst,
        whileShowing,
    };
    void closeEditor(CloseOrder order = CloseOrder::offScreenFirst);
    bool hasEditor() const noexcept { return pluginEditor != nullptr; }
    // The host opens the editor again after a close, as it first showed it.
    void openEditor();

private:
    std::unique_ptr<PluginProcessor> pluginProcessor;
    std::unique_ptr<PluginEditor> pluginEditor;
    std::unique_ptr<HostFrame> host;
    WindowForm windowForm;
    juce::Point<int> windowTopLeft;
};

// One component alone in a plain window of the given size, at the top left of the screen.
class ComponentWindow
{
public:
    ComponentWindow(juce::Component& content, int width, int height, WindowForm form = WindowForm::ownWindow);
    ~ComponentWindow();

    juce::Component& window() { return holder; }
    // A point of the window, on the screen, where the display server has the window.
    juce::Point<int> toScreen(juce::Point<int> inWindow);

private:
    juce::Component holder;
    std::unique_ptr<HostFrame> host;
};

// A window of another program on the display (the host's own window, say), through a connection of its
// own: giving it the input focus takes the focus from this process's windows as a click into another
// program does, and JUCE hears of it from the server as it would then.
class OtherProgramWindow
{
public:
    // A window of the given bounds on the screen; small, at the top left, unless said otherwise.
    explicit OtherProgramWindow(juce::Rectangle<int> bounds = {0, 0, 40, 40});
    ~OtherProgramWindow();

    OtherProgramWindow(const OtherProgramWindow&) = delete;
    OtherProgramWindow& operator=(const OtherProgramWindow&) = delete;

    // Moves the input focus from the given window of ours into this one, or back. Each returns once the
    // server has moved it and JUCE has dispatched the reports the server sent it.
    void takeFocusFrom(juce::Component& window);
    void giveFocusBack(juce::Component& window);
    // Takes the input focus into this window at once, waiting for the server but not for JUCE: what a window
    // manager or host does when it takes the focus back right after JUCE asked for it.
    void takeFocusNow();

    // The window taken off the screen and shown again, as a window manager minimises it or moves it to
    // another desktop, or a host hides its plug-in's window. Each returns once the server has done it.
    void hide();
    void show();
    // The window put above every other, as a window manager raises one. Returns once the server has done it.
    void raise();

    // The window's own handle, for a window of ours to be made inside it.
    unsigned long nativeHandle() const noexcept { return windowId; }
    // The other program's own connection to the display (a Display*).
    void* connection() const noexcept { return display; }
    juce::Rectangle<int> getBounds() const noexcept { return bounds; }

private:
    void* display = nullptr;
    unsigned long windowId = 0;
    juce::Rectangle<int> bounds;
};

// Where the display server has a top-level component's window on the screen: its top left, inside whatever
// frame a window manager or a host put around it.
juce::Point<int> windowOnScreen(juce::Component& topLevel);

// Returns once JUCE has dispatched every report the display server sent the window's connection before
// this call (a focus report that JUCE's own request for the focus caused, say), which could otherwise wait
// in JUCE's queue until some later event wakes its loop.
void deliverQueuedReports(juce::Component& window);

// Adds a component to the desktop as a plain window, shows it at the given place (the top left unless said
// otherwise) and waits (briefly) until the display shows it.
void showOnDesktop(juce::Component& window, juce::Point<int> topLeft = {});

// Puts the real pointer at a position in the window and waits until the display has it there. JUCE's
// buttons ask the windowing system where the pointer is when a drag moves, so a drag over a button needs
// the pointer where the user's would be.
void pointAt(juce::Component& window, juce::Point<int> positionInWindow);
// Puts the real pointer well outside the window, where its reports cannot reach a synthetic drag in it.
void pointOutside(juce::Component& window);

// Call-outs: JUCE keeps one open only while a window of the process has the input focus, and points a
// menu at the display's pointer, which synthetic input does not move. This gives the window the focus and
// puts the pointer at a position in it, waiting for both.
void focusAndPointAt(juce::Component& window, juce::Point<int> positionInWindow);
// The call-out box shown on the desktop, if any.
juce::CallOutBox* findShownCallout();
// Waits until no call-out is shown, then until the messages its closing posted have run; false when one is
// still shown.
bool waitUntilNoCallout();
// Waits until the search field or list of a shown call-out holds the keyboard focus (a menu takes it in a
// message posted as it opens) and returns the call-out; the shown call-out without the focus when that never
// came, or null when none is shown.
juce::CallOutBox* waitForFocusedCallout();

// The menu an input just opened, or null when it opened none: the messages the input posted have run (and
// those they posted in turn), and a shown call-out has taken the focus (see waitForFocusedCallout).
juce::CallOutBox* waitForOpenedMenu();

// For a test that shows a window paints nothing: the windows repaint on their display-refresh timer, and
// once the timers up to 100 ms have fired twice, a repaint asked for before has had its chance.
void letRepaintsHappen();

// For a test that shows no help card appears where the pointer rests: waits until every help window has
// looked at the pointer, then for the delay after which a card would show, then until each has looked again.
void letAHelpCardHaveItsChance();

} // namespace velkora::editortest
