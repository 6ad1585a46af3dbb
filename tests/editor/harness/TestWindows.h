#pragma once

#include "editor/harness/TestProject.h"

#include <editor/frame/PluginEditor.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace velkora::editortest
{

// The plug-in's editor as a host shows it: a processor holding the test's project, and the editor it
// makes through createEditorIfNeeded, on the desktop as a window of its own. The editor goes before the
// processor, as a host closes the window before it releases the instance.
class EditorWindow
{
public:
    explicit EditorWindow(const ProjectSpec& project = {});
    ~EditorWindow();

    PluginProcessor& processor() { return *pluginProcessor; }
    PluginEditor& editor() { return *pluginEditor; }

    // The host's resize, through the editor's size check (its limits hold).
    void hostResize(int width, int height);

    // One tick of the refresh timer, then the asynchronous update it may have asked for.
    void tick();

    // The host closes the editor and keeps the processor, as when the user closes the plug-in's window.
    void closeEditor();
    bool hasEditor() const noexcept { return pluginEditor != nullptr; }

private:
    std::unique_ptr<PluginProcessor> pluginProcessor;
    std::unique_ptr<PluginEditor> pluginEditor;
};

// One component alone in a plain desktop window of the given size.
class ComponentWindow
{
public:
    ComponentWindow(juce::Component& content, int width, int height);
    ~ComponentWindow();

    juce::Component& window() { return holder; }

private:
    juce::Component holder;
};

// Adds a component to the desktop as a plain window, shows it at the top left and waits (briefly) until
// the display shows it.
void showOnDesktop(juce::Component& window);

// Puts the real pointer at a position in the window and waits (briefly) until the display has it there. JUCE's
// buttons ask the windowing system where the pointer is when a drag moves, so a drag over a button needs
// the pointer where the user's would be.
void pointAt(juce::Component& window, juce::Point<int> positionInWindow);
// Puts the real pointer well outside the window, where its reports cannot reach a synthetic drag in it.
void pointOutside(juce::Component& window);

// Call-outs: JUCE keeps one open only while a window of the process has the input focus, and points a
// menu at the display's pointer, which synthetic input does not move. This gives the window the focus and
// puts the pointer at a position in it, waiting (briefly) for both.
void focusAndPointAt(juce::Component& window, juce::Point<int> positionInWindow);
// The call-out box shown on the desktop, if any.
juce::CallOutBox* findShownCallout();
// Waits (briefly) until no call-out is shown, then lets the messages its closing posted arrive; false when
// one is still shown.
bool waitUntilNoCallout();

} // namespace velkora::editortest
