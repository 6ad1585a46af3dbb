#pragma once

#include "engine/steps/StepParamsCopy.h"
#include "processor/frame/TrackRuntime.h"

#include <memory>

namespace velkora
{

// The step clipboard: the copy and the track it came from, held weakly, so that a removed or rebuilt
// track no longer takes the paste and is not kept alive by it.
struct StepClipboardImage
{
    std::weak_ptr<TrackRuntime> source;
    StepParamsCopy copy;
};

} // namespace velkora
