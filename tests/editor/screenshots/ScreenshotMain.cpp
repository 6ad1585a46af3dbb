// Writes PNG images of named editor states, to look at the editor as a user sees it:
//     velkora_editor_screenshots [--out folder] [state...]
// Without state names it writes every state. It prints each path it wrote and fails when a state is
// unknown or an image could not be written.
#include "editor/harness/GuiSession.h"
#include "editor/screenshots/ScreenshotStates.h"

#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>
#include <support/XErrorTrap.h>

#include <iostream>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
bool writePng(juce::Component& component, const juce::File& file)
{
    const auto image = component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream(image, stream) &&
           (stream.flush(), stream.getStatus().wasOk());
}

// Windows of their own besides the state's own window: call-outs and menus.
juce::Array<juce::Component*> otherWindows(juce::Component& window)
{
    juce::Array<juce::Component*> others;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* other = desktop.getComponent(i); other != &window && other->isVisible())
            others.add(other);
    return others;
}

// Writes the image and prints its path, or says it could not.
bool writeWindow(juce::Component& component, const juce::File& file)
{
    if (writePng(component, file))
    {
        std::cout << file.getFullPathName() << std::endl;
        return true;
    }
    std::cerr << "Could not write " << file.getFullPathName() << std::endl;
    return false;
}

bool capture(const ScreenshotState& state, const juce::File& folder)
{
    auto scene = state.build();
    // Posted work (layout, async updates) settles before the capture.
    runMessageLoopUntilPostedMarkerRuns();

    auto& window = scene->window();
    bool ok = writeWindow(window, folder.getChildFile(state.name + ".png"));

    // The editor's help card is a window of its own too, written under its own name.
    auto others = otherWindows(window);
    for (auto* other : otherWindows(window))
        if (other->getComponentID() == "editor-help-tooltip")
        {
            others.removeFirstMatchingValue(other);
            ok = writeWindow(*other, folder.getChildFile(state.name + "-help.png")) && ok;
        }
    for (int i = 0; i < others.size(); ++i)
    {
        const auto suffix = others.size() == 1 ? juce::String("-callout") : "-callout-" + juce::String(i + 1);
        ok = writeWindow(*others[i], folder.getChildFile(state.name + suffix + ".png")) && ok;
    }
    return ok;
}
} // namespace

int main(int argc, char** argv)
{
    auto folder = juce::File(VELKORA_SCREENSHOT_FOLDER);
    juce::StringArray wanted;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument(argv[i]);
        if (argument == "--out" && i + 1 < argc)
            folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[++i]);
        else
            wanted.add(argument);
    }

    const auto& states = screenshotStates();
    for (const auto& name : wanted)
        if (std::none_of(states.begin(), states.end(),
                         [&name](const auto& state) { return state.name == name; }))
        {
            std::cerr << "Unknown state: " << name << "\nStates:";
            for (const auto& state : states)
                std::cerr << " " << state.name;
            std::cerr << std::endl;
            return 2;
        }

    if (!folder.createDirectory())
    {
        std::cerr << "Could not create " << folder.getFullPathName() << std::endl;
        return 1;
    }

    bool ok = true;
    {
        const GuiSession session;
        for (const auto& state : states)
            if (wanted.isEmpty() || wanted.contains(state.name))
            {
                try
                {
                    ok = capture(state, folder) && ok;
                }
                catch (const std::exception& error)
                {
                    std::cerr << state.name << ": " << error.what() << std::endl;
                    ok = false;
                }
            }
    }
    // An X error (printed as it came) fails the run like an image that could not be written.
    return ok && XErrorTrap::count() == 0 ? 0 : 1;
}
