/*
 * Creates and destroys one track's state.
 */
#include "processor/frame/TrackRuntime.h"

#include "engine/track/TrackEngine.h"

namespace velkora
{

TrackRuntime::TrackRuntime(std::uint64_t id) : runtimeId(id) {}

// Defined here because the header only forward-declares TrackEngine.
TrackRuntime::~TrackRuntime() = default;

} // namespace velkora
