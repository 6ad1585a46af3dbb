// JUCE's connection to the display, through the X headers JUCE offers to the modules built on it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/harness/JuceDisplayEvents.h"

#include <poll.h>

namespace velkora::editortest
{

bool juceHoldsUndispatchedXEvents()
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return false;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    if (XEventsQueued(display, QueuedAlready) > 0)
        return true;
    pollfd readable{ConnectionNumber(display), POLLIN, 0};
    return poll(&readable, 1, 0) > 0;
}

void* juceDisplay()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr ? system->getDisplay() : nullptr;
}

} // namespace velkora::editortest
