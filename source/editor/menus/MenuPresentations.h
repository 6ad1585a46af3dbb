#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velkora
{

class LookAndFeel;

// How one of the editor's menus is shown: its title, whether it has a search field, whether its call-out
// points at the mouse or at the control that opened it, and its requested size.
struct MenuPresentation
{
    juce::String title;
    bool showSearch = false;
    bool atMousePosition = true;
    int width = 420;
    int visibleRows = 10;
};

// The presentation of each menu. Track, step and page numbers are 1-based; the track number is shown
// with two digits.
namespace menuPresentations
{
MenuPresentation samplePlaybackMode();
MenuPresentation recorder();
MenuPresentation step(int trackNumber, int stepNumber);
MenuPresentation midiInput();
MenuPresentation audioOutput();
MenuPresentation track(int trackNumber);
MenuPresentation scale();
// The step-speed menu points where its caller decides.
MenuPresentation stepSpeed(bool atMousePosition);
MenuPresentation noteMode();
MenuPresentation page(int trackNumber, int pageNumber);
MenuPresentation patternFill();
MenuPresentation playbackOrder();
MenuPresentation addTrack();
MenuPresentation knobParameter();
} // namespace menuPresentations

// showMenuPanel with a presentation.
void showMenuPanel(LookAndFeel& lookAndFeel, juce::Component& target, const juce::PopupMenu& menu,
                   const MenuPresentation& presentation, std::function<void(int)> onResult);

} // namespace velkora
