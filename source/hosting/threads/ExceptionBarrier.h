#pragma once

#include <utility>

namespace velkora
{

// Runs work and lets no exception go past: one that left a message of the message loop or a thread of
// our own would end the host's process (the plug-in does not let the framework catch them). A child's
// code and an allocation that fails are where they come from. True when the work ran to its end.
template <typename Work> bool runBehindExceptionBarrier(Work&& work) noexcept
{
    try
    {
        std::forward<Work>(work)();
        return true;
    }
    catch (...)
    {
        return false;
    }
}

} // namespace velkora
