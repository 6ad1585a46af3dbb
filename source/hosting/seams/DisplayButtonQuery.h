#pragma once

#include <optional>

namespace velkora
{

// The mouse buttons the display server holds down at this moment, asked on a connection of our own.
//
// JUCE's own real-time query on Linux writes the server's buttons into JUCE's modifier state and marks that
// state stale, so that the next pointer move is dispatched with the server's buttons. A window manager that
// holds a press for click-to-focus has the button down at the server before the press reaches us: a move
// made just before the press then reached the control under the pointer as a press of its own, and the real
// press made a second click. Asked here, the answer changes nothing of JUCE's, whose mouse state stays what
// its events made it.
class DisplayButtonQuery
{
public:
    struct Buttons
    {
        bool left = false;
        bool middle = false;
        bool right = false;
    };

    DisplayButtonQuery() = default;
    ~DisplayButtonQuery();

    DisplayButtonQuery(const DisplayButtonQuery&) = delete;
    DisplayButtonQuery& operator=(const DisplayButtonQuery&) = delete;

    // The held buttons; nothing when no display answers. The first call connects, to the display JUCE's
    // windows are on; one that cannot is not tried again.
    std::optional<Buttons> query();

private:
    void* display = nullptr;
    bool connectionTried = false;
};

} // namespace velkora
