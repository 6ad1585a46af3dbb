/*
 * Turns the X server's damage reports into running totals of drawn area. start() puts a damage
 * object on each input-output window it finds and zeroes the totals, poll() empties the event
 * queue into them, and stop() destroys the damage objects but leaves the totals readable. A window
 * created after start() goes uncounted until the next start().
 */
#include "DamageMeter.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>

namespace velkora::editorcost
{

DamageMeter::DamageMeter()
{
    display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    int errorBase = 0;
    // Without the extension the connection stays open, but the negative eventBase keeps
    // isAvailable() false, so start() and poll() return at once.
    if (!XDamageQueryExtension(display, &eventBase, &errorBase))
        eventBase = -1;
}

DamageMeter::~DamageMeter()
{
    stop();
    if (display != nullptr)
        XCloseDisplay(display);
}

void DamageMeter::watchTree(unsigned long window)
{
    // An input-only window has nothing to draw (and the server refuses to watch one).
    XWindowAttributes attributes{};
    // Raw rectangles are reported as each is drawn, with no merging, so poll() never has to
    // subtract damage to get further reports.
    if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.c_class == InputOutput)
        damages.push_back(XDamageCreate(display, window, XDamageReportRawRectangles));
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
        return;
    for (unsigned int i = 0; i < count; ++i)
        watchTree(children[i]);
    if (children != nullptr)
        XFree(children);
}

void DamageMeter::start()
{
    if (!isAvailable())
        return;
    // Old damage objects go first; a second one on the same window would report its drawing twice.
    stop();
    XGrabServer(display); // the tree holds still while it is walked
    for (int screen = 0; screen < ScreenCount(display); ++screen)
    {
        Window root = RootWindow(display, screen), parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, root, &root, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count; ++i)
                watchTree(children[i]);
            if (children != nullptr)
                XFree(children);
        }
    }
    XUngrabServer(display);
    // The round trip brings in the events the server has already sent, so the loop below can
    // discard them.
    XSync(display, False);
    // What was drawn before the start does not count.
    XEvent event;
    while (XPending(display) > 0)
        XNextEvent(display, &event);
    pixels = 0.0;
    rectangleCount = 0;
    byArea.clear();
}

void DamageMeter::poll()
{
    if (!isAvailable())
        return;
    XEvent event;
    while (XPending(display) > 0)
    {
        XNextEvent(display, &event);
        if (event.type != eventBase + XDamageNotify)
            continue;
        const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
        // Overlaps are not merged: a 200 x 100 rectangle drawn twice adds 40,000.
        pixels += static_cast<double>(notify.area.width) * notify.area.height;
        ++rectangleCount;
        ++byArea[{notify.area.x, notify.area.y, notify.area.width, notify.area.height}];
    }
}

void DamageMeter::stop()
{
    if (display == nullptr)
        return;
    for (const auto damage : damages)
        XDamageDestroy(display, damage);
    damages.clear();
    XSync(display, False);
}

std::vector<DamageMeter::Count> DamageMeter::mostDrawn(int howMany) const
{
    std::vector<Count> counts;
    for (const auto& [area, times] : byArea)
        counts.push_back({{std::get<0>(area), std::get<1>(area), std::get<2>(area), std::get<3>(area)}, times});
    std::sort(counts.begin(), counts.end(),
              [](const Count& a, const Count& b)
              {
                  // Ranked by total area, not by count: 10 draws of 100 x 20 (20,000) come before
                  // 15 of 10 x 10 (1,500).
                  const double costA = static_cast<double>(a.times) * a.area.getWidth() * a.area.getHeight();
                  const double costB = static_cast<double>(b.times) * b.area.getWidth() * b.area.getHeight();
                  return costA > costB;
              });
    if (static_cast<int>(counts.size()) > howMany)
        counts.resize(static_cast<std::size_t>(howMany));
    return counts;
}

} // namespace velkora::editorcost
