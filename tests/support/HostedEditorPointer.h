#pragma once

// A hosted editor shown on the virtual display: a plain window around it, and the real-time pointer
// query of the seam answered by the test, so the wrapper's poll sees presses no event announces.
#include <hosting/seams/RealtimeModifiers.h>

#include "support/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace velkora
{

// The pointer as the windowing system would report it: buttons held and position on the desktop.
struct ScopedRealtimePointer
{
    ScopedRealtimePointer()
    {
        previousButtons =
            RealtimeModifiers::setQueryForTests([] { return juce::ModifierKeys(buttons.load()); });
        previousPosition = RealtimeModifiers::setMousePositionQueryForTests(
            [] { return juce::Point<int>(x.load(), y.load()); });
    }
    ~ScopedRealtimePointer()
    {
        RealtimeModifiers::setQueryForTests(previousButtons);
        RealtimeModifiers::setMousePositionQueryForTests(previousPosition);
        buttons = 0;
    }

    static void hold(juce::Point<int> screenPosition)
    {
        x = screenPosition.x;
        y = screenPosition.y;
        buttons = juce::ModifierKeys::leftButtonModifier;
    }
    static void release() { buttons = 0; }

    static inline std::atomic<int> buttons{0};
    static inline std::atomic<int> x{0};
    static inline std::atomic<int> y{0};
    RealtimeModifiers::Query previousButtons = nullptr;
    RealtimeModifiers::PositionQuery previousPosition = nullptr;
};

// A plain window on the display that holds one component.
class TestWindow
{
public:
    explicit TestWindow(juce::Component& content)
    {
        holder.setSize(300, 200);
        holder.addAndMakeVisible(content);
        content.setTopLeftPosition(10, 10);
        show();
    }
    ~TestWindow() { holder.removeFromDesktop(); }

    void show()
    {
        if (!holder.isOnDesktop())
            holder.addToDesktop(0);
        holder.setVisible(true);
        runMessageLoopUntil([this] { return holder.isShowing(); }, 2000);
    }
    void hide() { holder.setVisible(false); }

    // A press or release of the left button at a position in the window, through its peer.
    void press(juce::Point<int> position) { send(position, juce::ModifierKeys::leftButtonModifier); }
    void release(juce::Point<int> position) { send(position, 0); }

    juce::Component holder;

private:
    void send(juce::Point<int> position, int buttons)
    {
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys(buttons);
        time += 20;
        holder.getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position.toFloat(),
                                           juce::ModifierKeys::currentModifiers,
                                           juce::MouseInputSource::defaultPressure,
                                           juce::MouseInputSource::defaultOrientation, time);
    }

    juce::int64 time = juce::Time::currentTimeMillis() + 60000;
};

} // namespace velkora
