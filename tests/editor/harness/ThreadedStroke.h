#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace velkora::editortest
{

// A stroke of a mouse button (the left unless said otherwise) made by the display server from a thread and a
// connection of its own, as the user's hand makes it while the program's loop runs (a host's loop runs on
// while the user clicks): the pointer moved to the first point and the button pressed there in the same
// instant, the pointer moved on through the other points, and the button released. The pauses are the
// hand's, not waits of the test. What the display does at the press as the user's click makes it do (a
// window that goes away, a window raised) comes with the press.
class ThreadedStroke
{
public:
    struct Plan
    {
        std::vector<juce::Point<int>> points; // on the screen; the press at the first
        unsigned int button = 1;              // the server's button: 1 left, 2 middle, 3 right
        int pauseBeforeMs = 0;                // from the start to the press
        int moveIntervalMs = 0;               // from the press to the first move, and between moves
        int holdMs = 0;                       // from the last point to the release
        bool heldUntilLetGo = false;          // the release, after holdMs, waits for letGo as well
        unsigned long unmappedAtThePress = 0; // a window taken off the screen with the press (0: none)
        unsigned long raisedAtThePress = 0;   // a window raised to the top with the press (0: none)
    };

    // Starts the stroke at once.
    explicit ThreadedStroke(Plan plan);
    // Waits for the stroke's end.
    ~ThreadedStroke();

    ThreadedStroke(const ThreadedStroke&) = delete;
    ThreadedStroke& operator=(const ThreadedStroke&) = delete;

    // Runs JUCE's loop until the server has made the release. False when it was not made within the
    // harness's bound.
    bool waitUntilReleased();
    // Blocks, without turning JUCE's loop, until the server has made the press. False when it was not made
    // within the harness's bound.
    bool waitUntilPressed();
    // Lets the hand release the button of a stroke held until then.
    void letGo();

private:
    void run();

    Plan plan;
    std::mutex lock;
    std::condition_variable changed;
    bool pressed = false;
    bool letGoCalled = false;
    std::atomic<bool> released{false};
    std::thread thread;
};

} // namespace velkora::editortest
