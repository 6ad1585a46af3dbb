#include "editor/harness/TestWindows.h"

#include <support/MessageLoop.h>

#include <stdexcept>

namespace velkora::editortest
{

void showOnDesktop(juce::Component& window)
{
    window.setTopLeftPosition(0, 0);
    window.addToDesktop(0);
    window.setVisible(true);
    window.toFront(true);
    runMessageLoopUntil([&window] { return window.getPeer() != nullptr && window.isShowing(); }, 2000);
    // Let the server map the window, so that keyboard focus can go to it.
    runMessageLoopUntil([&window] { return window.getPeer()->isFocused(); }, 500);
}

EditorWindow::EditorWindow(const ProjectSpec& project) : pluginProcessor(makeProcessor(project))
{
    auto* created = pluginProcessor->createEditorIfNeeded();
    pluginEditor.reset(dynamic_cast<PluginEditor*>(created));
    if (pluginEditor == nullptr)
    {
        delete created;
        throw std::logic_error("The processor made no PluginEditor");
    }
    showOnDesktop(*pluginEditor);
}

EditorWindow::~EditorWindow()
{
    closeEditor();
    pluginProcessor.reset();
}

void EditorWindow::closeEditor()
{
    if (pluginEditor != nullptr)
    {
        pluginEditor->removeFromDesktop();
        pluginProcessor->editorBeingDeleted(pluginEditor.get());
        pluginEditor.reset();
    }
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

ComponentWindow::ComponentWindow(juce::Component& content, int width, int height)
{
    holder.setOpaque(false);
    holder.setSize(width, height);
    content.setBounds(holder.getLocalBounds());
    holder.addAndMakeVisible(content);
    showOnDesktop(holder);
}

ComponentWindow::~ComponentWindow()
{
    holder.removeFromDesktop();
    holder.removeAllChildren();
}

void focusAndPointAt(juce::Component& window, juce::Point<int> positionInWindow)
{
    if (auto* peer = window.getPeer())
    {
        peer->grabFocus();
        runMessageLoopUntil([peer] { return peer->isFocused(); }, 1000);
    }
    pointAt(window, positionInWindow);
}

void pointAt(juce::Component& window, juce::Point<int> positionInWindow)
{
    const auto onScreen = window.localPointToGlobal(positionInWindow);
    juce::Desktop::setMousePosition(onScreen);
    runMessageLoopUntil([onScreen] { return juce::Desktop::getMousePosition() == onScreen; }, 500);
    runMessageLoopUntil([] { return false; }, 20);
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
    const bool closed = runMessageLoopUntil([] { return findShownCallout() == nullptr; }, 1000);
    runMessageLoopUntil([] { return false; }, 60);
    return closed;
}

} // namespace velkora::editortest
