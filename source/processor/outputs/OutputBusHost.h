#pragma once

namespace velkora
{

// How the host's activation of an output bus reaches the processor.
class OutputBusHost
{
public:
    // Host thread: the host activated or deactivated the output bus at index; out-of-range indices are
    // ignored.
    virtual void setOutputBusActive(int index, bool active) = 0;

protected:
    ~OutputBusHost() = default;
};

} // namespace velkora
