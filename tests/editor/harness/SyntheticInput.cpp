#include "editor/harness/SyntheticInput.h"

#include <support/MessageLoopEvents.h>

#include <algorithm>
#include <stdexcept>

namespace velkora::editortest
{
namespace
{
constexpr int keyFlags =
    juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier;

// Shared by every input of the process, so that a new input starts after everything sent before it.
juce::int64 lastInputTime = 0;

juce::int64 startTime()
{
    lastInputTime = std::max(lastInputTime, juce::Time::currentTimeMillis()) + 60000;
    return lastInputTime;
}
} // namespace

SyntheticInput::SyntheticInput(juce::Component& windowToDrive) : window(windowToDrive), time(startTime()) {}

void SyntheticInput::holdKeys(juce::ModifierKeys newKeys) noexcept
{
    keys = juce::ModifierKeys(newKeys.getRawFlags() & keyFlags);
}

juce::ComponentPeer& SyntheticInput::peer() const
{
    auto* windowPeer = window.getPeer();
    if (windowPeer == nullptr)
        throw std::logic_error("Synthetic input needs a window on the desktop");
    return *windowPeer;
}

void SyntheticInput::send(juce::Point<float> position)
{
    // The X11 peer keeps the held keys and buttons in currentModifiers before it dispatches; JUCE takes
    // only the button bits from the event and the keys from there.
    juce::ModifierKeys::currentModifiers = keys.withFlags(buttons);
    lastInputTime = std::max(lastInputTime, time);
    peer().handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position,
                            juce::ModifierKeys::currentModifiers, juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, time);
}

void SyntheticInput::press(juce::Point<int> position, int button)
{
    buttons |= button;
    send(position.toFloat());
}

void SyntheticInput::release(juce::Point<int> position, int button)
{
    buttons &= ~button;
    send(position.toFloat());
}

void SyntheticInput::moveTo(juce::Point<int> position)
{
    send(position.toFloat());
}

void SyntheticInput::moveToSubpixel(juce::Point<float> position)
{
    send(position);
}

void SyntheticInput::click(juce::Point<int> position, int button)
{
    moveTo(position);
    wait(stepMs);
    press(position, button);
    wait(stepMs);
    release(position, button);
    wait(stepMs);
}

void SyntheticInput::doubleClick(juce::Point<int> position)
{
    click(position);
    click(position);
}

void SyntheticInput::drag(juce::Point<int> from, juce::Point<int> to, int moves, int button)
{
    moveTo(from);
    wait(stepMs);
    press(from, button);
    for (int move = 1; move <= moves; ++move)
    {
        wait(stepMs);
        const auto fraction = static_cast<float>(move) / static_cast<float>(moves);
        moveTo((from.toFloat() + (to - from).toFloat() * fraction).roundToInt());
    }
    wait(stepMs);
    release(to, button);
    wait(stepMs);
}

void SyntheticInput::wheel(juce::Point<int> position, float deltaY, float deltaX)
{
    juce::MouseWheelDetails details;
    details.deltaX = deltaX;
    details.deltaY = deltaY;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;
    wheel(position, details);
}

void SyntheticInput::wheel(juce::Point<int> position, const juce::MouseWheelDetails& details)
{
    juce::ModifierKeys::currentModifiers = keys.withFlags(buttons);
    lastInputTime = std::max(lastInputTime, time);
    peer().handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, position.toFloat(), time,
                            details);
    wait(stepMs);
}

bool SyntheticInput::key(const juce::KeyPress& keyPress)
{
    juce::ModifierKeys::currentModifiers = keyPress.getModifiers().withFlags(buttons);
    const bool used = peer().handleKeyPress(keyPress);
    juce::ModifierKeys::currentModifiers = keys.withFlags(buttons);
    return used;
}

bool SyntheticInput::dropFiles(juce::Point<int> position, const juce::StringArray& paths)
{
    juce::ComponentPeer::DragInfo info;
    info.files = paths;
    info.position = position;
    peer().handleDragMove(info);
    const bool taken = peer().handleDragDrop(info);
    // A refused drop ends as the windowing system ends it, with the drag leaving: JUCE would otherwise keep
    // the component it last looked at and skip the target search of the next drag there.
    if (!taken)
        peer().handleDragExit(info);
    // JUCE hands the files to the target in a posted message.
    runMessageLoopUntilPostedMarkerRuns();
    return taken;
}

} // namespace velkora::editortest
