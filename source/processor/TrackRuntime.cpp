/*
 * The constructor and destructor are defined here, after TrackEngine's header has been included.
 */
#include "processor/TrackRuntime.h"

#include "engine/TrackEngine.h"

namespace velkora
{

TrackRuntime::TrackRuntime(std::uint64_t id) : runtimeId(id) {}

TrackRuntime::~TrackRuntime() = default;

} // namespace velkora
