/*
 * Opens a separate X connection on the first query, keeps it for the object's life and reads the
 * pointer's button mask through it. Each query is a round trip to the server, so it waits for the
 * answer.
 */
#include "hosting/seams/DisplayButtonQuery.h"
#include "hosting/seams/JuceDisplayName.h"
#include "hosting/seams/OwnXErrorHandler.h"

// Last: Xlib's macros (None, Bool, Status) would break other headers.
#include <X11/Xlib.h>

namespace velkora
{
namespace
{
Display* connectionOf(void* display)
{
    return static_cast<Display*>(display);
}
} // namespace

DisplayButtonQuery::~DisplayButtonQuery()
{
    if (display != nullptr)
    {
        // Closed while still registered with the error handler, since XCloseDisplay syncs with the
        // server and can still bring in errors.
        XCloseDisplay(connectionOf(display));
        OwnXErrorHandler::removeConnection(display);
    }
}

std::optional<DisplayButtonQuery::Buttons> DisplayButtonQuery::query()
{
    if (!connectionTried)
    {
        connectionTried = true;
        display = XOpenDisplay(juceDisplayName());
        OwnXErrorHandler::addConnection(display);
    }
    auto* connection = connectionOf(display);
    if (connection == nullptr)
        return std::nullopt;

    ::Window root = 0;
    ::Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned int mask = 0;
    Buttons buttons;
    // As JUCE reads it: a pointer on another screen holds nothing here.
    if (XQueryPointer(connection, DefaultRootWindow(connection), &root, &child, &rootX, &rootY, &windowX,
                      &windowY, &mask) != False)
    {
        buttons.left = (mask & Button1Mask) != 0;
        buttons.middle = (mask & Button2Mask) != 0;
        buttons.right = (mask & Button3Mask) != 0;
    }
    // No button set is still an answer, distinct from the empty optional returned when there is no
    // connection.
    return buttons;
}

} // namespace velkora
