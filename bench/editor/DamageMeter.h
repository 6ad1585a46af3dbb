#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <map>
#include <tuple>

// X11's own types, kept out of the header.
typedef struct _XDisplay Display;

namespace velkora::editorcost
{

// The area the process's windows have drawn on the X server: the server's damage reports for every window
// on the display, one rectangle per image JUCE's renderer puts on screen. A connection of its own, so the
// windows' toolkits never see its events.
class DamageMeter
{
public:
    DamageMeter();
    ~DamageMeter();

    DamageMeter(const DamageMeter&) = delete;
    DamageMeter& operator=(const DamageMeter&) = delete;

    // False without a display or without the server's damage extension.
    bool isAvailable() const noexcept { return display != nullptr && eventBase >= 0; }

    // Watches every window that exists now and forgets what was drawn before.
    void start();
    // Takes the reports that have arrived; call often while measuring.
    void poll();
    // Stops watching.
    void stop();

    double paintedPixels() const noexcept { return pixels; }
    std::int64_t rectangles() const noexcept { return rectangleCount; }

    // The rectangles drawn most often (window-relative), for finding which parts repaint.
    struct Count
    {
        juce::Rectangle<int> area;
        std::int64_t times = 0;
    };
    std::vector<Count> mostDrawn(int howMany) const;

private:
    void watchTree(unsigned long window);

    Display* display = nullptr;
    int eventBase = -1;
    std::vector<unsigned long> damages;
    double pixels = 0.0;
    std::int64_t rectangleCount = 0;
    std::map<std::tuple<int, int, int, int>, std::int64_t> byArea;
};

} // namespace velkora::editorcost
