#pragma once

#include "support/WindowManagerAtoms.h"
#include "support/XErrorTrap.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace velkora::editortest
{

// JUCE's GUI for one process: the calling thread becomes the message thread, and the real-time modifier
// query reads the modifiers the synthetic input last set. Made when the tests run, never while they are
// only listed, so listing them needs no display. An X error fails the test that caused it instead of
// ending the process.
class GuiSession
{
public:
    GuiSession();
    ~GuiSession();

    GuiSession(const GuiSession&) = delete;
    GuiSession& operator=(const GuiSession&) = delete;

private:
    velkora::XErrorTrap xErrors;
    velkora::WindowManagerAtoms atoms;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

} // namespace velkora::editortest
