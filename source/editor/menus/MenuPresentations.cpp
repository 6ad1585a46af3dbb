/*
 * Supplies fixed settings for the menus, one factory function per menu, and a showMenuPanel
 * overload that unpacks such settings into the longer overload. Nothing is stored: a caller builds
 * a MenuPresentation, then passes it on with its callback. The braced values follow the field
 * order of the struct: title, search field, mouse position, width, visible rows.
 */
#include "editor/menus/MenuPresentations.h"

#include "editor/menus/MenuCallout.h"

namespace velkora
{
namespace
{
constexpr bool atMouse = true;
constexpr bool atControl = false;

juce::String trackTitle(int trackNumber)
{
    // The padding sets a minimum length, not a maximum: 7 gives "TRACK 07", and 123 stays "TRACK
    // 123".
    return "TRACK " + juce::String(trackNumber).paddedLeft('0', 2);
}
} // namespace

namespace menuPresentations
{
MenuPresentation samplePlaybackMode()
{
    return {"SAMPLE MODE", false, atMouse, 400, 10};
}
MenuPresentation recorder()
{
    return {"REC", false, atMouse, 320, 10};
}
MenuPresentation step(int trackNumber, int stepNumber)
{
    return {trackTitle(trackNumber) + "  /  STEP " + juce::String(stepNumber), false, atMouse, 420, 10};
}
MenuPresentation midiInput()
{
    return {"MIDI INPUT", false, atMouse, 300, 10};
}
MenuPresentation audioOutput()
{
    return {"OUTPUT", false, atMouse, 300, 10};
}
MenuPresentation track(int trackNumber)
{
    return {trackTitle(trackNumber), false, atMouse, 400, 10};
}
MenuPresentation scale()
{
    return {"SCALE", true, atControl, 420, 10};
}
MenuPresentation stepSpeed(bool atMousePosition)
{
    return {"SPEED", false, atMousePosition, 340, 29};
}
MenuPresentation noteMode()
{
    return {"NOTE MODE", false, atMouse, 340, 10};
}
MenuPresentation page(int trackNumber, int pageNumber)
{
    return {trackTitle(trackNumber) + "  /  PAGE " + juce::String(pageNumber), false, atMouse, 400, 10};
}
MenuPresentation patternFill()
{
    return {"FILL", false, atControl, 360, 10};
}
MenuPresentation playbackOrder()
{
    return {"PLAY MODE", false, atMouse, 340, 10};
}
MenuPresentation addTrack()
{
    return {"ADD TRACK", false, atMouse, 340, 10};
}
MenuPresentation knobParameter()
{
    return {"PARAMETER", false, atMouse, 390, 10};
}
} // namespace menuPresentations

void showMenuPanel(LookAndFeel& lookAndFeel, juce::Component& target, const juce::PopupMenu& menu,
                   const MenuPresentation& presentation, std::function<void(int)> onResult)
{
    // The callback sits between the title and the two flags here. Both flags are bool, so swapping
    // them would still compile.
    showMenuPanel(lookAndFeel, target, menu, presentation.title, std::move(onResult), presentation.showSearch,
                  presentation.atMousePosition, presentation.width, presentation.visibleRows);
}

} // namespace velkora
