#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkora::editortest
{

// The right mouse button, as the press and click calls take it.
inline constexpr int rightButton = juce::ModifierKeys::rightButtonModifier;

// Mouse, wheel, key and file-drop input for one top-level window, fed through its ComponentPeer into
// JUCE's own input code, as the X11 peer would feed real events. Positions are in the window's
// coordinates. Every event carries the time of the input's clock, which only the test moves: JUCE's
// drag threshold, click counting and double-click interval then decide as they would for a user.
class SyntheticInput
{
public:
    explicit SyntheticInput(juce::Component& window);

    // The input clock, in milliseconds. It starts well after any earlier input of the process, so no
    // click of an earlier test counts toward this one's double-click.
    juce::int64 now() const noexcept { return time; }
    void wait(int milliseconds) noexcept { time += milliseconds; }

    // Shift, Ctrl (command) and Alt held from now on; only their key bits are used.
    void holdKeys(juce::ModifierKeys keys) noexcept;
    juce::ModifierKeys heldKeys() const noexcept { return keys; }

    // Button transitions and moves. Buttons are ModifierKeys button flags; several may be held at once.
    void press(juce::Point<int> position, int button = juce::ModifierKeys::leftButtonModifier);
    void release(juce::Point<int> position, int button = juce::ModifierKeys::leftButtonModifier);
    void moveTo(juce::Point<int> position);
    // A move to a position between pixels, as a high-resolution pointer reports it.
    void moveToSubpixel(juce::Point<float> position);

    // Whole gestures. Each step of a gesture is `stepMs` later than the one before.
    void click(juce::Point<int> position, int button = juce::ModifierKeys::leftButtonModifier);
    void rightClick(juce::Point<int> position) { click(position, juce::ModifierKeys::rightButtonModifier); }
    void doubleClick(juce::Point<int> position);
    void drag(juce::Point<int> from, juce::Point<int> to, int moves = 4,
              int button = juce::ModifierKeys::leftButtonModifier);
    void wheel(juce::Point<int> position, float deltaY, float deltaX = 0.0f);
    // Any wheel movement, for what X11 never sends (reversed, smooth or inertial wheels).
    void wheel(juce::Point<int> position, const juce::MouseWheelDetails& details);

    // A key to the focused component (or the window when nothing has focus); true when it was used.
    bool key(const juce::KeyPress& keyPress);

    // Files dragged over the window to the position and dropped there; true when a target took them. The
    // target has them when this returns.
    bool dropFiles(juce::Point<int> position, const juce::StringArray& paths);

    static constexpr int stepMs = 20;

private:
    juce::ComponentPeer& peer() const;
    void send(juce::Point<float> position);

    juce::Component& window;
    juce::ModifierKeys keys;
    int buttons = 0;
    juce::int64 time;
};

} // namespace velkora::editortest
